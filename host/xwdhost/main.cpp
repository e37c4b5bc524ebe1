// xwdhost: a command-line host that drives the XWD filter library the way an
// imaging toolkit would: it loads the library at run time, lays out the
// request records and serves the callbacks. This file reads the command
// line and sets the batches up; the job bodies are in commands.cpp.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "files/platform.h"
#include "files/tempslots.h"
#include "module/filtermodule.h"
#include "host/records/layout.h"
#include "pictures/picture.h"
#include "pictures/thumbnail.h"
#include "cli/info.h"
#include "cli/inputguard.h"
#include "cli/jobs.h"
#include "base/kinds.h"
#include "base/names.h"
#include "base/failure.h"
#include "files/utf16.h"
#include "files/wildcards.h"
#include "module/xwdsave.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>

// The C runtime's own globbing stays off: the arguments are read anew from
// the system below, and expandWildcards gives them Windows' reading.
extern "C" {
int _dowildcard = 0;
}
#endif

using namespace host;
using namespace hostrec;

namespace {

// The two literals are joined at compile time, so XWD_VERSION has to be defined as a quoted
// string.
const char kVersion[] = "xwdhost " XWD_VERSION;

std::string footer() {
    return "\n"
           "Commands:\n"
           "  xwdhost info FILE...\n"
           "  xwdhost load IN.xwd OUT [--to " + writeKindList("|") + "]\n"
           "  xwdhost load IN.xwd... -o DIR [--to TYPE]\n"
           "  xwdhost load CUT.xwd OUT --partial [--fill #RRGGBB]\n"
           "  xwdhost save IN OUT.xwd [--format x11|x10] [--depth N] [--bottom-up]\n"
           "               [--background #RRGGBB]\n"
           "  xwdhost save IN... -o DIR [options]\n"
           "\n"
           "'-' stands for standard input or output; the output's type then comes from\n"
           "--to. Outputs replace their file only once written in full. A failure prints\n"
           "one line per file; the exit status is 1 when a file failed, 2 for a usage\n"
           "error. Run 'xwdhost COMMAND --help' for a command's options.\n";
}

// Help shows what is written here only: each option's value as a person
// reads it (its option_text), never the parser's types and checks.
class HelpFormatter : public CLI::Formatter {
public:
    // The positionals here take several files, hence the dots after the name in the list of
    // operands and in the usage line below.
    std::string make_option_name(const CLI::Option* opt, bool positional) const override {
        return positional ? opt->get_name(true, false) + "..." : CLI::Formatter::make_option_name(opt, positional);
    }
    std::string make_option_usage(const CLI::Option* opt) const override {
        return opt->get_name(true, false) + "...";
    }
    // An option without an option_text shows its bare name, so a new option that takes a value
    // needs one for its help to say so.
    std::string make_option_opts(const CLI::Option* opt) const override {
        return opt->get_option_text().empty() ? std::string() : " " + opt->get_option_text();
    }
};

// The parser's messages can span lines, while a failure is promised to be one line: "a\nb\n" comes
// out as "a b".
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Standard output is flushed first so that the two streams keep their order when they share a
// terminal or a file. The usage status is returned for run to pass straight on.
int usageError(const std::string& why) {
    fflush(stdout);
    fprintf(stderr, "xwdhost: %s; try 'xwdhost --help'\n", oneLine(why).c_str());
    return kExitUsage;
}

// The folder of -o, made with its parents when missing.
bool prepareOutputDir(const std::string& dir) {
    std::string why;
    if (makeDirectories(dir, &why)) return true;
    failLine(dir + ": " + why);
    return false;
}

// An empty note means that nothing was cut. The note leaves the exit status as it is.
void noteClamp(const std::string& note, bool quiet) {
    if (!note.empty() && !quiet) fprintf(stderr, "xwdhost: note: %s\n", note.c_str());
}

// The leading # may be missing; an empty string fails the length test. Two digits make one
// channel, the high one first: in #ff8000 the pair 80 gives 8 * 16 + 0 = 128, so the colour is
// 255, 128, 0. A bad digit may leave earlier channels already stored, which does no harm as the
// command line is then refused.
bool parseColor(const std::string& s, uint8_t rgb[3]) {
    std::string hex = s[0] == '#' ? s.substr(1) : s;
    if (hex.size() != 6) return false;
    for (int i = 0; i < 3; ++i) {
        unsigned v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = hex[2 * i + k];
            int d = c >= '0' && c <= '9' ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        rgb[i] = static_cast<uint8_t>(v);
    }
    return true;
}

// Checks a #RRGGBB value as it is read, and keeps the colour in `rgb`.
CLI::Validator colorCheck(uint8_t* rgb) {
    // To the parser an empty string means accepted and other text is the error. The check keeps
    // the bare pointer, so the colour it points to must live until parsing is over.
    return CLI::Validator(
        [rgb](std::string& v) { return parseColor(v, rgb) ? std::string() : v + " is no colour (use #RRGGBB)"; },
        "#RRGGBB");
}

// Declares the options, parses them, then plans and runs the chosen command. Usage errors are
// found before an output folder is made or the filter is opened, so a mistyped command leaves
// nothing behind. The option variables are bound by reference and must stay in scope until
// app.parse returns.
int run(int argc, char** argv) {
    CLI::App app{"Converts X Window Dump (XWD) files through the XWD filter library.", "xwdhost"};
    // An operand such as /tmp/a.xwd must be read as a path and not as an option that begins with a
    // slash.
    app.allow_windows_style_options(false);
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", kVersion, "Show the version and exit");
    app.footer(footer());
    app.formatter(std::make_shared<HelpFormatter>());

    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the filter's result code after a failure's reason");
    app.fallthrough();  // -v after the command too

    std::vector<std::string> infoFiles;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Describe XWD files: what the filter reports and the header each carries");
    info->add_option("FILE", infoFiles, "XWD files ('-' for standard input)")->required();
    info->add_flag("--json", infoJson, "The same as JSON, the header's fields under their own names");

    std::vector<std::pair<std::string, OutputKind>> loadKinds;
    for (const WriteKind& k : kWriteKinds) loadKinds.emplace_back(k.type, k.kind);
    std::vector<std::string> loadFiles;
    std::string loadDir;
    // PNG applies when -o is given without --to; with a single named output its extension decides
    // instead.
    OutputKind loadTo = OutputKind::Png;
    bool loadQuiet = false, loadForce = false;
    // Zero stands for not given, here and for the threads below; the range checks refuse a typed
    // 0, so the two cannot be confused.
    unsigned loadJobs = 0;
    CLI::App* load = app.add_subcommand("load", "Load XWD files through the filter and write them as images");
    load->add_option("FILE", loadFiles, "IN.xwd OUT, or IN.xwd... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* loadDirOpt = load->add_option("-o,--output-dir", loadDir, "Write each output into DIR, named after its input (made when missing)")
        ->option_text("DIR");
    // IsMember sees the word first and refuses one that is not in the table; Transformer then
    // turns it into the enum's value. Transformer alone would let an unknown word through
    // unchanged.
    CLI::Option* loadToOpt = load->add_option("--to", loadTo, "Output type: " + writeKindList(", ", " or ") + " (default: OUT's extension; png with -o)")
        ->option_text("TYPE")
        ->transform(CLI::Transformer(loadKinds, CLI::ignore_case))
        ->transform(CLI::IsMember(loadKinds, CLI::ignore_case));  // the later transform runs first
    load->add_flag("-q,--quiet", loadQuiet, "No warnings");
    unsigned loadThreads = 0;
    load->add_option("--threads", loadThreads, "Threads of the PNG encoder (default: one a processor)")
        ->option_text("N")
        ->check(CLI::Range(1u, 1024u));
    load->add_option("-j,--jobs", loadJobs, "Conversions at once (default: one a processor); jobs times threads are cut to the processors, threads first")
        ->option_text("N")
        ->check(CLI::Range(1u, 1024u));
    load->add_flag("--force", loadForce, "Write over the input itself");
    // Zero, which the range check keeps from being typed, leaves the picture at its full size.
    uint32_t loadSize = 0;
    load->add_option("--size", loadSize, "Fit the picture within N x N pixels, its aspect kept; a smaller one stays as it is (N up to " + std::to_string(kMaxThumbnailSide) + ")")
        ->option_text("N")
        ->check(CLI::Range(1u, kMaxThumbnailSide));
    bool loadInPlace = false;
    load->add_flag("--in-place", loadInPlace, "Write into OUT itself, emptied first (and on a failure), not into a new file put in its place: for a program that holds OUT open");
    ConvertOptions loadOptions;
    CLI::Option* partialOpt = load->add_flag("--partial", loadOptions.partial,
        "Write a file cut short all the same: the rows it holds, the rest in the --fill colour");
    // No variable is bound here: the check itself writes the colour into loadOptions.fill. Without
    // --partial the option is a usage error, since there would be no rows to fill.
    load->add_option("--fill", "Colour of the rows a file cut short lacks, with --partial (default #000000)")
        ->option_text("#RRGGBB")
        ->check(colorCheck(loadOptions.fill))
        ->needs(partialOpt);

    std::vector<std::string> saveFiles;
    // The default of background is text for the parser only. The colour handed to the readers is
    // readOptions.background, which starts as the same white and is overwritten by the check when
    // the option is given, so the two defaults must be changed together.
    std::string saveDir, saveTo, background = "#ffffff";
    int32_t saveFormat = kFormatX11;
    const std::vector<std::pair<std::string, int32_t>> saveFormats{{"x11", kFormatX11}, {"x10", kFormatX10}};
    int saveDepth = 0;
    unsigned saveJobs = 0;
    bool bottomUp = false, saveQuiet = false, saveForce = false;
    CLI::App* save = app.add_subcommand("save", "Read images (" + readKindList() + ") and save them as XWD through the filter");
    save->add_option("FILE", saveFiles, "IN OUT.xwd, or IN... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* saveDirOpt = save->add_option("-o,--output-dir", saveDir, "Write each output into DIR as NAME.xwd (made when missing)")
        ->option_text("DIR");
    // Its value has one possible meaning, so the code below asks only whether the option was
    // given.
    CLI::Option* saveToOpt = save->add_option("--to", saveTo, "Output type: xwd (the only one; silences the name warning)")
        ->option_text("TYPE")
        ->check(CLI::IsMember({"xwd"}, CLI::ignore_case));
    save->add_option("--format", saveFormat, "XWD variant: x11 (default) or x10")
        ->option_text("x11|x10")
        ->transform(CLI::Transformer(saveFormats, CLI::ignore_case))
        ->transform(CLI::IsMember(saveFormats, CLI::ignore_case));
    // The check lets 32 through for both variants, because the format may come later on the
    // command line; the pairing is tested after parsing.
    CLI::Option* depthOpt = save->add_option("--depth", saveDepth,
        "Bits per pixel: x11 1, 4, 8 or 32 (default 32); x10 1, 4 or 8 (default 8). "
        "Up to 8 bits the picture's own colours are kept when they fit, otherwise "
        "a fixed palette with error diffusion")
        ->option_text("1|4|8|32")
        ->check(CLI::IsMember({1, 4, 8, 32}));
    save->add_flag("--bottom-up", bottomUp, "Hand the filter a bitmap stored last row first");
    ReadOptions readOptions;
    save->add_option("--background", background, "Colour that transparent pixels are laid on (default #ffffff)")
        ->option_text("#RRGGBB")
        ->check(colorCheck(readOptions.background));
    save->add_flag("-q,--quiet", saveQuiet, "No warnings");
    save->add_option("-j,--jobs", saveJobs, "Conversions at once (default: one a processor; cut to the processors)")
        ->option_text("N")
        ->check(CLI::Range(1u, 1024u));
    save->add_flag("--force", saveForce, "Write over the input itself");

    // The help and version requests are exceptions derived from ParseError, so their handlers have
    // to stand before the general one, or asking for help would end as a usage error.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help asked for after a command shows that command's own page; the prefix passed to help
        // makes its usage line read "xwdhost load" and not just "load".
        CLI::App* which = &app;
        for (CLI::App* sub : {info, load, save})
            if (sub->parsed()) which = sub;
        fputs((which == &app ? app.help() : which->help("xwdhost")).c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForAllHelp&) {
        fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
        return kExitOk;
    } catch (const CLI::CallForVersion& e) {
        printf("%s\n", e.what());
        return kExitOk;
    } catch (const CLI::ParseError& e) {
        // Two common slips get plainer words than the parser's: nothing typed at all, and a first
        // word that is neither a command nor an option, as in "xwdhost lod a.xwd".
        std::string why = e.what();
        if (argc < 2) why = "no command given";
        else if (!info->parsed() && !load->parsed() && !save->parsed() && argv[1][0] != '-')
            why = std::string("unknown command ") + argv[1];
        return usageError(why);
    }

    // Only the operands: no option's value is a pattern.
    for (std::vector<std::string>* operands : {&infoFiles, &loadFiles, &saveFiles}) expandWildcards(operands);
    // Set before the first file is touched, so that failures of all three commands follow -v.
    showResultCodes(verbose);
    if (info->parsed()) return runInfo(infoFiles, infoJson);

    const unsigned processors = processorCount();
    if (load->parsed()) {
        // The count tells a typed "--to png" from the default, which loadTo alone cannot show.
        const bool haveTo = loadToOpt->count() > 0;
        std::vector<Job> jobs;
        std::string why;
        bool haveDir = loadDirOpt->count() > 0;
        if (!planJobs(loadFiles, loadDir, haveDir, extensionOf(loadTo).c_str(), &jobs, &why))
            return usageError("load: " + why);
        // Runs parallel to jobs: kinds[i] belongs to jobs[i]. With --to or -o the kind is loadTo
        // throughout; otherwise b.ppm, say, is looked up by its extension, and "-" is refused
        // because it has none.
        std::vector<OutputKind> kinds;
        for (const Job& job : jobs) {
            OutputKind kind = loadTo;
            if (!haveTo && !haveDir) {
                if (job.out == "-") return usageError("load to standard output needs --to TYPE");
                if (!outputKindFromPath(job.out, &kind))
                    return usageError(job.out + ": unknown output type (use ." + writeKindList(", .", " or .") + ", or --to)");
            }
            kinds.push_back(kind);
        }
        WorkerPlan plan;
        planWorkers(jobs.size(), loadJobs, loadThreads, processors, &plan, &why);
        noteClamp(why, loadQuiet);
        // Made only now that the whole command line has proved usable.
        if (haveDir && !prepareOutputDir(loadDir)) return kExitFailed;
        // One filter serves all the jobs. It is declared ahead of the run, so it outlives the
        // callbacks that borrow it.
        FilterModule filter;
        if (!openFilter(&filter)) return kExitFailed;
        ConvertOptions options = loadOptions;
        options.threads = plan.threads;
        options.size = loadSize;
        options.inPlace = loadInPlace;
        // True when conversions run one after another, which may still be many files.
        const bool alone = plan.jobs == 1;
        // Built from the full job list before a job starts, so it can know the inputs before an
        // output is written.
        const InputGuard guard(jobs, loadForce, loadInPlace);
        bool ok = runInOrder(jobs.size(), plan.jobs, [&](size_t i, JobReport* report) {
            loadOne(filter, jobs[i], kinds[i], options, guard, i, alone, loadQuiet, report);
        });
        return ok ? kExitOk : kExitFailed;
    }

    // save
    SaveOptions options;
    options.format = saveFormat;
    const bool x10 = options.format == kFormatX10;
    // The default depends on the format, so it is filled in after parsing: 8 for x10, 32 for x11.
    // An explicit 32 with x10 is an error and is not lowered quietly.
    if (depthOpt->count() == 0) saveDepth = x10 ? 8 : 32;
    if (x10 && saveDepth == 32)
        return usageError("--depth 32 is not written for x10 (use 1, 4 or 8)");
    options.bitsPerPixel = saveDepth;
    options.bottomUp = bottomUp;
    std::vector<Job> jobs;
    std::string why;
    bool haveDir = saveDirOpt->count() > 0;
    if (!planJobs(saveFiles, saveDir, haveDir, ".xwd", &jobs, &why)) return usageError("save: " + why);
    WorkerPlan plan;
    // The 0 is the thread count: save has no --threads option to pass on.
    planWorkers(jobs.size(), saveJobs, 0, processors, &plan, &why);
    noteClamp(why, saveQuiet);
    if (haveDir && !prepareOutputDir(saveDir)) return kExitFailed;
    // A name such as out.png draws a warning but is written all the same. Standard output has no
    // name to judge, and .XWD in capitals passes.
    if (!saveQuiet && saveToOpt->count() == 0) {
        for (const Job& job : jobs)
            if (job.out != "-" && !endsWithNoCase(job.out, ".xwd"))
                fprintf(stderr, "xwdhost: warning: %s does not end in .xwd; it gets XWD data all the same (--to xwd says that is meant)\n",
                        job.out.c_str());
    }
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    const bool alone = plan.jobs == 1;
    const InputGuard guard(jobs, saveForce);
    // The jobs borrow these locals by reference, so they must all be finished when runInOrder
    // returns. One failed job is enough for status 1.
    bool ok = runInOrder(jobs.size(), plan.jobs, [&](size_t i, JobReport* report) {
        saveOne(filter, jobs[i], options, readOptions, guard, i, alone, report);
    });
    return ok ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Both calls come before the arguments are read, so the streams are set up before the first
    // message and the interrupt handling before the first temporary file.
    setUpStdio();
    removeTemporaryFilesOnInterrupt();
#if defined(_WIN32)
    // The arguments as the system holds them, UTF-16, passed on as UTF-8.
    (void)argc, (void)argv;
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv == nullptr) {
        fprintf(stderr, "xwdhost: cannot read the command line\n");
        return kExitFailed;
    }
    std::vector<std::string> args;
    // narrow makes a separate UTF-8 string of each argument, so the system's block, a single
    // allocation, can be freed right after the loop.
    for (int i = 0; i < wargc; ++i) args.push_back(narrow(wargv[i]));
    LocalFree(wargv);
    std::vector<char*> ptrs;
    // Pointers are taken only once args is complete: a later push_back could move the strings and
    // leave the pointers dangling.
    for (std::string& s : args) ptrs.push_back(&s[0]);
    // A null ends the list as in an ordinary argv; it is not counted in wargc.
    ptrs.push_back(nullptr);
    return run(wargc, ptrs.data());
#else
    return run(argc, argv);
#endif
}


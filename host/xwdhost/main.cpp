// xwdhost: a command-line host that drives the XWD filter library the way an
// imaging toolkit would: it loads the library at run time, lays out the
// request records and serves the callbacks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "files.h"
#include "filtermodule.h"
#include "../records/layout.h"
#include "image.h"
#include "output.h"
#include "results.h"
#include "xwdload.h"
#include "xwdsave.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

using namespace host;
using namespace hostrec;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kVersion[] = "xwdhost 1.1";

const char kFooter[] =
    "\n"
    "Commands:\n"
    "  xwdhost info FILE...\n"
    "  xwdhost load IN.xwd OUT [--to png|ppm|pgm|pbm|pam|bmp]\n"
    "  xwdhost load IN.xwd... -o DIR [--to TYPE]\n"
    "  xwdhost save IN OUT.xwd [--format x11|x10] [--depth N] [--bottom-up]\n"
    "               [--background #RRGGBB]\n"
    "  xwdhost save IN... -o DIR [options]\n"
    "\n"
    "'-' stands for standard input or output; the output's type then comes from\n"
    "--to. Outputs replace their file only once written in full. A failure prints\n"
    "one line per file; the exit status is 1 when a file failed, 2 for a usage\n"
    "error. Run 'xwdhost COMMAND --help' for a command's options.\n";

std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int usageError(const std::string& why) {
    fflush(stdout);
    fprintf(stderr, "xwdhost: %s; try 'xwdhost --help'\n", oneLine(why).c_str());
    return kExitUsage;
}

void failLine(const std::string& line) {
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
}

bool openFilter(FilterModule* filter) {
    std::string error;
    if (filter->open(&error)) return true;
    failLine("xwdhost: " + error);
    return false;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

// The name of `input` without folder and extension, for batch outputs.
std::string stemOf(const std::string& input) {
    size_t cut = input.find_last_of("/\\");
    std::string base = cut == std::string::npos ? input : input.substr(cut + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) base.resize(dot);
    return base;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '/' || last == '\\') return dir + name;
#if defined(_WIN32)
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

const char* extensionOf(OutputKind kind) {
    switch (kind) {
    case OutputKind::Png: return ".png";
    case OutputKind::Ppm: return ".ppm";
    case OutputKind::Pgm: return ".pgm";
    case OutputKind::Pbm: return ".pbm";
    case OutputKind::Pam: return ".pam";
    case OutputKind::Bmp: return ".bmp";
    }
    return ".png";
}

// Rows done, on the terminal, for conversions that take a while.
class Progress {
public:
    explicit Progress(const std::string& name)
        : name_(name), enabled_(stderrIsTerminal()), start_(Clock::now()) {}
    ~Progress() { clear(); }

    static void report(void* self, uint64_t done, uint64_t total) {
        static_cast<Progress*>(self)->update(done, total);
    }
    void clear() {
        if (width_ == 0) return;
        fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        fflush(stderr);
        width_ = 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    void update(uint64_t done, uint64_t total) {
        if (!enabled_) return;
        Clock::time_point now = Clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        if (width_ > 0 && now - last_ < std::chrono::milliseconds(100) && done != total) return;
        last_ = now;
        char line[512];
        int n = snprintf(line, sizeof line, "%s: %llu of %llu rows", name_.c_str(),
                         static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        if (n < 0) return;
        size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
        fprintf(stderr, "\r%s%*s", line, width_ > len ? static_cast<int>(width_ - len) : 0, "");
        fflush(stderr);
        if (len > width_) width_ = len;
    }

    std::string name_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point last_;
    size_t width_ = 0;
};

struct Job {
    std::string in;
    std::string out;
};

// The inputs and outputs a command line names: IN OUT, or IN... -o DIR.
bool planJobs(const std::vector<std::string>& files, const std::string& dir, bool haveDir,
              const char* ext, std::vector<Job>* jobs, std::string* usage) {
    if (haveDir) {
        if (files.empty()) {
            *usage = "-o DIR needs at least one input";
            return false;
        }
        for (const std::string& f : files) {
            if (f == "-") {
                *usage = "-o DIR takes named inputs, not '-'";
                return false;
            }
            std::string out = joinPath(dir, stemOf(f) + ext);
            for (const Job& j : *jobs) {
                // Two inputs of one name would overwrite each other's output.
                if (lower(j.out) == lower(out)) {
                    *usage = j.in + " and " + f + " would both be written to " + out;
                    return false;
                }
            }
            jobs->push_back({f, out});
        }
        return true;
    }
    if (files.size() != 2) {
        *usage = files.size() < 2 ? "give an input and an output, or inputs and -o DIR"
                                  : "more than one input needs -o DIR";
        return false;
    }
    jobs->push_back({files[0], files[1]});
    return true;
}

bool checkOutputDir(const std::string& dir) {
    if (isDirectory(dir)) return true;
    failLine(dir + ": not a directory");
    return false;
}

int runInfo(const std::vector<std::string>& files) {
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    int status = kExitOk;
    for (const std::string& name : files) {
        InputFile in;
        std::string error;
        if (!in.open(name, &error)) {
            failLine(error);
            status = kExitFailed;
            continue;
        }
        XwdDescription d;
        std::string layout;
        int32_t rc = describeXwd(filter, in.coreName(), &d, &layout);
        if (rc != kOk) {
            failLine(resultLine(in.displayName(), rc));
            status = kExitFailed;
        } else {
            printf("%s: %s\n", in.displayName().c_str(), describeText(d).c_str());
        }
        if (!layout.empty()) {
            failLine(in.displayName() + ": " + layout);
            status = kExitFailed;
        }
    }
    return status;
}

bool loadOne(const FilterModule& filter, const Job& job, OutputKind kind, unsigned threads) {
    InputFile in;
    std::string error;
    if (!in.open(job.in, &error)) {
        failLine(error);
        return false;
    }
    FileOutput out;
    if (!out.open(job.out, outputNeedsSeek(kind), &error)) {
        failLine(error);
        return false;
    }
    Progress progress(in.displayName());
    ConvertOptions options;
    options.threads = threads;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    bool ok = convertXwd(filter, in.coreName(), kind, out, options, &error);
    progress.clear();
    if (!ok) {
        out.abandon();
        // A writer's failure comes without a name: it is the output's.
        if (error.compare(0, 14, "write failed: ") == 0)
            failLine((job.out == "-" ? std::string("standard output") : job.out) + ": " + error);
        else
            failLine(in.shown(error));
        return false;
    }
    if (!out.commit(&error)) {
        failLine(error);
        return false;
    }
    return true;
}

// The picture save takes: an XWD file through the filter, anything else
// through the image readers.
bool readPicture(const FilterModule& filter, const InputFile& in, const ReadOptions& options,
                 RgbImage* picture) {
    XwdDescription d;
    std::string layout, error;
    int32_t rc = describeXwd(filter, in.coreName(), &d, &layout);
    if (rc == kOk) {
        if (!loadXwd(filter, in.coreName(), picture, &error)) {
            failLine(in.shown(error));
            return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!in.readAll(&bytes, &error)) {
        failLine(in.displayName() + ": " + error);
        return false;
    }
    if (!decodeImage(std::move(bytes), options, picture, &error)) {
        failLine(in.displayName() + ": " + error);
        return false;
    }
    return true;
}

bool saveOne(const FilterModule& filter, const Job& job, const SaveOptions& saveOptions,
             const ReadOptions& readOptions) {
    InputFile in;
    std::string error;
    if (!in.open(job.in, &error)) {
        failLine(error);
        return false;
    }
    RgbImage picture;
    if (!readPicture(filter, in, readOptions, &picture)) return false;
    FileOutput out;
    if (!out.openByName(job.out, &error)) {
        failLine(error);
        return false;
    }
    Progress progress(in.displayName());
    SaveOptions options = saveOptions;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    const std::string shownOut = job.out == "-" ? std::string("standard output") : job.out;
    bool ok = saveXwd(filter, picture, out.writeName(), options, &error);
    progress.clear();
    if (!ok) {
        // The filter knows the file by its temporary name; the user by theirs.
        const std::string temp = out.writeName();
        out.abandon();
        std::string line = error;
        if (!temp.empty() && line.compare(0, temp.size(), temp) == 0)
            line = shownOut + line.substr(temp.size());
        failLine(line);
        return false;
    }
    if (!out.commit(&error)) {
        failLine(error);
        return false;
    }
    return true;
}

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

int run(int argc, char** argv) {
    CLI::App app{"Converts X Window Dump (XWD) files through the XWD filter library.", "xwdhost"};
    app.allow_windows_style_options(false);
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", kVersion, "Show the version and exit");
    app.footer(kFooter);

    std::vector<std::string> infoFiles;
    CLI::App* info = app.add_subcommand("info", "Describe XWD files as the filter reports them");
    info->add_option("FILE", infoFiles, "XWD files ('-' for standard input)")->required();

    std::vector<std::string> loadFiles;
    std::string loadDir, loadTo;
    bool loadQuiet = false;
    CLI::App* load = app.add_subcommand("load", "Load XWD files through the filter and write them as images");
    load->add_option("FILES", loadFiles, "IN.xwd OUT, or IN.xwd... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* loadDirOpt = load->add_option("-o,--output-dir", loadDir, "Write each output into DIR, named after its input");
    load->add_option("--to", loadTo, "Output type: png, ppm, pgm, pbm, pam or bmp (default: OUT's extension; png with -o)");
    load->add_flag("-q,--quiet", loadQuiet, "No warnings");
    unsigned loadThreads = 0;
    load->add_option("--threads", loadThreads, "Threads of the PNG encoder (default: one a processor)")
        ->check(CLI::Range(1u, 1024u));

    std::vector<std::string> saveFiles;
    std::string saveDir, saveTo, saveFormat = "x11", background = "#ffffff";
    int saveDepth = 0;
    bool bottomUp = false, saveQuiet = false;
    CLI::App* save = app.add_subcommand("save", "Read images (XWD, PNG, BMP, PPM, PGM, PBM, PAM) and save them as XWD through the filter");
    save->add_option("FILES", saveFiles, "IN OUT.xwd, or IN... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* saveDirOpt = save->add_option("-o,--output-dir", saveDir, "Write each output into DIR as NAME.xwd");
    save->add_option("--to", saveTo, "Output type: xwd (the only one; silences the name warning)");
    save->add_option("--format", saveFormat, "XWD variant: x11 (default) or x10");
    CLI::Option* depthOpt = save->add_option("--depth", saveDepth,
        "Bits per pixel: x11 1, 4, 8 or 32 (default 32); x10 1, 4 or 8 (default 8). "
        "Up to 8 bits the picture's own colours are kept when they fit, otherwise "
        "a fixed palette with error diffusion");
    save->add_flag("--bottom-up", bottomUp, "Hand the filter a bitmap stored last row first");
    save->add_option("--background", background, "Colour that transparent pixels are laid on (default #ffffff)");
    save->add_flag("-q,--quiet", saveQuiet, "No warnings");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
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
        std::string why = e.what();
        if (argc < 2) why = "no command given";
        return usageError(why);
    }

    if (info->parsed()) return runInfo(infoFiles);

    if (load->parsed()) {
        OutputKind forced = OutputKind::Png;
        bool haveTo = !loadTo.empty();
        if (haveTo && !outputKindFromName(loadTo, &forced))
            return usageError("--to " + loadTo + " is no output type of load (use png, ppm, pgm, pbm, pam or bmp)");
        std::vector<Job> jobs;
        std::string why;
        bool haveDir = loadDirOpt->count() > 0;
        if (!planJobs(loadFiles, loadDir, haveDir, extensionOf(forced), &jobs, &why))
            return usageError("load: " + why);
        std::vector<OutputKind> kinds;
        for (const Job& job : jobs) {
            OutputKind kind = forced;
            if (!haveTo && !haveDir) {
                if (job.out == "-") return usageError("load to standard output needs --to TYPE");
                if (!outputKindFromPath(job.out, &kind))
                    return usageError(job.out + ": unknown output type (use .png, .ppm, .pgm, .pbm, .pam or .bmp, or --to)");
            }
            kinds.push_back(kind);
        }
        if (haveDir && !checkOutputDir(loadDir)) return kExitFailed;
        FilterModule filter;
        if (!openFilter(&filter)) return kExitFailed;
        int status = kExitOk;
        for (size_t i = 0; i < jobs.size(); ++i)
            if (!loadOne(filter, jobs[i], kinds[i], loadThreads)) status = kExitFailed;
        return status;
    }

    // save
    SaveOptions options;
    std::string format = lower(saveFormat);
    if (format == "x11")
        options.format = kFormatX11;
    else if (format == "x10")
        options.format = kFormatX10;
    else
        return usageError("--format " + saveFormat + " is no XWD variant (use x11 or x10)");
    const bool x10 = options.format == kFormatX10;
    if (depthOpt->count() == 0) saveDepth = x10 ? 8 : 32;
    const bool depthOk = saveDepth == 1 || saveDepth == 4 || saveDepth == 8 || (!x10 && saveDepth == 32);
    if (!depthOk)
        return usageError("--depth " + std::to_string(saveDepth) + " is not written for " + format +
                          (x10 ? " (use 1, 4 or 8)" : " (use 1, 4, 8 or 32)"));
    options.bitsPerPixel = saveDepth;
    options.bottomUp = bottomUp;
    if (!saveTo.empty() && lower(saveTo) != "xwd")
        return usageError("--to " + saveTo + " is no output type of save (use xwd)");
    ReadOptions readOptions;
    if (background.empty() || !parseColor(background, readOptions.background))
        return usageError("--background " + background + " is no colour (use #RRGGBB)");
    std::vector<Job> jobs;
    std::string why;
    bool haveDir = saveDirOpt->count() > 0;
    if (!planJobs(saveFiles, saveDir, haveDir, ".xwd", &jobs, &why)) return usageError("save: " + why);
    if (haveDir && !checkOutputDir(saveDir)) return kExitFailed;
    if (!saveQuiet && saveTo.empty()) {
        for (const Job& job : jobs)
            if (job.out != "-" && !endsWithNoCase(job.out, ".xwd"))
                fprintf(stderr, "xwdhost: warning: %s does not end in .xwd; it gets XWD data all the same (--to xwd says that is meant)\n",
                        job.out.c_str());
    }
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    int status = kExitOk;
    for (const Job& job : jobs)
        if (!saveOne(filter, job, options, readOptions)) status = kExitFailed;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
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
    for (int i = 0; i < wargc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? static_cast<size_t>(n) : 1, '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &s[0], n, nullptr, nullptr);
        s.resize(strlen(s.c_str()));
        args.push_back(s);
    }
    LocalFree(wargv);
    std::vector<char*> ptrs;
    for (std::string& s : args) ptrs.push_back(&s[0]);
    ptrs.push_back(nullptr);
    return run(wargc, ptrs.data());
#else
    return run(argc, argv);
#endif
}

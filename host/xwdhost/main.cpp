// xwdhost: a command-line host that drives the XWD filter library the way an
// imaging toolkit would: it loads the library at run time, lays out the
// request records and serves the callbacks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <utility>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "files.h"
#include "filtermodule.h"
#include "../records/layout.h"
#include "image.h"
#include "jobs.h"
#include "output.h"
#include "picturekind.h"
#include "results.h"
#include "utf16.h"
#include "xwdheader.h"
#include "xwdload.h"
#include "xwdsave.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

using namespace host;
using namespace hostrec;

namespace {

// These values are the process's exit status. A usage error returns 2 before any input is opened,
// while a missing filter library or output folder gives 1, as a failed file does.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kVersion[] = "xwdhost " XWD_VERSION;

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

// Folds a message that may span lines into one: each line break becomes a space, then trailing
// spaces are dropped, so "a\nb\n" ends as "a b".
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int usageError(const std::string& why) {
    // Standard output is buffered and standard error is not, so it is flushed first. Otherwise,
    // with both going to one terminal or file, this line could appear ahead of text printed
    // earlier.
    fflush(stdout);
    fprintf(stderr, "xwdhost: %s; try 'xwdhost --help'\n", oneLine(why).c_str());
    return kExitUsage;
}

// For messages from the main thread outside a batch. Inside runInOrder a job must put its lines in
// its JobReport instead, or they would break the order of the inputs.
void failLine(const std::string& line) {
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
}

// Prints the reason itself, so a caller that gets false has only to return kExitFailed.
bool openFilter(FilterModule* filter) {
    std::string error;
    if (filter->open(&error)) return true;
    failLine("xwdhost: " + error);
    return false;
}

// Folds A to Z only and ignores the locale. The bytes of a multi-byte UTF-8 character pass through
// unchanged.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

// `tail` must be given in lower case, since only the end of `s` is folded before the comparison.
bool endsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

// The name of `input` without folder and extension, for batch outputs.
std::string stemOf(const std::string& input) {
    // Both separators count on every platform. The folder is cut off before the dot is looked for,
    // so a dot in a folder name is not taken for an extension: "scans.d/pic" gives "pic".
    size_t cut = input.find_last_of("/\\");
    std::string base = cut == std::string::npos ? input : input.substr(cut + 1);
    // Only the last extension goes, so "a.b.xwd" gives "a.b". A dot in first place is part of the
    // name: ".xwd" stays ".xwd" rather than becoming empty.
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
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without an extension here.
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
    // Jobs side by side would share the line: they show none.
    Progress(const std::string& name, bool wanted)
        : name_(name), enabled_(wanted && stderrIsTerminal()), start_(Clock::now()) {}
    ~Progress() { clear(); }

    // Has the shape of ProgressFn, a plain function pointer, so the object travels as the context
    // pointer. That context must be a live Progress for as long as the conversion runs.
    static void report(void* self, uint64_t done, uint64_t total) {
        static_cast<Progress*>(self)->update(done, total);
    }
    // Overwrites the line with as many spaces as it ever took up and returns the cursor to column
    // one. With nothing drawn it writes nothing, so calling it again, as the destructor does, is
    // harmless.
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
        // A conversion that finishes within a second never draws anything, which also leaves
        // width_ at 0 and clear() without work.
        if (now - start_ < std::chrono::seconds(1)) return;
        // At most ten redraws a second, except that the final count is let through. The test of
        // width_ comes first because last_ holds no real time until something has been drawn.
        if (width_ > 0 && now - last_ < std::chrono::milliseconds(100) && done != total) return;
        last_ = now;
        char line[512];
        int n = snprintf(line, sizeof line, "%s: %llu of %llu rows", name_.c_str(),
                         static_cast<unsigned long long>(done), static_cast<unsigned long long>(total));
        if (n < 0) return;
        // snprintf returns the length the full text would have had, which a long name can push
        // past the buffer. The length is capped at what was really stored, 511 characters at most.
        size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
        // A shorter line must cover the rest of a longer one: after 30 characters, a line of 28 is
        // followed by two spaces. With nothing to cover, the field width is 0 and the padding
        // prints nothing.
        fprintf(stderr, "\r%s%*s", line, width_ > len ? static_cast<int>(width_ - len) : 0, "");
        fflush(stderr);
        if (len > width_) width_ = len;
    }

    std::string name_;
    bool enabled_;
    Clock::time_point start_;
    Clock::time_point last_;
    // The longest line drawn since the last clear(), in bytes. 0 means that the terminal line is
    // untouched.
    size_t width_ = 0;
};

// One conversion. Either name may be "-" in the IN OUT form; with -o DIR both are real names.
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
        // Jobs are appended as the inputs are checked, so `jobs` must come in empty and is only
        // partly filled when this returns false.
        for (const std::string& f : files) {
            if (f == "-") {
                *usage = "-o DIR takes named inputs, not '-'";
                return false;
            }
            std::string out = joinPath(dir, stemOf(f) + ext);
            // Compared without regard to case, because on some file systems "x.png" and "X.png"
            // are one file. With -o out, a/x.xwd and b/X.xwd are therefore refused together, even
            // where the two names could coexist.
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
    // Without -o the second name is always the output, so three or more names are refused rather
    // than guessed at.
    if (files.size() != 2) {
        *usage = files.size() < 2 ? "give an input and an output, or inputs and -o DIR"
                                  : "more than one input needs -o DIR";
        return false;
    }
    jobs->push_back({files[0], files[1]});
    return true;
}

// Writing over an input loses it: refused unless --force. The same file by
// any name counts (a link, another spelling), and in a batch every job's
// input counts, since another job may not have read it yet.
class InputGuard {
public:
    // Takes the identity of every input up front, so it must be built before the first job runs: a
    // finished job may have replaced a file by then. It keeps a reference to `jobs`, which must
    // outlive it unchanged. With `force` known_ stays empty, and that is how refuses() recognises
    // it.
    InputGuard(const std::vector<Job>& jobs, bool force) : jobs_(jobs) {
        if (force) return;
        // Sized in full first, since the loop has fileIdOf write straight into the element for
        // each input.
        ids_.resize(jobs.size());
        for (size_t i = 0; i < jobs.size(); ++i)
            known_.push_back(jobs[i].in != "-" && fileIdOf(jobs[i].in, &ids_[i]));
    }
    // True, and reported, when job `i` would write over an input.
    bool refuses(size_t i, JobReport* report) const {
        // Only reads the members, so jobs on several threads can call it on the one shared guard.
        const Job& job = jobs_[i];
        FileId out;
        // An output for which no identity can be had matches no input and is let through, as is
        // standard output.
        if (known_.empty() || job.out == "-" || !fileIdOf(job.out, &out)) return false;
        // The job's own input is tested before the others so that the message can say it is the
        // same file, rather than calling it another input of the batch.
        if (known_[i] && ids_[i] == out) {
            report->fail(job.out + ": is the input " + job.in + " itself; refused without --force");
            return true;
        }
        // Inputs before and after job `i` both count. An entry whose known_ is false has no
        // identity in ids_ and must not be compared.
        for (size_t k = 0; k < jobs_.size(); ++k)
            if (known_[k] && ids_[k] == out) {
                report->fail(job.out + ": is another input of this batch, " + jobs_[k].in +
                             "; refused without --force");
                return true;
            }
        return false;
    }

private:
    const std::vector<Job>& jobs_;
    std::vector<FileId> ids_;
    // Parallel to ids_: false for standard input and for an input whose identity could not be
    // read. Such an input still runs as a job and reports its own failure when opened.
    std::vector<bool> known_;
};

// Called once before a batch starts, so a wrong folder gives one line instead of one for each
// input.
bool checkOutputDir(const std::string& dir) {
    if (isDirectory(dir)) return true;
    failLine(dir + ": not a directory");
    return false;
}

// A header text as it stands where it is printable ASCII, other bytes as \xNN.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        // The quote and the backslash are escaped too. The text is printed between quotes, and a
        // literal \x41 in the header would otherwise look like an escaped byte: its backslash
        // comes out as \x5c.
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            // Four characters and the terminating zero. `c` is unsigned, so a byte such as 0xff
            // prints as two digits and is not sign-extended.
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

std::string headerText(const XwdHeader& h) {
    std::string text;
    if (h.littleEndian) text += "  (header fields stored least significant byte first)\n";
    char line[160];
    for (const XwdHeaderField& f : h.fields) {
        // A field takes the first form that fits: a mask in hexadecimal, then a number with its
        // meaning in brackets, then the bare number.
        if (f.mask)
            snprintf(line, sizeof line, "  %-18s 0x%08llx\n", f.name, static_cast<unsigned long long>(f.value));
        else if (f.meaning != nullptr)
            snprintf(line, sizeof line, "  %-18s %lld (%s)\n", f.name, static_cast<long long>(f.value), f.meaning);
        else
            snprintf(line, sizeof line, "  %-18s %lld\n", f.name, static_cast<long long>(f.value));
        text += line;
    }
    // An X10 header is shown without a window name; headerJson() leaves it out in the same case.
    if (!h.x10) text += "  window_name        \"" + printable(h.windowName) + "\"\n";
    return text;
}

nlohmann::ordered_json headerJson(const XwdHeader& h) {
    // The ordered type keeps keys in the order they are added, so the output follows the header
    // instead of the alphabet.
    nlohmann::ordered_json j;
    j["variant"] = h.x10 ? "X10" : "X11";
    j["field_byte_order"] = h.littleEndian ? "LSBFirst" : "MSBFirst";
    // Values go out as plain numbers, masks included, and the meanings that headerText() prints
    // are not carried over.
    for (const XwdHeaderField& f : h.fields) j[f.name] = f.value;
    // The name's raw bytes are stored, which need not be valid UTF-8. The dump in runInfo() deals
    // with that.
    if (!h.x10) j["window_name"] = h.windowName;
    return j;
}

nlohmann::ordered_json moduleJson(const XwdDescription& d) {
    nlohmann::ordered_json j;
    j["format"] = d.format == kFormatX11 ? "X11" : d.format == kFormatX10 ? "X10" : "unknown";
    j["format_id"] = d.format;
    j["width"] = d.width;
    j["height"] = d.height;
    j["bits_per_pixel"] = d.bitsPerPixel;
    j["data_size"] = d.dataSize;
    j["compression"] = d.compression;
    return j;
}

// What the filter reports of each file, and the header the file carries.
int runInfo(const std::vector<std::string>& files, bool json) {
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    // Once a file fails this stays kExitFailed; the files after it are still described.
    int status = kExitOk;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const std::string& name : files) {
        nlohmann::ordered_json entry;
        entry["file"] = name;
        // Reports a failure twice: the full line to standard error, in JSON mode too, and the
        // reason without the file's name in the entry. It changes `entry` in place, so it must run
        // before the entry is copied into `all`.
        auto failed = [&](const std::string& line, const std::string& reason) {
            failLine(line);
            entry["error"] = reason;
            status = kExitFailed;
        };
        InputFile in;
        std::string error;
        if (!in.open(name, &error)) {
            failed(error, error.substr(error.find(": ") + 2));
            all.push_back(entry);
            continue;
        }
        // Other picture formats are turned away before the filter sees them, so the message can
        // name the format instead of giving a result code.
        if (const char* kind = pictureKindOf(in)) {
            const std::string line = notXwdLine(in.displayName(), kind);
            // Drops "NAME: " from the line, the name's length plus two: with "a.xwd" the first 7
            // characters go and "PNG picture, not an XWD file" remains.
            failed(line, line.substr(in.displayName().size() + 2));
            all.push_back(entry);
            continue;
        }
        XwdDescription d;
        std::string layout;
        int32_t rc = describeXwd(filter, in.coreName(), &d, &layout);
        if (rc != kOk) {
            const std::string line = infoFailure(in.displayName(), rc);
            failed(line, line.substr(in.displayName().size() + 2));
        } else {
            XwdHeader header;
            std::string why;
            // The header is read separately from the filter's answer. When that fails, the
            // filter's description is still shown, just without the header.
            const bool haveHeader = readXwdHeader(in.coreName(), &header, &why);
            if (json) {
                entry["module"] = moduleJson(d);
                if (haveHeader) entry["header"] = headerJson(header);
            } else {
                printf("%s: %s\n%s", in.displayName().c_str(), describeText(d).c_str(),
                       haveHeader ? headerText(header).c_str() : "");
            }
        }
        // A complaint about the layout comes on top of the result. A file described without error
        // is still printed, but counts as failed, and the layout text replaces an earlier "error"
        // in its entry.
        if (!layout.empty()) failed(in.displayName() + ": " + layout, layout);
        all.push_back(entry);
    }
    // The array is printed once, after the last file, so that the output is a single JSON
    // document. Bytes that are not UTF-8, from a file name or a window name, are replaced; by
    // default the library would throw on them.
    if (json) printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return status;
}

// Runs on a worker thread. All it has to say goes into `report`, which decides the exit status;
// run() does not use the returned bool. Filter, guard and base options are shared with the other
// jobs and only read.
bool loadOne(const FilterModule& filter, const Job& job, OutputKind kind,
             const ConvertOptions& base, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report) {
    InputFile in;
    std::string error;
    if (!in.open(job.in, &error)) {
        report->fail(error);
        return false;
    }
    if (const char* picture = pictureKindOf(in)) {
        report->fail(notXwdLine(in.displayName(), picture));
        return false;
    }
    // Asked before the output is opened, because opening may already touch the target when that is
    // no regular file.
    if (guard.refuses(index, report)) return false;
    FileOutput out;
    if (!out.open(job.out, outputNeedsSeek(kind), &error)) {
        report->fail(error);
        return false;
    }
    Progress progress(in.displayName(), showProgress);
    // A copy for each job: the progress context points to a local of this call, so it must not be
    // stored in the shared options.
    ConvertOptions options = base;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    bool ok = convertXwd(filter, in.coreName(), kind, out, options, &error);
    progress.clear();
    if (!ok) {
        // Gives up the unfinished output, so that a failed conversion does not replace an existing
        // file.
        out.abandon();
        // A writer's failure comes without a name: it is the output's.
        if (error.compare(0, 14, "write failed: ") == 0)
            report->fail((job.out == "-" ? std::string("standard output") : job.out) + ": " + error);
        else
            report->fail(in.shown(error));
        return false;
    }
    // The output takes its final name only here, and this step can fail by itself, so a conversion
    // that went well may still end as a failed job.
    if (!out.commit(&error)) {
        report->fail(error);
        return false;
    }
    return true;
}

// The picture save takes: an XWD file through the filter, anything else
// through the image readers.
bool readPicture(const FilterModule& filter, const InputFile& in, const ReadOptions& options,
                 RgbImage* picture, JobReport* report) {
    // The description serves only as a test of whether the filter accepts the file; its contents
    // and the layout text are not used. An input the filter refuses goes on to the image readers,
    // so the reason reported is then theirs.
    XwdDescription d;
    std::string layout, error;
    const bool xwd = pictureKindOf(in) == nullptr &&
                     describeXwd(filter, in.coreName(), &d, &layout) == kOk;
    if (xwd) {
        if (!loadXwd(filter, in.coreName(), picture, &error)) {
            report->fail(in.shown(error));
            return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!in.readAll(&bytes, &error)) {
        report->fail(in.displayName() + ": " + error);
        return false;
    }
    if (!decodeImage(std::move(bytes), options, picture, &error)) {
        report->fail(in.displayName() + ": " + error);
        return false;
    }
    return true;
}

// The counterpart of loadOne() under the same rules for reports and shared arguments. The whole
// picture is read into memory before the output is opened, so an unreadable input leaves no output
// behind.
bool saveOne(const FilterModule& filter, const Job& job, const SaveOptions& saveOptions,
             const ReadOptions& readOptions, const InputGuard& guard, size_t index, bool showProgress,
             JobReport* report) {
    InputFile in;
    std::string error;
    if (!in.open(job.in, &error)) {
        report->fail(error);
        return false;
    }
    if (guard.refuses(index, report)) return false;
    RgbImage picture;
    if (!readPicture(filter, in, readOptions, &picture, report)) return false;
    FileOutput out;
    // The filter writes the file itself and needs a name rather than a stream, so the output is
    // opened by name and saveXwd() gets writeName().
    if (!out.openByName(job.out, &error)) {
        report->fail(error);
        return false;
    }
    Progress progress(in.displayName(), showProgress);
    SaveOptions options = saveOptions;
    options.progress = &Progress::report;
    options.progressContext = &progress;
    const std::string shownOut = job.out == "-" ? std::string("standard output") : job.out;
    bool ok = saveXwd(filter, picture, out.writeName(), options, &error);
    progress.clear();
    if (!ok) {
        // The filter knows the file by its temporary name; the user by theirs.
        const std::string temp = out.writeName();
        // Done only after the temporary name has been copied, since the message below still needs
        // it.
        out.abandon();
        // An error that starts with the temporary name has just that part exchanged for the name
        // the user gave; one that does not is passed on as it is.
        std::string line = error;
        if (!temp.empty() && line.compare(0, temp.size(), temp) == 0)
            line = shownOut + line.substr(temp.size());
        report->fail(line);
        return false;
    }
    if (!out.commit(&error)) {
        report->fail(error);
        return false;
    }
    return true;
}

bool parseColor(const std::string& s, uint8_t rgb[3]) {
    // The '#' is optional. An empty string is no special case: its s[0] reads as the terminating
    // zero, and the length test then rejects it.
    std::string hex = s[0] == '#' ? s.substr(1) : s;
    if (hex.size() != 6) return false;
    // Two digits make a channel: "#1a2B3c" gives 26, 43 and 60. Channels are stored as they are
    // read, so after a false return `rgb` may be partly overwritten.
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
    // Otherwise CLI11 takes words starting with '/' for options on Windows, and a path written
    // that way could not be given.
    app.allow_windows_style_options(false);
    app.require_subcommand(1, 1);
    app.set_version_flag("--version", kVersion, "Show the version and exit");
    app.footer(kFooter);

    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Show the filter's result code after a failure's reason");
    app.fallthrough();  // -v after the command too

    std::vector<std::string> infoFiles;
    bool infoJson = false;
    CLI::App* info = app.add_subcommand("info", "Describe XWD files: what the filter reports and the header each carries");
    info->add_option("FILE", infoFiles, "XWD files ('-' for standard input)")->required();
    info->add_flag("--json", infoJson, "The same as JSON, the header's fields under their own names");

    // The transformer alone would pass an unknown word on unchanged, even a bare number. The
    // membership test is what limits --to to these names.
    const std::vector<std::pair<std::string, OutputKind>> loadKinds{
        {"png", OutputKind::Png}, {"ppm", OutputKind::Ppm}, {"pgm", OutputKind::Pgm},
        {"pbm", OutputKind::Pbm}, {"pam", OutputKind::Pam}, {"bmp", OutputKind::Bmp}};
    std::vector<std::string> loadFiles;
    std::string loadDir;
    OutputKind loadTo = OutputKind::Png;
    bool loadQuiet = false, loadForce = false;
    // 0 means not given to planWorkers(). The range check on the option starts at 1, so a user
    // cannot ask for 0 outright.
    unsigned loadJobs = 0;
    CLI::App* load = app.add_subcommand("load", "Load XWD files through the filter and write them as images");
    load->add_option("FILES", loadFiles, "IN.xwd OUT, or IN.xwd... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* loadDirOpt = load->add_option("-o,--output-dir", loadDir, "Write each output into DIR, named after its input");
    CLI::Option* loadToOpt = load->add_option("--to", loadTo, "Output type: png, ppm, pgm, pbm, pam or bmp (default: OUT's extension; png with -o)")
        ->transform(CLI::Transformer(loadKinds, CLI::ignore_case))
        ->transform(CLI::IsMember(loadKinds, CLI::ignore_case));  // the later transform runs first
    load->add_flag("-q,--quiet", loadQuiet, "No warnings");
    unsigned loadThreads = 0;
    load->add_option("--threads", loadThreads, "Threads of the PNG encoder (default: one a processor)")
        ->check(CLI::Range(1u, 1024u));
    load->add_option("-j,--jobs", loadJobs, "Conversions at once (default: one a processor); jobs times threads stay within the processors")
        ->check(CLI::Range(1u, 1024u));
    load->add_flag("--force", loadForce, "Write over the input itself");

    std::vector<std::string> saveFiles;
    std::string saveDir, saveTo, background = "#ffffff";
    int32_t saveFormat = kFormatX11;
    const std::vector<std::pair<std::string, int32_t>> saveFormats{{"x11", kFormatX11}, {"x10", kFormatX10}};
    int saveDepth = 0;
    unsigned saveJobs = 0;
    bool bottomUp = false, saveQuiet = false, saveForce = false;
    CLI::App* save = app.add_subcommand("save", "Read images (XWD, PNG, BMP, PPM, PGM, PBM, PAM) and save them as XWD through the filter");
    save->add_option("FILES", saveFiles, "IN OUT.xwd, or IN... with -o DIR ('-' for standard input or output)")
        ->required();
    CLI::Option* saveDirOpt = save->add_option("-o,--output-dir", saveDir, "Write each output into DIR as NAME.xwd");
    CLI::Option* saveToOpt = save->add_option("--to", saveTo, "Output type: xwd (the only one; silences the name warning)")
        ->check(CLI::IsMember({"xwd"}, CLI::ignore_case));
    save->add_option("--format", saveFormat, "XWD variant: x11 (default) or x10")
        ->transform(CLI::Transformer(saveFormats, CLI::ignore_case))
        ->transform(CLI::IsMember(saveFormats, CLI::ignore_case));
    CLI::Option* depthOpt = save->add_option("--depth", saveDepth,
        "Bits per pixel: x11 1, 4, 8 or 32 (default 32); x10 1, 4 or 8 (default 8). "
        "Up to 8 bits the picture's own colours are kept when they fit, otherwise "
        "a fixed palette with error diffusion")
        ->check(CLI::IsMember({1, 4, 8, 32}));
    save->add_flag("--bottom-up", bottomUp, "Hand the filter a bitmap stored last row first");
    // Captured by reference in the validator below, so it must stay in place until parsing is
    // over.
    ReadOptions readOptions;
    // The validator also does the conversion: parseColor() writes the colour into readOptions
    // while the command line is parsed, and the string itself is not read again. An empty result
    // means accepted, anything else is the error shown.
    save->add_option("--background", background, "Colour that transparent pixels are laid on (default #ffffff)")
        ->check(CLI::Validator(
            [&readOptions](std::string& v) {
                return parseColor(v, readOptions.background) ? std::string()
                                                             : v + " is no colour (use #RRGGBB)";
            },
            "#RRGGBB"));
    save->add_flag("-q,--quiet", saveQuiet, "No warnings");
    save->add_option("-j,--jobs", saveJobs, "Conversions at once (default: one a processor)")
        ->check(CLI::Range(1u, 1024u));
    save->add_flag("--force", saveForce, "Write over the input itself");

    // CLI11 signals help and version by throwing types derived from ParseError, so those handlers
    // must stand before the general one or they would end as usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        CLI::App* which = &app;
        // Picks the command whose --help was asked for; without one the help is the program's own.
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
        // Tested first because argv[1] does not exist then. The next test replaces the parser's
        // message when the first word is neither a known command nor an option.
        if (argc < 2) why = "no command given";
        else if (!info->parsed() && !load->parsed() && !save->parsed() && argv[1][0] != '-')
            why = std::string("unknown command ") + argv[1];
        return usageError(why);
    }

    // Must come before anything that can fail with a result code, since it governs how those
    // failures are worded.
    showResultCodes(verbose);
    if (info->parsed()) return runInfo(infoFiles, infoJson);

    const unsigned processors = processorCount();
    if (load->parsed()) {
        const bool haveTo = loadToOpt->count() > 0;
        std::vector<Job> jobs;
        std::string why;
        bool haveDir = loadDirOpt->count() > 0;
        // The extension matters only with -o, where --to, or png without it, decides the type. In
        // the IN OUT form the output's name is taken as given.
        if (!planJobs(loadFiles, loadDir, haveDir, extensionOf(loadTo), &jobs, &why))
            return usageError("load: " + why);
        // Parallel to `jobs`: the worker looks up both with the same index.
        std::vector<OutputKind> kinds;
        for (const Job& job : jobs) {
            OutputKind kind = loadTo;
            if (!haveTo && !haveDir) {
                if (job.out == "-") return usageError("load to standard output needs --to TYPE");
                if (!outputKindFromPath(job.out, &kind))
                    return usageError(job.out + ": unknown output type (use .png, .ppm, .pgm, .pbm, .pam or .bmp, or --to)");
            }
            kinds.push_back(kind);
        }
        WorkerPlan plan;
        if (!planWorkers(jobs.size(), loadJobs, loadThreads, processors, &plan, &why))
            return usageError("load: " + why);
        if (haveDir && !checkOutputDir(loadDir)) return kExitFailed;
        FilterModule filter;
        if (!openFilter(&filter)) return kExitFailed;
        ConvertOptions options;
        options.threads = plan.threads;
        // True for a single input and also for a batch run one at a time, as with -j 1; in both
        // cases no other job competes for the progress line.
        const bool alone = plan.jobs == 1;
        const InputGuard guard(jobs, loadForce);
        // The lambda borrows everything by reference. That holds because runInOrder() returns only
        // when the batch is done, before any of these locals go.
        bool ok = runInOrder(jobs.size(), plan.jobs, [&](size_t i, JobReport* report) {
            loadOne(filter, jobs[i], kinds[i], options, guard, i, alone, report);
        });
        return ok ? kExitOk : kExitFailed;
    }

    // save
    SaveOptions options;
    options.format = saveFormat;
    const bool x10 = options.format == kFormatX10;
    // The default depth depends on the format, so it can be settled only after parsing, and only
    // when --depth was not given.
    if (depthOpt->count() == 0) saveDepth = x10 ? 8 : 32;
    // The option's own check accepts 32 whatever the format, so the combination is refused here,
    // before any file is touched.
    if (x10 && saveDepth == 32)
        return usageError("--depth 32 is not written for x10 (use 1, 4 or 8)");
    options.bitsPerPixel = saveDepth;
    options.bottomUp = bottomUp;
    std::vector<Job> jobs;
    std::string why;
    bool haveDir = saveDirOpt->count() > 0;
    if (!planJobs(saveFiles, saveDir, haveDir, ".xwd", &jobs, &why)) return usageError("save: " + why);
    WorkerPlan plan;
    // Saving has no encoder threads to share out, so one thread a job is asked for and only the
    // number of jobs is planned.
    if (!planWorkers(jobs.size(), saveJobs, 1, processors, &plan, &why))
        return usageError("save: " + why);
    if (haveDir && !checkOutputDir(saveDir)) return kExitFailed;
    // Only a warning, and the exit status is not affected. It is printed before the workers start,
    // so it cannot mix with their reports.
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
    bool ok = runInOrder(jobs.size(), plan.jobs, [&](size_t i, JobReport* report) {
        saveOne(filter, jobs[i], options, readOptions, guard, i, alone, report);
    });
    return ok ? kExitOk : kExitFailed;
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
    for (int i = 0; i < wargc; ++i) args.push_back(narrow(wargv[i]));
    // The list from CommandLineToArgvW is one block that the caller must release with LocalFree.
    // Its strings have been copied into `args` by now.
    LocalFree(wargv);
    std::vector<char*> ptrs;
    // Pointers are taken only once `args` is complete: a growing vector moves its strings, and a
    // short string's characters can move with it.
    for (std::string& s : args) ptrs.push_back(&s[0]);
    // Keeps the convention that argv[argc] is null. It is not counted in wargc.
    ptrs.push_back(nullptr);
    return run(wargc, ptrs.data());
#else
    return run(argc, argv);
#endif
}

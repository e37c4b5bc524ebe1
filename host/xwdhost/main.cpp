// xwdhost: a command-line host that drives the XWD filter library the way an
// imaging toolkit would: it loads the library at run time, lays out the
// request records and serves the callbacks.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "filtermodule.h"
#include "hostrecords.h"
#include "image.h"
#include "output.h"
#include "results.h"
#include "xwdload.h"
#include "xwdsave.h"

using namespace host;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage:\n"
    "  xwdhost info FILE...\n"
    "      Describe each XWD file as the filter reports it: format (X11 or X10),\n"
    "      width, height, bits per pixel, size of the pixel data, compression.\n"
    "  xwdhost load IN.xwd OUT\n"
    "      Load an XWD file through the filter and write it; OUT ends in .png,\n"
    "      .ppm, .pgm, .pbm, .pam or .bmp.\n"
    "  xwdhost save IN OUT.xwd [--format x11|x10] [--depth N] [--bottom-up]\n"
    "      Read IN (PNG, BMP, PPM, PGM, PBM or XWD) and save it through the filter.\n"
    "      --format   the XWD variant to write (default x11)\n"
    "      --depth    bits per pixel asked of the filter: 1, 4, 8, 16, 24 or 32\n"
    "                 (default 24). Depths up to 8 are indexed: the picture's own\n"
    "                 colours when they fit, otherwise a fixed palette with\n"
    "                 error diffusion.\n"
    "      --bottom-up  hand the filter a bitmap stored last row first\n"
    "  xwdhost --help\n"
    "      Show this text.\n"
    "\n"
    "A failure prints one line, NAME: meaning (code), and the exit status is 1\n"
    "(2 for a usage error). The filter library is taken from the folder of this\n"
    "program.\n";

int usageError(const std::string& why) {
    fprintf(stderr, "xwdhost: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

bool openFilter(FilterModule* filter) {
    std::string error;
    if (filter->open(&error)) return true;
    fprintf(stderr, "xwdhost: %s\n", error.c_str());
    return false;
}

void failLine(const std::string& line) {
    fflush(stdout);
    fprintf(stderr, "%s\n", line.c_str());
}

int runInfo(const std::vector<std::string>& files) {
    if (files.empty()) return usageError("info needs at least one file");
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    int status = kExitOk;
    for (const std::string& name : files) {
        XwdDescription d;
        std::string layout;
        int32_t rc = describeXwd(filter, name, &d, &layout);
        if (rc != kOk) {
            failLine(resultLine(name, rc));
            status = kExitFailed;
        } else {
            printf("%s: %s\n", name.c_str(), describeText(d).c_str());
        }
        if (!layout.empty()) {
            failLine(name + ": " + layout);
            status = kExitFailed;
        }
    }
    return status;
}

// A plain output file; failures keep the system's reason.
class FileOutput : public OutputStream {
public:
    explicit FileOutput(FILE* f) : f_(f) {}
    bool write(const void* data, size_t size) override {
        if (!reason_.empty()) return false;
        if (fwrite(data, 1, size, f_) == size) return true;
        return failed();
    }
    bool seekable() const override { return true; }
    bool seekTo(uint64_t offset) override {
        if (!reason_.empty()) return false;
#if defined(_WIN32)
        if (_fseeki64(f_, static_cast<__int64>(offset), SEEK_SET) == 0) return true;
#else
        if (fseeko64(f_, static_cast<off64_t>(offset), SEEK_SET) == 0) return true;
#endif
        return failed();
    }
    std::string reason() const override { return reason_; }
    bool close() {
        bool ok = fclose(f_) == 0;
        if (!ok && reason_.empty()) failed();
        return ok && reason_.empty();
    }

private:
    bool failed() {
        if (reason_.empty()) reason_ = errno != 0 ? strerror(errno) : "write failed";
        return false;
    }
    FILE* f_;
    std::string reason_;
};

int runLoad(const std::vector<std::string>& args) {
    if (args.size() != 2) return usageError("load needs IN.xwd and OUT");
    const std::string& in = args[0];
    const std::string& out = args[1];
    OutputKind kind;
    if (!outputKindFromPath(out, &kind)) {
        failLine(out + ": unknown output type (use .png, .ppm, .pgm, .pbm, .pam or .bmp)");
        return kExitFailed;
    }
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    FILE* f = fopen(out.c_str(), "wb");
    if (f == nullptr) {
        failLine(out + ": cannot create output file: " + strerror(errno));
        return kExitFailed;
    }
    FileOutput stream(f);
    std::string error;
    bool ok = convertXwd(filter, in, kind, stream, ConvertOptions(), &error);
    bool closed = stream.close();
    if (!ok) {
        failLine(error.compare(0, 13, "write failed:") == 0 ? out + ": " + error : error);
        return kExitFailed;
    }
    if (!closed) {
        failLine(out + ": write failed: " + stream.reason());
        return kExitFailed;
    }
    return kExitOk;
}

bool parseDepth(const std::string& s, int32_t* v) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long n = strtol(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0' || n < -0x7fffffffL - 1 || n > 0x7fffffffL)
        return false;
    *v = static_cast<int32_t>(n);
    return true;
}

int runSave(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    SaveOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--format") {
            if (++i >= args.size()) return usageError("--format needs x11 or x10");
            std::string f = args[i];
            for (char& ch : f) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            if (f == "x11")
                options.format = kFormatX11;
            else if (f == "x10")
                options.format = kFormatX10;
            else
                return usageError("unknown format " + args[i] + " (use x11 or x10)");
        } else if (a == "--depth") {
            if (++i >= args.size() || !parseDepth(args[i], &options.bitsPerPixel))
                return usageError("--depth needs a number of bits per pixel");
        } else if (a == "--bottom-up") {
            options.bottomUp = true;
        } else if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) return usageError("save needs IN and OUT.xwd");
    const std::string& in = files[0];
    const std::string& out = files[1];

    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    RgbImage picture;
    std::string error;
    XwdDescription d;
    std::string layout;
    int32_t rc = describeXwd(filter, in, &d, &layout);
    if (rc == kOk) {
        if (!loadXwd(filter, in, &picture, &error)) {
            failLine(error);
            return kExitFailed;
        }
    } else if (rc == kOpenFailed) {
        failLine(resultLine(in, rc));
        return kExitFailed;
    } else if (!readImage(in, &picture, &error)) {
        failLine(in + ": " + error);
        return kExitFailed;
    }
    if (!saveXwd(filter, picture, out, options, &error)) {
        failLine(error);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usageError("no command given");
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "info") return runInfo(args);
    if (command == "load") return runLoad(args);
    if (command == "save") return runSave(args);
    return usageError("unknown command " + command);
}

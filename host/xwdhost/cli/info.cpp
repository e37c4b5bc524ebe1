#include "info.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "files/inputfile.h"
#include "module/filtermodule.h"
#include "pictures/picturekind.h"
#include "base/failure.h"
#include "headerfields.h"
#include "base/verdicttext.h"
#include "module/xwdload.h"

namespace host {

using namespace hostrec;

namespace {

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

}  // namespace

// What the filter reports of each file, and the header the file carries.
int runInfo(const std::vector<std::string>& files, bool json) {
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    int status = kExitOk;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const std::string& name : files) {
        nlohmann::ordered_json entry;
        entry["file"] = name;
        auto failed = [&](const std::string& line, const std::string& reason) {
            failLine(line);
            entry["error"] = reason;
            status = kExitFailed;
        };
        InputFile in;
        Failure failure;
        if (!in.open(name, &failure)) {
            failed(failureLine(failure), failure.text);
            all.push_back(entry);
            continue;
        }
        if (const char* kind = pictureKindOf(in)) {
            const std::string line = notXwdLine(in.displayName(), kind);
            failed(line, line.substr(in.displayName().size() + 2));
            all.push_back(entry);
            continue;
        }
        // The verdict and the header come from the same first bytes.
        std::vector<uint8_t> first;
        if (!in.readHead(headerBytesWanted(), &first)) first.clear();
        const Verdict verdict = judgeFile(first.data(), static_cast<uint32_t>(first.size()), in.length());
        XwdDescription d;
        std::string layout;
        int32_t rc = describeXwd(filter, in.coreName(), &d, &layout);
        const bool x10 = isX10(first.data(), first.size());
        if (rc != kOk) {
            Failure f = refusalOf(rc, verdict, x10);
            if (json) entry["verdict"] = verdictJson(verdict, x10);
            failed(failureLine(f.about(in.displayName())), f.text);
        } else {
            XwdHeader header;
            const bool haveHeader = headerOf(first.data(), first.size(), &header);
            if (json) {
                entry["module"] = moduleJson(d);
                if (haveHeader) entry["header"] = headerJson(header);
                entry["verdict"] = verdictJson(verdict, x10);
                const uint64_t pixels = pixelBytesInFile(verdict);
                entry["verdict"]["pixel_bytes_in_file"] =
                    pixels != LENGTH_UNKNOWN ? nlohmann::ordered_json(pixels) : nlohmann::ordered_json();
            } else {
                printf("%s: %s\n%s  %-18s %s\n", in.displayName().c_str(), describeText(d, verdict).c_str(),
                       haveHeader ? headerText(header).c_str() : "", "verdict", verdictText(verdict, x10).c_str());
            }
            // As a load would end: refused, cut short, or rows this host does not take.
            Failure f;
            if (verdict.kind != VerdictKind::Sound)
                f = Failure::of(FailureKind::File, Subject::Input, verdictText(verdict, x10), loadResultOf(verdict));
            if (verdict.kind != VerdictKind::Sound || !rowsFit(d, &f))
                failed(failureLine(f.about(in.displayName())), f.text);
        }
        if (!layout.empty()) failed(in.displayName() + ": " + layout, layout);
        all.push_back(entry);
    }
    if (json) printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return status;
}

}  // namespace host

/*
 * Describes the given files one after another, as text or as one JSON array printed after the last
 * of them. A file is opened, turned away when it is recognised as another kind of picture,
 * described by the filter and then read again for its own header. A failure goes out through
 * failLine at once, is noted in that file's JSON entry and sets the exit status, while the loop
 * carries on.
 */
#include "info.h"

#include <stdio.h>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "files.h"
#include "filtermodule.h"
#include "picturekind.h"
#include "results.h"
#include "xwdheader.h"
#include "xwdload.h"

namespace host {

using namespace hostrec;

namespace {

// A header text as it stands where it is printable ASCII, other bytes as \xNN.
std::string printable(const std::string& s) {
    std::string out;
    // The loop variable is unsigned so that byte 0xe9 gives \xe9 and not a sign-extended
    // \xffffffe9. Quote and backslash are escaped too, because headerText sets the result between
    // quotes: a"b becomes a\x22b.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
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
        if (f.mask)
            snprintf(line, sizeof line, "  %-18s 0x%08llx\n", f.name, static_cast<unsigned long long>(f.value));
        else if (f.meaning != nullptr)
            snprintf(line, sizeof line, "  %-18s %lld (%s)\n", f.name, static_cast<long long>(f.value), f.meaning);
        else
            snprintf(line, sizeof line, "  %-18s %lld\n", f.name, static_cast<long long>(f.value));
        text += line;
    }
    if (!h.x10) text += "  window_name        \"" + printable(h.windowName) + "\"\n";
    return text;
}

nlohmann::ordered_json headerJson(const XwdHeader& h) {
    nlohmann::ordered_json j;
    j["variant"] = h.x10 ? "X10" : "X11";
    j["field_byte_order"] = h.littleEndian ? "LSBFirst" : "MSBFirst";
    for (const XwdHeaderField& f : h.fields) j[f.name] = f.value;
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
        // Fills the entry by reference and leaves adding it to the array to the code below; a
        // second call for the same file replaces the earlier reason.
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
        if (const char* kind = pictureKindOf(in)) {
            const std::string line = notXwdLine(in.displayName(), kind);
            // Skips the name and the colon and space after it: for a.xwd, five characters long,
            // the reason starts at index 7.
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
            // An unreadable header is no failure here: the filter's description still goes out,
            // without the header part.
            const bool haveHeader = readXwdHeader(in.coreName(), &header, &why);
            if (json) {
                entry["module"] = moduleJson(d);
                if (haveHeader) entry["header"] = headerJson(header);
            } else {
                printf("%s: %s\n%s", in.displayName().c_str(), describeText(d).c_str(),
                       haveHeader ? headerText(header).c_str() : "");
            }
        }
        // A layout remark can accompany a successful description, so the details are printed and
        // the file still counts as failed.
        if (!layout.empty()) failed(in.displayName() + ": " + layout, layout);
        all.push_back(entry);
    }
    // headerJson stores the window name as raw bytes; the replace handler turns invalid UTF-8 into
    // replacement characters where the default one would throw.
    if (json) printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return status;
}

}  // namespace host

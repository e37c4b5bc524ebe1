/*
 * Describes each named file, as text printed on the way or as one JSON array printed at the end,
 * and sums up the outcome in the exit status. For each input runInfo first rules out unreadable
 * files and other picture formats, then sets the filter's description beside a verdict and a
 * header, both taken from the file's first bytes. A failing file gets a line on standard error and
 * an error in its entry, and the loop goes on to the next; only a filter that does not open ends
 * the run early.
 */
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

nlohmann::ordered_json moduleJson(const XwdDescription& d, uint64_t wholeDataSize) {
    nlohmann::ordered_json j;
    // A format with neither id is called "unknown", while format_id still carries the number the
    // filter gave.
    j["format"] = d.format == kFormatX11 ? "X11" : d.format == kFormatX10 ? "X10" : "unknown";
    j["format_id"] = d.format;
    j["width"] = d.width;
    j["height"] = d.height;
    j["bits_per_pixel"] = d.bitsPerPixel;
    j["data_size"] = d.dataSize;
    // The header's figure before it wrapped to 32 bits: data_size where it did not.
    j["data_size_whole"] = wholeDataSize;
    j["compression"] = d.compression;
    return j;
}

// One shape for every input: each key there, null (or empty) where nothing applies.
nlohmann::ordered_json entryFor(const std::string& name) {
    // Filling every key up front lets the loop leave a file early with `continue` and still push a
    // complete entry.
    nlohmann::ordered_json entry;
    entry["file"] = name;
    entry["compressed"] = nullptr;  // gzip, bzip2, xz or zstd
    entry["module"] = nullptr;
    entry["header"] = nullptr;
    entry["verdict"] = nullptr;
    entry["notes"] = nlohmann::ordered_json::array();
    entry["error"] = nullptr;
    return entry;
}

// What a partial load of a file cut short would keep.
std::string partialText(const Verdict& v) {
    const std::string note = planesNote(v, true);
    return "keeps " + keptRowsText(rowsBeforeCut(v), v.rows) + (note.empty() ? "" : " (" + note + ")");
}

}  // namespace

// What the filter reports of each file, and the header the file carries.
int runInfo(const std::vector<std::string>& files, bool json) {
    FilterModule filter;
    if (!openFilter(&filter)) return kExitFailed;
    int status = kExitOk;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const std::string& name : files) {
        nlohmann::ordered_json entry = entryFor(name);
        // Holds references to this round's entry and to status. Called twice for one file, it
        // prints both lines, and entry["error"] keeps the second reason.
        auto failed = [&](const std::string& line, const std::string& reason) {
            failLine(line);
            entry["error"] = reason;
            status = kExitFailed;
        };
        InputFile in;
        Failure failure;
        const bool opened = in.open(name, &failure);
        // Asked before the result of open is looked at, so that the entry of a file that failed to
        // open can still name its compression.
        const char* compressed = compressionName(in.compression());
        if (compressed != nullptr) entry["compressed"] = compressed;
        if (!opened) {
            entry["verdict"] = verdictJson("unreadable", failure.text);
            failed(failureLine(failure), failure.text);
            all.push_back(entry);
            continue;
        }
        // A compressed file says so first, then how its stream ended where
        // that was early: "gzip-compressed, gzip stream ends early after ...".
        const std::string fault = in.streamFault().empty() ? "" : in.streamFault() + "; ";
        const std::string kindNote = compressed != nullptr ? std::string(compressed) + "-compressed, " : "";
        // The printed line gets the compression and the stream fault; the JSON reason gets only
        // the fault, because entry["compressed"] already tells the rest.
        auto failedWith = [&](Failure f) {
            const std::string reason = fault + f.text;
            f.text = kindNote + reason;
            failed(failureLine(f.about(in.displayName())), reason);
        };
        if (const char* kind = pictureKindOf(in)) {
            const std::string line = notXwdLine(in.displayName(), kind);
            const std::string reason = line.substr(in.displayName().size() + 2);
            entry["verdict"] = verdictJson("not_xwd", reason);
            failedWith(Failure::of(FailureKind::File, Subject::Input, reason));
            all.push_back(entry);
            continue;
        }
        // The verdict and the header come from the same first bytes.
        std::vector<uint8_t> first;
        // After a failed read the verdict and the header work from zero bytes, and headerOf then
        // returns false, which leaves entry["header"] null.
        if (!in.readHead(headerBytesWanted(), &first)) first.clear();
        const Verdict verdict = judgeFile(first.data(), static_cast<uint32_t>(first.size()), in.length());
        XwdDescription d;
        std::string layout;
        int32_t rc = describeXwd(filter, in.coreName(), &d, &layout);
        const bool x10 = isX10(first.data(), first.size());
        XwdHeader header;
        const bool haveHeader = headerOf(first.data(), first.size(), &header);
        if (haveHeader) entry["header"] = headerJson(header);
        // Stored before rc is tested, so a file the filter refuses still shows its verdict, and
        // its header where one was found.
        entry["verdict"] = verdictJson(verdict, x10);
        if (rc != kOk) {
            Failure f = refusalOf(rc, verdict, x10);
            failedWith(f);
        } else {
            const uint64_t whole = haveHeader ? wholeDataSize(header) : LENGTH_UNKNOWN;
            const std::vector<std::string> notes = haveHeader ? readByRule(header) : std::vector<std::string>();
            if (json) {
                // Without a decoded header there is no figure from before the wrap, so
                // data_size_whole repeats the filter's own data size.
                entry["module"] = moduleJson(d, whole != LENGTH_UNKNOWN ? whole : d.dataSize);
                for (const std::string& n : notes) entry["notes"].push_back(n);
            } else {
                // headerText ends each of its lines itself, so the verdict's line follows it
                // directly, also when the header is empty.
                printf("%s: %s%s\n%s  %-18s %s%s\n", in.displayName().c_str(), kindNote.c_str(),
                       describeText(d, verdict, whole).c_str(), haveHeader ? headerText(header).c_str() : "",
                       "verdict", fault.c_str(), verdictText(verdict, x10).c_str());
                if (verdict.kind == VerdictKind::Truncated) printf("  %-18s %s\n", "load --partial", partialText(verdict).c_str());
                for (const std::string& n : notes) printf("  %-18s %s\n", "note", n.c_str());
            }
            // As a load would end: refused, cut short, or rows this host does not take.
            Failure f;
            if (verdict.kind != VerdictKind::Sound)
                f = Failure::of(FailureKind::File, Subject::Input, verdictText(verdict, x10), loadResultOf(verdict));
            // rowsFit is asked only for a sound file, and is handed `f` for its reason; otherwise
            // `f` was set just above. A file described in full can therefore still make the exit
            // status kExitFailed.
            if (verdict.kind != VerdictKind::Sound || !rowsFit(d, &f)) failedWith(f);
        }
        // Applies whatever rc was: a layout message fails the run even for a file that was
        // described.
        if (!layout.empty()) failed(in.displayName() + ": " + layout, layout);
        all.push_back(entry);
    }
    // With `replace`, bytes that are not UTF-8 in a file or window name become U+FFFD; the default
    // handler would throw and lose the whole array.
    if (json) printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return status;
}

}  // namespace host

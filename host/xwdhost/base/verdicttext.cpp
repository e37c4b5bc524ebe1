#include "verdicttext.h"

namespace host {

std::string withThousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

const char* verdictKindName(VerdictKind kind) {
    switch (kind) {
    case VerdictKind::Sound: return "sound";
    case VerdictKind::NotXwd: return "not_xwd";
    case VerdictKind::Malformed: return "malformed";
    case VerdictKind::Unsupported: return "unsupported";
    case VerdictKind::CapPassed: return "cap_passed";
    case VerdictKind::Truncated: return "truncated";
    }
    return "unknown";
}

const char* verdictKindName(const Verdict& v) {
    // Too short for a signature: no XWD file, as its text says.
    if (v.kind == VerdictKind::Truncated && v.stage == Stage::Signature) return "not_xwd";
    return verdictKindName(v.kind);
}

std::string groupedNumbers(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t end = text.find_first_not_of("0123456789", i);
        if (end == std::string::npos) end = text.size();
        if (end == i) {
            out += text[i++];
            continue;
        }
        const std::string run = text.substr(i, end - i);
        out += run.size() < 19 ? withThousands(std::stoull(run)) : run;
        i = end;
    }
    return out;
}

const char* regionName(Region region) {
    switch (region) {
    case Region::None: return nullptr;
    case Region::Header: return "header";
    case Region::WindowName: return "window_name";
    case Region::Colormap: return "colormap";
    case Region::PixelRows: return "pixel_rows";
    }
    return nullptr;
}

namespace {

std::string fieldAndValue(const Verdict& v) {
    return std::string(v.field != nullptr ? v.field : "the header") + " " + std::to_string(v.value);
}

// "a 1, b 2 and c 3": the fields a cap's figure is worked out from.
std::string fieldsAndValues(const Verdict& v) {
    std::string out;
    for (uint32_t i = 0; i < v.fieldCount; ++i) {
        if (i > 0) out += i + 1 == v.fieldCount ? " and " : ", ";
        out += std::string(v.fields[i]) + " " + std::to_string(v.fieldValues[i]);
    }
    return out;
}

std::string capText(const Verdict& v) {
    const std::string limit = " passes the module's limit of " + groupedNumbers(v.expected != nullptr ? v.expected : "");
    // A field's own value is shown as written; a figure worked out from
    // fields follows them.
    if (v.fieldCount == 1 && v.field != nullptr && std::string(v.fields[0]) == v.field)
        return fieldAndValue(v) + limit;
    std::string figure = std::string(v.field != nullptr ? v.field : "a size") + " " +
                         withThousands(static_cast<uint64_t>(v.value));
    return v.fieldCount == 0 ? figure + limit : fieldsAndValues(v) + ": " + figure + limit;
}

std::string ofBytes(const Verdict& v, const char* what) {
    return withThousands(v.present) + " of " + withThousands(v.needed) + " bytes" + what;
}

std::string truncatedText(const Verdict& v) {
    // Too short to carry a signature at all.
    if (v.stage == Stage::Signature) return "not an XWD file (" + std::to_string(v.present) + " bytes)";
    switch (v.region) {
    case Region::Header: return "truncated in the header: " + ofBytes(v, "");
    case Region::WindowName: return "truncated in the window name: " + ofBytes(v, "");
    case Region::Colormap: return "truncated in the colormap: " + ofBytes(v, "");
    case Region::PixelRows: break;
    case Region::None: return "truncated";
    }
    // A row of an XY layout takes that row of every plane: the row reached,
    // and the plane whose read of it fails.
    std::string where = "truncated at row " + std::to_string(v.row) + " of " + std::to_string(v.rows);
    if (v.planes > 1) where += ", in plane " + std::to_string(v.plane) + " of " + std::to_string(v.planes);
    return where + ": " + ofBytes(v, " of pixels");
}

}  // namespace

std::string verdictText(const Verdict& v, bool x10) {
    const std::string header = x10 ? "X10 header" : "header";
    const char* expected = v.expected != nullptr ? v.expected : "";
    switch (v.kind) {
    case VerdictKind::Sound: return "sound";
    case VerdictKind::NotXwd:
        // Bytes 0 to 7 that look like a header: the field that fails.
        if (v.field != nullptr) return fieldAndValue(v) + ": " + expected;
        return "not an XWD file";
    case VerdictKind::Malformed:
        // A count or size below zero needs no figure to be wrong.
        if (v.value < 0) return fieldAndValue(v) + " is negative (malformed " + header + ")";
        return fieldAndValue(v) + ": a writer puts " + expected + " here (malformed " + header + ")";
    case VerdictKind::Unsupported:
        return fieldAndValue(v) + ": this module reads " + expected + " (unsupported " +
               (x10 ? "X10 layout)" : "layout)");
    case VerdictKind::CapPassed: return capText(v);
    case VerdictKind::Truncated: return truncatedText(v);
    }
    return "unknown verdict";
}

}  // namespace host

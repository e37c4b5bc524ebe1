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
    case VerdictKind::NotXwd: return "not an XWD file";
    case VerdictKind::Malformed:
        // A count or size below zero needs no figure to be wrong.
        if (v.value < 0) return fieldAndValue(v) + " is negative (malformed " + header + ")";
        return fieldAndValue(v) + ": a writer puts " + expected + " here (malformed " + header + ")";
    case VerdictKind::Unsupported:
        return fieldAndValue(v) + ": this module reads " + expected + " (unsupported " +
               (x10 ? "X10 layout)" : "layout)");
    case VerdictKind::CapPassed:
        return fieldAndValue(v) + " passes the module's limit of " + expected;
    case VerdictKind::Truncated: return truncatedText(v);
    }
    return "unknown verdict";
}

}  // namespace host

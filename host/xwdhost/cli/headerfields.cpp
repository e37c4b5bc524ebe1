/*
 * Decodes the fixed header of an XWD file into a list of named values, and renders that list as
 * text, as JSON and as notes on values read by a rule. headerOf fills the list from raw bytes by
 * way of one offset table per variant; the functions after it look fields up by name, so a name in
 * a table is also a key that lookups and meanings depend on. The verdict's JSON stands apart from
 * the list: one overload lays out all keys as null or empty, and the other fills in those that
 * apply.
 */
#include "headerfields.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "include/xwdfilter.h"
#include "base/verdicttext.h"
#include "module/xwdload.h"
#include "xwd/layout.h"

namespace host {

namespace {

// `name` points at a string literal, so header fields can keep the pointer without owning it;
// `offset` counts bytes from the start of the header struct.
struct FieldAt {
    const char* name;
    size_t offset;
};

// The printed name is made from the member's own, so the two cannot differ: XWD_FIELD(X11Header,
// ncolors) gives {"ncolors", offsetof(X11Header, ncolors)}.
#define XWD_FIELD(type, name) {#name, offsetof(type, name)}
// The order here is the order in which text and JSON show the fields. headerOf reads four bytes at
// each offset, so only 32-bit members belong in this table.
constexpr FieldAt kX11Fields[] = {
    XWD_FIELD(X11Header, header_size), XWD_FIELD(X11Header, file_version),
    XWD_FIELD(X11Header, pixmap_format), XWD_FIELD(X11Header, pixmap_depth),
    XWD_FIELD(X11Header, pixmap_width), XWD_FIELD(X11Header, pixmap_height),
    XWD_FIELD(X11Header, xoffset), XWD_FIELD(X11Header, byte_order),
    XWD_FIELD(X11Header, bitmap_unit), XWD_FIELD(X11Header, bitmap_bit_order),
    XWD_FIELD(X11Header, bitmap_pad), XWD_FIELD(X11Header, bits_per_pixel),
    XWD_FIELD(X11Header, bytes_per_line), XWD_FIELD(X11Header, visual_class),
    XWD_FIELD(X11Header, red_mask), XWD_FIELD(X11Header, green_mask),
    XWD_FIELD(X11Header, blue_mask), XWD_FIELD(X11Header, bits_per_rgb),
    XWD_FIELD(X11Header, colormap_entries), XWD_FIELD(X11Header, ncolors),
    XWD_FIELD(X11Header, window_width), XWD_FIELD(X11Header, window_height),
    XWD_FIELD(X11Header, window_x), XWD_FIELD(X11Header, window_y),
    XWD_FIELD(X11Header, window_bdrwidth),
};
// The first seven are 32 bits wide, the window's six 16.
constexpr FieldAt kX10Fields[] = {
    XWD_FIELD(X10Header, header_size), XWD_FIELD(X10Header, file_version),
    XWD_FIELD(X10Header, display_type), XWD_FIELD(X10Header, display_planes),
    XWD_FIELD(X10Header, pixmap_format), XWD_FIELD(X10Header, pixmap_width),
    XWD_FIELD(X10Header, pixmap_height), XWD_FIELD(X10Header, window_width),
    XWD_FIELD(X10Header, window_height), XWD_FIELD(X10Header, window_x),
    XWD_FIELD(X10Header, window_y), XWD_FIELD(X10Header, window_bdrwidth),
    XWD_FIELD(X10Header, window_ncolors),
};
#undef XWD_FIELD
// The index at which headerOf changes from 32-bit to 16-bit reads. A wide field added to
// kX10Fields must stand before the window's fields and raise this count.
constexpr size_t kX10WideFields = 7;

// In this list and those below, a name's position is its value in the header: visual_class 4 is
// TrueColor.
const char* const kVisualClasses[] = {"StaticGray", "GrayScale", "StaticColor",
                                      "PseudoColor", "TrueColor", "DirectColor"};
const char* const kX11Formats[] = {"XYBitmap", "XYPixmap", "ZPixmap"};
const char* const kX10Formats[] = {"XYFormat", "ZFormat"};
const char* const kOrders[] = {"LSBFirst", "MSBFirst"};

template <size_t N>
const char* nameIn(const char* const (&names)[N], int64_t v) {
    // N is taken from the array itself, so a longer list needs no change here. A value past its
    // end has no name: visual_class 6 gives nullptr.
    return v >= 0 && v < static_cast<int64_t>(N) ? names[v] : nullptr;
}

const char* meaningOf(bool x10, const char* field, int64_t v) {
    if (!strcmp(field, "visual_class") || !strcmp(field, "display_type")) return nameIn(kVisualClasses, v);
    // The same number differs by variant: 1 is XYPixmap in an X11 header and ZFormat in an X10
    // one.
    if (!strcmp(field, "pixmap_format")) return x10 ? nameIn(kX10Formats, v) : nameIn(kX11Formats, v);
    if (!strcmp(field, "byte_order") || !strcmp(field, "bitmap_bit_order")) return nameIn(kOrders, v);
    return nullptr;
}

void addField(XwdHeader* h, const char* name, int64_t v) {
    // h->x10 must be set before this runs, because the meaning of pixmap_format depends on it.
    h->fields.push_back({name, v, meaningOf(h->x10, name, v), strstr(name, "_mask") != nullptr});
}

// A header text as it stands where it is printable ASCII, other bytes as \xNN.
std::string printable(const std::string& s) {
    std::string out;
    // Unsigned, so that byte 0xe9 comes out as \xe9 and not as a sign-extended int.
    for (unsigned char c : s) {
        // The quote and the backslash are escaped too, since headerText puts the name between
        // quotes: a quote inside it shows as \x22.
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

}  // namespace

size_t headerBytesWanted() { return X11_HEADER_BYTES + XWDF_MAX_WINDOW_NAME; }

bool headerOf(const uint8_t* first, size_t n, XwdHeader* out) {
    XwdVariant variant;
    FieldOrder order;
    // signatureOf is given no length, so the count has to be checked before the call.
    if (n < 8 || !signatureOf(first, &variant, &order)) return false;
    const bool x10 = variant == XwdVariant::X10;
    const uint32_t fixed = x10 ? X10_HEADER_BYTES : X11_HEADER_BYTES;
    // Until this test has passed nothing in *out is touched, so a false return leaves the caller's
    // header as it was.
    if (n < fixed) return false;
    out->x10 = x10;
    out->littleEndian = order == FieldOrder::LsbFirst;
    // Emptied first, so a header object used for an earlier file does not keep that file's fields.
    out->fields.clear();
    out->windowName.clear();
    if (x10) {
        X10Header h;
        memcpy(&h, first, sizeof h);
        // Swaps the local copy; the caller's bytes stay in file order. It must come before the
        // loop, which takes the fields as host integers.
        fieldsToHost(swapX10Header, &h, order);
        for (size_t i = 0; i < sizeof kX10Fields / sizeof kX10Fields[0]; ++i) {
            const uint8_t* at = reinterpret_cast<const uint8_t*>(&h) + kX10Fields[i].offset;
            if (i < kX10WideFields) {
                uint32_t v;
                memcpy(&v, at, 4);
                addField(out, kX10Fields[i].name, v);
            } else {
                // Signed, unlike the wide fields: a window_x of 0xfffb is shown as -5.
                int16_t v;
                memcpy(&v, at, 2);
                addField(out, kX10Fields[i].name, v);
            }
        }
        return true;
    }
    X11Header h;
    memcpy(&h, first, sizeof h);
    fieldsToHost(swapX11Header, &h, order);
    for (const FieldAt& f : kX11Fields) {
        uint32_t v;
        memcpy(&v, reinterpret_cast<const uint8_t*>(&h) + f.offset, 4);
        addField(out, f.name, v);
    }
    // The name runs from the fixed header to header_size, up to its NUL.
    const uint64_t end = h.header_size < n ? h.header_size : n;
    const char* name = reinterpret_cast<const char*>(first + fixed);
    out->windowName.assign(name, strnlen(name, static_cast<size_t>(end - fixed)));
    return true;
}

std::string headerText(const XwdHeader& h) {
    std::string text;
    if (h.littleEndian) text += "  (header fields stored least significant byte first)\n";
    char line[160];
    for (const XwdHeaderField& f : h.fields) {
        // Masks are tested first and padded to eight digits: 16711680 prints as 0x00ff0000.
        if (f.mask)
            snprintf(line, sizeof line, "  %-18s 0x%08llx\n", f.name, static_cast<unsigned long long>(f.value));
        else if (f.meaning != nullptr)
            snprintf(line, sizeof line, "  %-18s %lld (%s)\n", f.name, static_cast<long long>(f.value), f.meaning);
        else
            snprintf(line, sizeof line, "  %-18s %lld\n", f.name, static_cast<long long>(f.value));
        text += line;
    }
    // The eight spaces line the name up with the %-18s column: 11 + 8 equals 18 + 1.
    if (!h.x10) text += "  window_name        \"" + printable(h.windowName) + "\"\n";
    return text;
}

nlohmann::ordered_json headerJson(const XwdHeader& h) {
    nlohmann::ordered_json j;
    j["variant"] = h.x10 ? "X10" : "X11";
    j["field_byte_order"] = h.littleEndian ? "LSBFirst" : "MSBFirst";
    for (const XwdHeaderField& f : h.fields) j[f.name] = f.value;
    // Raw bytes, which need not be UTF-8; whoever dumps this JSON has to choose an error handler
    // that copes with that, as runInfo does.
    if (!h.x10) j["window_name"] = h.windowName;
    return j;
}

bool fieldValue(const XwdHeader& h, const char* name, int64_t* value) {
    // When no name matches, *value is left alone, so callers that preset 0 go on with 0.
    for (const XwdHeaderField& f : h.fields) {
        if (strcmp(f.name, name) != 0) continue;
        *value = f.value;
        return true;
    }
    return false;
}

uint64_t wholeDataSize(const XwdHeader& h) {
    int64_t height = 0, bpl = 0, width = 0, planes = 0;
    fieldValue(h, "pixmap_height", &height);
    if (!h.x10) {
        fieldValue(h, "bytes_per_line", &bpl);
        // Two 32-bit figures multiplied in 64 bits cannot overflow: 70000 by 70000 stays
        // 4,900,000,000, though that is more than 32 bits hold.
        return static_cast<uint64_t>(height) * static_cast<uint64_t>(bpl);
    }
    fieldValue(h, "pixmap_width", &width);
    fieldValue(h, "display_planes", &planes);
    // X10 has no bytes_per_line, so the row is worked out from its bits, rounded up to whole
    // 32-bit units: width 33 with 1 plane gives 64 / 32 * 4 = 8 bytes.
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * static_cast<uint64_t>(planes) + 31) / 32 * 4;
    return rowBytes * static_cast<uint64_t>(height);
}

std::vector<std::string> readByRule(const XwdHeader& h) {
    std::vector<std::string> notes;
    // A header stored least significant byte first is refused for these.
    if (h.x10 || h.littleEndian) return notes;
    int64_t byteOrder = 0, bitOrder = 0, visual = 0, depth = 0, ncolors = 0;
    fieldValue(h, "byte_order", &byteOrder);
    fieldValue(h, "bitmap_bit_order", &bitOrder);
    fieldValue(h, "visual_class", &visual);
    fieldValue(h, "pixmap_depth", &depth);
    fieldValue(h, "ncolors", &ncolors);
    // The two rules lean opposite ways: a 2 counts as LSBFirst in byte_order but as MSBFirst in
    // bitmap_bit_order. 0 and 1 get no note.
    if (byteOrder > 1) notes.push_back("byte_order " + std::to_string(byteOrder) + " is read as LSBFirst (any value but 1)");
    if (bitOrder > 1)
        notes.push_back("bitmap_bit_order " + std::to_string(bitOrder) + " is read as MSBFirst (any value but 0)");
    if (visual > 5) {
        const std::string v = "visual_class " + std::to_string(visual);
        // Depth decides before the colormap does. For visual_class 9, depth 24 gives the note on
        // masks, depth 8 with 256 colors the one on the colormap, and depth 8 with none the one on
        // the missing palette.
        if (depth > 8)
            notes.push_back(v + " is read by its masks, as DirectColor is (any value above 5)");
        else if (ncolors > 0)
            notes.push_back(v + " is read through its colormap, as PseudoColor is (any value above 5)");
        else
            notes.push_back(v + " gets no palette from the module (any value above 5)");
    }
    return notes;
}

nlohmann::ordered_json verdictJson(const char* kind, const std::string& text) {
    using json = nlohmann::ordered_json;
    json j;
    j["kind"] = kind;
    j["text"] = text;
    j["fields"] = json::array();
    // Setting the keys here also fixes their order, as ordered_json keeps a key's place when its
    // value is assigned later. A key added only to the other overload would make the two shapes
    // differ.
    for (const char* key : {"figure", "value", "expected", "region", "row", "rows", "plane", "planes", "present",
                            "needed", "pixel_bytes_in_file", "partial_rows"})
        j[key] = nullptr;
    return j;
}

nlohmann::ordered_json verdictJson(const Verdict& v, bool x10) {
    using json = nlohmann::ordered_json;
    // Verdicts that blame a header value, which alone get `value` and `expected`. NotXwd is one of
    // them only when it names a field.
    const bool fault = v.kind == VerdictKind::Malformed || v.kind == VerdictKind::Unsupported ||
                       v.kind == VerdictKind::CapPassed || (v.kind == VerdictKind::NotXwd && v.fieldCount > 0);
    // Too short for a signature: the bytes there are, and no more.
    const bool tooShort = v.kind == VerdictKind::Truncated && v.stage == Stage::Signature;
    const bool cut = v.kind == VerdictKind::Truncated && !tooShort;
    // Narrower than `cut`: a file that ends before its pixel rows keeps row, rows, plane and
    // planes null.
    const bool rows = cut && v.region == Region::PixelRows;
    json j = verdictJson(verdictKindName(v), verdictText(v, x10));
    for (uint32_t i = 0; i < v.fieldCount; ++i) j["fields"].push_back(v.fields[i]);
    // What a cap's figure is: a field, or a size worked out from the fields.
    j["figure"] = v.kind == VerdictKind::CapPassed && v.field != nullptr ? json(v.field) : json();
    j["value"] = fault ? json(v.value) : json();
    j["expected"] = fault && v.expected != nullptr ? json(v.expected) : json();
    j["region"] = cut && regionName(v.region) != nullptr ? json(regionName(v.region)) : json();
    j["row"] = rows ? json(v.row) : json();
    j["rows"] = rows ? json(v.rows) : json();
    j["plane"] = rows && v.planes > 1 ? json(v.plane) : json();
    j["planes"] = rows && v.planes > 1 ? json(v.planes) : json();
    j["present"] = cut || tooShort ? json(v.present) : json();
    j["needed"] = cut ? json(v.needed) : json();
    const uint64_t pixels = pixelBytesInFile(v);
    // LENGTH_UNKNOWN is a marker and not a size, so it is turned into null instead of being shown
    // as a number.
    j["pixel_bytes_in_file"] = pixels != LENGTH_UNKNOWN && !tooShort ? json(pixels) : json();
    // The rows load --partial keeps of a file cut short.
    j["partial_rows"] = cut ? json(rowsBeforeCut(v)) : json();
    return j;
}

}  // namespace host

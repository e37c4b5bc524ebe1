/*
 * Reads the header of an X11 or X10 window dump into a list of named values, and tests whether a
 * file is at least a given length. readXwdHeader takes eight bytes to settle the variant and byte
 * order, then the rest of the fixed part, then for X11 the window name, each read going on where
 * the last one stopped. The name tables follow the file's layout, and a field's name in turn
 * decides its symbolic meaning and whether it is a mask. CoreFile closes the handle on every
 * return.
 */
#include "xwdheader.h"

#include <string.h>

#include "../../include/xwdfilter.h"
#include "vxcore.h"

namespace host {

namespace {

// 25 words of 4 bytes; the X10 header below has 7 words and 6 half-words, 28 + 12 = 40.
constexpr uint32_t kX11Fixed = 100;
constexpr uint32_t kX10Fixed = 40;
// A longer name is shown cut here.
constexpr uint32_t kMaxWindowName = 4096;

uint32_t load32(const uint8_t* p, bool little) {
    return little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                  : uint32_t{p[3]} | uint32_t{p[2]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[0]} << 24;
}
int16_t load16(const uint8_t* p, bool little) {
    // Signed, so a window partly off the screen keeps its negative position: FF FE read big-endian
    // is -2.
    return static_cast<int16_t>(little ? p[0] | p[1] << 8 : p[1] | p[0] << 8);
}

// Entry i names the word at byte 4 * i, so the order must not change. Other code finds fields by
// these strings, and takes the first to be header_size.
const char* const kX11Names[] = {
    "header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width",
    "pixmap_height", "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order",
    "bitmap_pad", "bits_per_pixel", "bytes_per_line", "visual_class", "red_mask",
    "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors",
    "window_width", "window_height", "window_x", "window_y", "window_bdrwidth",
};
const char* const kX10Names32[] = {
    "header_size", "file_version", "display_type", "display_planes", "pixmap_format",
    "pixmap_width", "pixmap_height",
};
const char* const kX10Names16[] = {
    "window_width", "window_height", "window_x", "window_y", "window_bdrwidth", "window_ncolors",
};

const char* const kVisualClasses[] = {"StaticGray", "GrayScale", "StaticColor",
                                      "PseudoColor", "TrueColor", "DirectColor"};
const char* const kX11Formats[] = {"XYBitmap", "XYPixmap", "ZPixmap"};
const char* const kX10Formats[] = {"XYFormat", "ZFormat"};
const char* const kOrders[] = {"LSBFirst", "MSBFirst"};

// N comes from the array itself, so a value beyond the table gives null and not a read past its
// end.
template <size_t N>
const char* nameIn(const char* const (&names)[N], int64_t v) {
    return v >= 0 && v < static_cast<int64_t>(N) ? names[v] : nullptr;
}

const char* meaningOf(bool x10, const char* field, int64_t v) {
    if (!strcmp(field, "visual_class") || !strcmp(field, "display_type")) return nameIn(kVisualClasses, v);
    // The same number differs by variant: 1 is XYPixmap in X11 but ZFormat in X10.
    if (!strcmp(field, "pixmap_format")) return x10 ? nameIn(kX10Formats, v) : nameIn(kX11Formats, v);
    if (!strcmp(field, "byte_order") || !strcmp(field, "bitmap_bit_order")) return nameIn(kOrders, v);
    return nullptr;
}

bool isMask(const char* field) { return strstr(field, "_mask") != nullptr; }

// Which variant the first eight bytes name, read in one byte order.
int variantOf(const uint8_t* first8, bool little) {
    const uint32_t size = load32(first8, little), version = load32(first8 + 4, little);
    // Version 7 read in the wrong order is 0x07000000, so one file cannot match both ways. The
    // size test also keeps the name length computed later from going below zero.
    if (version == 7 && size >= kX11Fixed) return 11;
    if (version == 6 && size >= kX10Fixed) return 10;
    return 0;
}

struct CoreFile {
    int32_t handle;
    explicit CoreFile(const std::string& name) : handle(coreOpen(name.c_str(), XWDF_OPEN_LOAD_FLAGS, XWDF_OPEN_LOAD_PERM)) {}
    ~CoreFile() {
        if (handle >= 0) coreClose(handle);
    }
    int32_t read(void* buf, int32_t n) const { return coreRead(handle, buf, n); }
};

}  // namespace

bool readXwdHeader(const std::string& coreName, XwdHeader* header, std::string* why) {
    CoreFile file(coreName);
    if (file.handle < 0) {
        *why = "cannot open file";
        return false;
    }
    uint8_t fixed[kX11Fixed];
    int32_t got = file.read(fixed, 8);
    // infoFailure compares the first 15 characters of this reason to tell a foreign file from a
    // truncated one, so its opening words must stay.
    if (got < 8) {
        *why = "not an XWD file (" + std::to_string(got < 0 ? 0 : got) + " bytes)";
        return false;
    }
    // Written big-endian; old little-endian writers stored it the other way.
    int variant = variantOf(fixed, false);
    bool little = false;
    if (variant == 0) {
        variant = variantOf(fixed, true);
        little = variant != 0;
    }
    if (variant == 0) {
        *why = "not an XWD file";
        return false;
    }
    const uint32_t fixedSize = variant == 11 ? kX11Fixed : kX10Fixed;
    // 92 more bytes for X11, 32 for X10; the array has room for the larger.
    got = file.read(fixed + 8, static_cast<int32_t>(fixedSize - 8));
    if (got < static_cast<int32_t>(fixedSize - 8)) {
        *why = "truncated in the header";
        return false;
    }
    // The caller's header is first touched here, so the failures above leave it as it was.
    header->x10 = variant == 10;
    header->littleEndian = little;
    header->fields.clear();
    header->windowName.clear();
    if (variant == 11) {
        for (uint32_t i = 0; i < 25; ++i) {
            const char* name = kX11Names[i];
            int64_t v = load32(fixed + 4 * i, little);
            header->fields.push_back({name, v, meaningOf(false, name, v), isMask(name)});
        }
        const uint32_t size = load32(fixed, little);
        uint32_t nameBytes = size - kX11Fixed;
        // The size comes from the file and may claim up to 4 GiB; the cap bounds the allocation.
        if (nameBytes > kMaxWindowName) nameBytes = kMaxWindowName;
        std::string name(nameBytes, '\0');
        // A short read is no failure: the name keeps what arrived, and fileReaches can tell later
        // where the file ends.
        got = nameBytes > 0 ? file.read(&name[0], static_cast<int32_t>(nameBytes)) : 0;
        name.resize(got > 0 ? static_cast<size_t>(got) : 0);
        header->windowName = name.substr(0, name.find('\0'));
        // Byte 76 is ncolors, at 12 bytes an entry. The full header size counts, even if the name
        // was cut: 108 with 256 colours gives 108 + 3072 = 3180.
        header->colormapEnd = size + uint64_t{12} * load32(fixed + 76, little);
    } else {
        for (uint32_t i = 0; i < 7; ++i) {
            const char* name = kX10Names32[i];
            int64_t v = load32(fixed + 4 * i, little);
            header->fields.push_back({name, v, meaningOf(true, name, v), false});
        }
        for (uint32_t i = 0; i < 6; ++i) {
            const char* name = kX10Names16[i];
            int64_t v = load16(fixed + 28 + 2 * i, little);
            header->fields.push_back({name, v, nullptr, false});
        }
        const int16_t colors = load16(fixed + 38, little);
        // X10 entries take 8 bytes, and a negative count is taken as no colours: 16 colours end at
        // 40 + 128 = 168.
        header->colormapEnd = load32(fixed, little) + uint64_t{8} * (colors > 0 ? colors : 0);
    }
    return true;
}

bool fileReaches(const std::string& coreName, uint64_t offset) {
    if (offset == 0) return true;
    if (offset > 0x7fffffff) return false;  // past what the core seeks to
    CoreFile file(coreName);
    uint8_t byte;
    // Reads the last byte before the offset, since a seek past the end may succeed by itself: for
    // 100 it needs byte 99.
    return file.handle >= 0 && coreSeek(file.handle, static_cast<int32_t>(offset - 1), 0) >= 0 &&
           file.read(&byte, 1) == 1;
}

}  // namespace host

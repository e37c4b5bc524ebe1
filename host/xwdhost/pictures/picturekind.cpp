#include "picturekind.h"

#include <string.h>

namespace host {

namespace {

struct Magic {
    const char* kind;
    const char* bytes;
    size_t size;
};

// Fixed signatures. None starts as an XWD header can: its first bytes are
// header_size, far below 2^24 stored big-endian and below 2^17 stored
// little-endian, so byte 2 (big-endian: byte 0 as well) is 0 or 1.
constexpr Magic kMagic[] = {
    {"PNG", "\x89PNG\r\n\x1a\n", 8},
    {"JPEG", "\xff\xd8\xff", 3},
    {"GIF", "GIF87a", 6},
    {"GIF", "GIF89a", 6},
    {"PSD", "8BPS", 4},
    {"HDR", "#?RADIANCE\n", 11},
    {"HDR", "#?RGBE\n", 7},
    {"PIC", "\x53\x80\xf6\x34", 4},
};

uint32_t le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "BM" and a DIB header of one of the sizes writers use.
bool isBmp(const uint8_t* h, size_t n) {
    if (n < 18 || h[0] != 'B' || h[1] != 'M') return false;
    const uint32_t dib = le32(h + 14);
    return dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 ||
           dib == 124;
}

// TGA has no signature: its fixed header must hold together as the image
// reader requires (colour-map type, image type, sizes, pixel depth).
bool isTga(const uint8_t* h, size_t n) {
    if (n < 18) return false;
    const uint32_t mapType = h[1], imageType = h[2], bits = h[16];
    if (mapType == 1) {
        if (imageType != 1 && imageType != 9) return false;
        const uint32_t entryBits = h[7];
        if (entryBits != 8 && entryBits != 15 && entryBits != 16 && entryBits != 24 &&
            entryBits != 32)
            return false;
        if (bits != 8 && bits != 16) return false;
    } else if (mapType == 0) {
        if (imageType != 2 && imageType != 3 && imageType != 10 && imageType != 11) return false;
    } else {
        return false;
    }
    if (le16(h + 12) < 1 || le16(h + 14) < 1) return false;
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

const char* const kNetpbm[] = {"PBM", "PGM", "PPM", "PBM", "PGM", "PPM", "PAM"};

}  // namespace

const char* pictureKind(const uint8_t* head, size_t n) {
    for (const Magic& m : kMagic)
        if (n >= m.size && memcmp(head, m.bytes, m.size) == 0) return m.kind;
    if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && isSpace(head[2]))
        return kNetpbm[head[1] - '1'];
    if (isBmp(head, n)) return "BMP";
    if (isTga(head, n)) return "TGA";
    return nullptr;
}

std::string notXwdLine(const std::string& name, const char* kind) {
    return name + ": " + kind + " picture, not an XWD file";
}

}  // namespace host

// The image library's implementation, compiled once. Only decoding is used,
// and only of the kinds kinds.def gives it (the checks below hold the two
// together).
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_TGA
#define STBI_ONLY_HDR
#define STBI_ONLY_PSD
#define STBI_ONLY_PIC

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb_image.h>

namespace {

// The decoders switched on above, as names that can be compared at compile time. PNM is tested too
// although it is not defined above, so switching it on would show up in the checks.
constexpr const char* kStbOnly[] = {
#if defined(STBI_ONLY_PNG)
    "PNG",
#endif
#if defined(STBI_ONLY_BMP)
    "BMP",
#endif
#if defined(STBI_ONLY_JPEG)
    "JPEG",
#endif
#if defined(STBI_ONLY_GIF)
    "GIF",
#endif
#if defined(STBI_ONLY_TGA)
    "TGA",
#endif
#if defined(STBI_ONLY_HDR)
    "HDR",
#endif
#if defined(STBI_ONLY_PSD)
    "PSD",
#endif
#if defined(STBI_ONLY_PIC)
    "PIC",
#endif
#if defined(STBI_ONLY_PNM)
    "PNM",
#endif
};

// Recursive and constexpr so that static_assert can call it; strcmp is not usable there.
constexpr bool same(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || same(a + 1, b + 1));
}

constexpr int stbReads(const char* name) {
    for (const char* k : kStbOnly)
        if (same(k, name)) return 1;
    return 0;
}

// The first pass over kinds.def adds up its `stb` values, while the writing kinds expand to
// nothing. The total catches a switch that has no row in the list.
constexpr int kStbKinds = 0
#define XWD_WRITES(type, kind)
#define XWD_READS(name, stb) +stb
#include "base/kinds.def"
#undef XWD_READS
    ;
static_assert(kStbKinds == sizeof kStbOnly / sizeof kStbOnly[0],
              "the image library reads a kind that kinds.def does not list");

// The second pass checks name by name, which catches lists that agree in number but not in
// content.
#define XWD_READS(name, stb) \
    static_assert(stbReads(#name) == stb, #name ": kinds.def and the STBI_ONLY_ switches disagree");
#include "base/kinds.def"
#undef XWD_READS
#undef XWD_WRITES

}  // namespace

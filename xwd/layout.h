// In-memory forms of the XWD headers and colour entries, with exactly the file
// layouts. Fields hold file (big-endian) order from the read until the swap,
// and host order after it.
#pragma once

#include <stdint.h>

struct X11Header {
    uint32_t header_size;
    uint32_t file_version;
    uint32_t pixmap_format;
    uint32_t pixmap_depth;
    uint32_t pixmap_width;
    uint32_t pixmap_height;
    uint32_t xoffset;
    uint32_t byte_order;
    uint32_t bitmap_unit;
    uint32_t bitmap_bit_order;
    uint32_t bitmap_pad;
    uint32_t bits_per_pixel;
    uint32_t bytes_per_line;
    uint32_t visual_class;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
    uint32_t bits_per_rgb;
    uint32_t colormap_entries;
    uint32_t ncolors;
    uint32_t window_width;
    uint32_t window_height;
    uint32_t window_x;
    uint32_t window_y;
    uint32_t window_bdrwidth;
};

struct X10Header {
    uint32_t header_size;
    uint32_t file_version;
    uint32_t display_type;
    uint32_t display_planes;
    uint32_t pixmap_format;
    uint32_t pixmap_width;
    uint32_t pixmap_height;
    int16_t window_width;
    int16_t window_height;
    int16_t window_x;
    int16_t window_y;
    int16_t window_bdrwidth;
    int16_t window_ncolors;
};

struct X11Color {
    uint32_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
    uint8_t flags;
    uint8_t pad;
};

struct X10Color {
    uint16_t pixel;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

static_assert(sizeof(X11Header) == 100, "X11 fixed header is 100 bytes");
static_assert(sizeof(X10Header) == 40, "X10 header is 40 bytes");
static_assert(sizeof(X11Color) == 12, "X11 colour entry is 12 bytes");
static_assert(sizeof(X10Color) == 8, "X10 colour entry is 8 bytes");

constexpr uint32_t X11_HEADER_BYTES = 100;
constexpr uint32_t X10_HEADER_BYTES = 40;
constexpr uint32_t X11_COLOR_BYTES = 12;
constexpr uint32_t X10_COLOR_BYTES = 8;
constexpr uint32_t X11_FILE_VERSION = 7;
constexpr uint32_t X10_FILE_VERSION = 6;

enum : uint32_t { XY_BITMAP = 0, XY_PIXMAP = 1, Z_PIXMAP = 2 };      // X11 pixmap_format
enum : uint32_t { X10_XY_FORMAT = 0, X10_Z_FORMAT = 1 };             // X10 pixmap_format
enum : uint32_t { LSB_FIRST = 0, MSB_FIRST = 1 };                    // byte and bit order
enum : uint32_t {
    STATIC_GRAY = 0, GRAY_SCALE = 1, STATIC_COLOR = 2,
    PSEUDO_COLOR = 3, TRUE_COLOR = 4, DIRECT_COLOR = 5,
};

// Byte order of the multi-byte fields of a file's header and colour entries.
// The format has them most significant byte first; some old writers stored
// them as their little-endian machine held them. Pixel data has its own order.
enum class FieldOrder : uint8_t { MsbFirst, LsbFirst };

// In-place conversions between file and host order; each is its own inverse
// and always returns RESULT_OK.
int32_t swapX11Header(void* block);
int32_t swapX10Header(void* block);
int32_t swapX11Color(void* entry);
int32_t swapX10Color(void* entry);

// Brings a block just read in `order` into host order with `swap`. The host
// is least significant byte first, so LsbFirst blocks stay as read.
int32_t fieldsToHost(int32_t (*swap)(void*), void* block, FieldOrder order);

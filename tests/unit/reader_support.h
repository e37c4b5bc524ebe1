// Fixtures for the reader tests: XWD files built from named header fields,
// colour entries, and a load through fltLoad over the test core that keeps
// every row and the log position of every RowSink call.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "filter/load.h"
#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"
#include "tests/unit/hostrec.h"

namespace readertest {

// An X11 header, in host order; x11File writes it most significant byte first.
// The defaults make an 8-bit ZPixmap of 4 x 1 pixels with no colormap.
struct X11Fields {
    uint32_t header_size = 100;     // no window name
    uint32_t file_version = 7;
    uint32_t pixmap_format = 2;     // ZPixmap
    uint32_t pixmap_depth = 8;
    uint32_t pixmap_width = 4;
    uint32_t pixmap_height = 1;
    uint32_t xoffset = 0;
    uint32_t byte_order = 0;        // LSBFirst
    uint32_t bitmap_unit = 8;
    uint32_t bitmap_bit_order = 1;  // MSBFirst
    uint32_t bitmap_pad = 8;
    uint32_t bits_per_pixel = 8;
    uint32_t bytes_per_line = 4;
    uint32_t visual_class = 3;      // PseudoColor
    uint32_t red_mask = 0;
    uint32_t green_mask = 0;
    uint32_t blue_mask = 0;
    uint32_t bits_per_rgb = 8;
    uint32_t colormap_entries = 256;
    uint32_t ncolors = 0;           // colour entries after the header
    uint32_t window_width = 4;
    uint32_t window_height = 1;
    uint32_t window_x = 0;
    uint32_t window_y = 0;
    uint32_t window_bdrwidth = 0;
};

// An X10 header in host order; the defaults make a 1-plane ZFormat image of
// 8 x 1 pixels on a gray display, no colormap.
struct X10Fields {
    uint32_t header_size = 40;
    uint32_t file_version = 6;
    uint32_t display_type = 0;      // StaticGray
    uint32_t display_planes = 1;
    uint32_t pixmap_format = 1;     // ZFormat
    uint32_t pixmap_width = 8;
    uint32_t pixmap_height = 1;
    int16_t window_width = 8;
    int16_t window_height = 1;
    int16_t window_x = 0;
    int16_t window_y = 0;
    int16_t window_bdrwidth = 0;
    int16_t window_ncolors = 0;     // colour entries after the header
};

struct Rgb16 {
    uint16_t red, green, blue;
};

// The header (padded with a window name up to header_size, when that is
// small enough to build), the colour entries and the pixel data.
inline std::vector<uint8_t> x11File(const X11Fields& f, const std::vector<Rgb16>& colors,
                                    const std::vector<uint8_t>& data) {
    const uint32_t v[25] = {f.header_size,      f.file_version,   f.pixmap_format,
                            f.pixmap_depth,     f.pixmap_width,   f.pixmap_height,
                            f.xoffset,          f.byte_order,     f.bitmap_unit,
                            f.bitmap_bit_order, f.bitmap_pad,     f.bits_per_pixel,
                            f.bytes_per_line,   f.visual_class,   f.red_mask,
                            f.green_mask,       f.blue_mask,      f.bits_per_rgb,
                            f.colormap_entries, f.ncolors,        f.window_width,
                            f.window_height,    f.window_x,       f.window_y,
                            f.window_bdrwidth};
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < 25; ++i) hostrec::putBE32(out, 4 * i, v[i]);
    if (f.header_size > 100 && f.header_size < 4096) {
        std::string name = "w";
        out.insert(out.end(), name.begin(), name.end());
        out.resize(f.header_size, 0);
    }
    for (size_t i = 0; i < colors.size(); ++i) {
        size_t at = out.size();
        hostrec::putBE32(out, at, static_cast<uint32_t>(i));  // pixel
        hostrec::putBE16(out, at + 4, colors[i].red);
        hostrec::putBE16(out, at + 6, colors[i].green);
        hostrec::putBE16(out, at + 8, colors[i].blue);
        out.push_back(7);  // flags: red, green, blue
        out.push_back(0);  // pad
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline std::vector<uint8_t> x10File(const X10Fields& f, const std::vector<Rgb16>& colors,
                                    const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    const uint32_t w[7] = {f.header_size,    f.file_version,  f.display_type, f.display_planes,
                           f.pixmap_format,  f.pixmap_width,  f.pixmap_height};
    for (uint32_t i = 0; i < 7; ++i) hostrec::putBE32(out, 4 * i, w[i]);
    const int16_t s[6] = {f.window_width, f.window_height,   f.window_x,
                          f.window_y,     f.window_bdrwidth, f.window_ncolors};
    for (uint32_t i = 0; i < 6; ++i) hostrec::putBE16(out, 28 + 2 * i, static_cast<uint16_t>(s[i]));
    if (f.header_size > 40 && f.header_size < 4096) out.resize(f.header_size, 0);
    for (size_t i = 0; i < colors.size(); ++i) {
        size_t at = out.size();
        hostrec::putBE16(out, at, static_cast<uint16_t>(i));
        hostrec::putBE16(out, at + 2, colors[i].red);
        hostrec::putBE16(out, at + 4, colors[i].green);
        hostrec::putBE16(out, at + 6, colors[i].blue);
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// One delivered row with what the host could see of it.
struct SinkRow {
    int32_t flags, index, count;
    uint32_t userData, sinkArg;
    const void* bitmap;
    size_t logSize;  // core calls made before this RowSink call
    std::vector<uint8_t> bytes;
};

// A load of `bytes` through fltLoad, keeping `keepBytes` of every row.
struct Load {
    hostrec::LoadRequest req;
    hostrec::HostBitmap bitmap;
    std::vector<SinkRow> rows;
    uint32_t keepBytes = 0;
    int32_t stopAtIndex = -1;
    int32_t stopResult = 1;
    int32_t result = 0;

    static constexpr uint32_t SINK_ARG = 0x5EA1ED00u;
    static constexpr uint32_t PRESET_PALETTE = 0xDEAD0001u;

    Load() {
        bitmap.setPalette(PRESET_PALETTE);
        req.setFileName("in.xwd");
        req.setBitmap(&bitmap);
        req.setRowSink(&Load::sink);
        req.setUserData(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
        req.setSinkArg(SINK_ARG);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    int32_t run(const std::vector<uint8_t>& bytes) {
        testcore::addFile("in.xwd", bytes);
        result = hostrec::checkedLoad(req, bitmap);
        return result;
    }
    // The same load through the routines of one instruction set.
    int32_t runWith(const std::vector<uint8_t>& bytes, Isa isa) {
        testcore::addFile("in.xwd", bytes);
        result = hostrec::checkedLoadWithIsa(req, bitmap, isa);
        return result;
    }
    uint32_t palette() const { return bitmap.palette(); }

    static int32_t HOST_CALL sink(uint32_t userData, void* bmp, const uint8_t* row, int32_t flags,
                                 int32_t index, int32_t count, uint32_t sinkArg) {
        Load* self = reinterpret_cast<Load*>(static_cast<uintptr_t>(userData));
        SinkRow r{flags, index, count, userData, sinkArg, bmp, testcore::log().size(), {}};
        r.bytes.assign(row, row + self->keepBytes);
        self->rows.push_back(std::move(r));
        return index == self->stopAtIndex ? self->stopResult : 1;
    }
};

// Nothing of the load is left: no block, no handle, no stray free or close.
inline bool clean() {
    return testcore::liveBlocks() == 0 && testcore::openHandles() == 0 &&
           testcore::badFrees() == 0 && testcore::badCloses() == 0;
}

// Number of core calls of `op` in the log from position `from` on.
inline size_t countFrom(testcore::Op op, size_t from) {
    size_t n = 0;
    const std::vector<testcore::Call>& log = testcore::log();
    for (size_t i = from; i < log.size(); ++i) n += log[i].op == op;
    return n;
}

// Position in the log just after fltLoad's own header read, where the
// reader's work begins: open, seek, two signature reads, header block,
// seek, header read.
inline size_t readerStart() { return 7; }

}  // namespace readertest

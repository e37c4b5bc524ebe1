// Host records for unit tests, laid out here from the host's own offsets (not
// from filter/records.h, so a slip on either side shows), plus a collecting
// RowSink and a scripted save host.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "filter/xwdfilter.h"

namespace hostrec {

// A zero-filled host record of N bytes with little-endian field access.
template <uint32_t N>
struct Record {
    alignas(16) uint8_t bytes[N] = {};

    void* ptr() { return bytes; }
    const void* ptr() const { return bytes; }
    void fill(uint8_t v) { memset(bytes, v, N); }
    uint32_t u32(uint32_t off) const {
        uint32_t v;
        memcpy(&v, bytes + off, 4);
        return v;
    }
    int32_t i32(uint32_t off) const { return static_cast<int32_t>(u32(off)); }
    void set32(uint32_t off, uint32_t v) { memcpy(bytes + off, &v, 4); }
    void setPtr(uint32_t off, const void* p) {
        uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
        set32(off, v);
    }
    template <typename F>
    void setFn(uint32_t off, F fn) {
        static_assert(sizeof(F) == 4, "32-bit function pointer");
        memcpy(bytes + off, &fn, 4);
    }
};

struct ImageInfo : Record<0x100> {
    int32_t format() const { return i32(0x00); }
    uint32_t width() const { return u32(0x14); }
    uint32_t height() const { return u32(0x18); }
    uint32_t bitsPerPixel() const { return u32(0x1C); }
    uint32_t dataSize() const { return u32(0x24); }
    const char* compression() const { return reinterpret_cast<const char*>(bytes + 0x28); }
    uint32_t zeroWord() const { return u32(0x3C); }
    uint32_t oneWord() const { return u32(0x40); }
};

struct InfoRequest : Record<0x40> {
    void setFile(int32_t h) { set32(0x04, static_cast<uint32_t>(h)); }
    void setInfo(ImageInfo* info) { setPtr(0x08, info->ptr()); }
};

struct HostBitmap : Record<0x100> {
    void setHeight(int32_t v) { set32(0x0C, static_cast<uint32_t>(v)); }
    void setBitsPerPixel(int32_t v) { set32(0x10, static_cast<uint32_t>(v)); }
    void setPalette(uint32_t v) { set32(0x28, v); }
    void setOrientation(int32_t v) { set32(0x2C, static_cast<uint32_t>(v)); }
    uint32_t palette() const { return u32(0x28); }
};

typedef int32_t(XWD_CALL* RowSinkFn)(uint32_t userData, void* bitmap, const uint8_t* row,
                                     int32_t flags, int32_t index, int32_t count,
                                     uint32_t sinkArg);
typedef int32_t(XWD_CALL* PrepareSaveFn)(void* bitmap, void** convSlot, int32_t depth,
                                         void* flags, void** rowSlot, int32_t one,
                                         uint32_t convArg1, uint32_t convArg2,
                                         void** colorSlot);
typedef int32_t(XWD_CALL* ReleaseSaveFn)(void* bitmap, void** convSlot, void* flags,
                                         void** rowSlot, void** colorSlot);
typedef int32_t(XWD_CALL* FetchRowFn)(void* bitmap, const void* conv, void* rowBuffer,
                                      int32_t index, int32_t one, int32_t flags,
                                      uint32_t convArg1, uint32_t convArg2,
                                      const void* colorTable);

struct LoadRequest : Record<0x100> {
    void setFileName(const char* name) { setPtr(0x00, name); }
    void setBitmap(HostBitmap* b) { setPtr(0x04, b->ptr()); }
    void setRowSink(RowSinkFn fn) { setFn(0x08, fn); }
    void setSinkArg(uint32_t v) { set32(0x0C, v); }
    void setUserData(uint32_t v) { set32(0x58, v); }
};

struct ConversionInfo : Record<0x40> {
    void setWidth(int32_t v) { set32(0x08, static_cast<uint32_t>(v)); }
    void setHeight(int32_t v) { set32(0x0C, static_cast<uint32_t>(v)); }
    void setRowBytes(int32_t v) { set32(0x14, static_cast<uint32_t>(v)); }
};

// RGBQUAD i at 8 + 4 i: blue, green, red, unused.
struct ColorTable : Record<8 + 4 * 256> {
    void setEntry(uint32_t i, uint8_t r, uint8_t g, uint8_t b) {
        bytes[8 + 4 * i] = b;
        bytes[8 + 4 * i + 1] = g;
        bytes[8 + 4 * i + 2] = r;
    }
};

// Callbacks sit at odd offsets: 0x58F, 0x593, 0x597.
struct SaveRequest : Record<0x600> {
    void setFileName(const char* name) { setPtr(0x00, name); }
    void setBitmap(HostBitmap* b) { setPtr(0x04, b->ptr()); }
    void setBitsPerPixel(int32_t v) { set32(0x08, static_cast<uint32_t>(v)); }
    void setFormat(int32_t v) { set32(0x0C, static_cast<uint32_t>(v)); }
    void setFlags(uint32_t v) { set32(0x10, v); }
    void setConvArgs(uint32_t a1, uint32_t a2) {
        set32(0x14, a1);
        set32(0x18, a2);
    }
    void setPrepareSave(PrepareSaveFn fn) { setFn(0x58F, fn); }
    void setReleaseSave(ReleaseSaveFn fn) { setFn(0x593, fn); }
    void setFetchRow(FetchRowFn fn) { setFn(0x597, fn); }
    uint32_t flags() const { return u32(0x10); }
    void* flagsAddress() { return bytes + 0x10; }
};

// A RowSink that keeps what it was given. Attach it to a request; it finds
// itself again through LoadRequest.userData.
struct RowCollector {
    struct Row {
        int32_t flags, index, count;
        uint32_t userData, sinkArg;
        const void* bitmap;
        uint32_t paletteAtCall;      // HostBitmap.palette when the row arrived
        std::vector<uint8_t> bytes;  // the first `keepBytes` bytes of the row
    };
    uint32_t keepBytes = 0;
    int32_t stopAtIndex = -1;  // return stopResult on this row index
    int32_t stopResult = 1;
    std::vector<Row> rows;

    void attach(LoadRequest& req, uint32_t sinkArg = 0x51A6A126u) {
        req.setRowSink(&RowCollector::sink);
        req.setUserData(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
        req.setSinkArg(sinkArg);
    }

    static int32_t XWD_CALL sink(uint32_t userData, void* bitmap, const uint8_t* row,
                                 int32_t flags, int32_t index, int32_t count, uint32_t sinkArg) {
        RowCollector* self = reinterpret_cast<RowCollector*>(static_cast<uintptr_t>(userData));
        Row r{flags, index, count, userData, sinkArg, bitmap, 0, {}};
        memcpy(&r.paletteAtCall, static_cast<const uint8_t*>(bitmap) + 0x28, 4);
        r.bytes.assign(row, row + self->keepBytes);
        self->rows.push_back(std::move(r));
        return index == self->stopAtIndex ? self->stopResult : 1;
    }
};

// A scripted host for fltSave: PrepareSave fills the slots with its own
// ConversionInfo, row buffer and ColorTable; FetchRow copies `source[index]`
// into the row buffer; every call is recorded. One instance at a time.
struct SaveHost {
    SaveRequest req;
    HostBitmap bitmap;
    ConversionInfo conv;
    ColorTable colors;
    std::vector<uint8_t> rowBuffer;
    std::vector<std::vector<uint8_t>> source;  // rows by bitmap index

    int32_t prepareResult = 1;
    int32_t fetchStopAtIndex = -1;
    int32_t fetchStopResult = 1;

    struct PrepareCall {
        void* bitmap;
        void** convSlot;
        int32_t depth;
        void* flags;
        void** rowSlot;
        int32_t one;
        uint32_t convArg1, convArg2;
        void** colorSlot;
        uint32_t flagsValue;
    };
    struct ReleaseCall {
        void* bitmap;
        void** convSlot;
        void* flags;
        void** rowSlot;
        void** colorSlot;
    };
    struct FetchCall {
        void* bitmap;
        const void* conv;
        void* rowBuffer;
        int32_t index, one, flags;
        uint32_t convArg1, convArg2;
        const void* colorTable;
    };
    std::vector<PrepareCall> prepares;
    std::vector<ReleaseCall> releases;
    std::vector<FetchCall> fetches;
    std::string events;  // 'P', 'F', 'R' in call order

    explicit SaveHost(const char* fileName = "out.xwd") {
        current() = this;
        req.setFileName(fileName);
        req.setBitmap(&bitmap);
        req.setPrepareSave(&SaveHost::prepare);
        req.setReleaseSave(&SaveHost::release);
        req.setFetchRow(&SaveHost::fetch);
        bitmap.setBitsPerPixel(8);
    }
    ~SaveHost() {
        if (current() == this) current() = nullptr;
    }
    SaveHost(const SaveHost&) = delete;
    SaveHost& operator=(const SaveHost&) = delete;

    // Rows of `rowBytes` bytes, `height` of them, in the host bitmap and the
    // converted image alike.
    void setImage(int32_t width, int32_t height, int32_t rowBytes) {
        conv.setWidth(width);
        conv.setHeight(height);
        conv.setRowBytes(rowBytes);
        bitmap.setHeight(height);
        rowBuffer.assign(static_cast<size_t>(rowBytes), 0);
        source.assign(static_cast<size_t>(height), std::vector<uint8_t>(rowBytes, 0));
    }

    static SaveHost*& current() {
        static SaveHost* p = nullptr;
        return p;
    }

    static int32_t XWD_CALL prepare(void* bitmap, void** convSlot, int32_t depth, void* flags,
                                    void** rowSlot, int32_t one, uint32_t a1, uint32_t a2,
                                    void** colorSlot) {
        SaveHost* h = current();
        uint32_t fv;
        memcpy(&fv, flags, 4);
        h->prepares.push_back({bitmap, convSlot, depth, flags, rowSlot, one, a1, a2, colorSlot, fv});
        h->events += 'P';
        if (h->prepareResult >= 1) {
            *convSlot = h->conv.ptr();
            *rowSlot = h->rowBuffer.empty() ? nullptr : h->rowBuffer.data();
            *colorSlot = h->colors.ptr();
        }
        return h->prepareResult;
    }
    static int32_t XWD_CALL release(void* bitmap, void** convSlot, void* flags, void** rowSlot,
                                    void** colorSlot) {
        SaveHost* h = current();
        h->releases.push_back({bitmap, convSlot, flags, rowSlot, colorSlot});
        h->events += 'R';
        return 1;
    }
    static int32_t XWD_CALL fetch(void* bitmap, const void* conv, void* rowBuffer, int32_t index,
                                  int32_t one, int32_t flags, uint32_t a1, uint32_t a2,
                                  const void* colorTable) {
        SaveHost* h = current();
        h->fetches.push_back({bitmap, conv, rowBuffer, index, one, flags, a1, a2, colorTable});
        h->events += 'F';
        if (index >= 0 && static_cast<size_t>(index) < h->source.size()) {
            const std::vector<uint8_t>& src = h->source[static_cast<size_t>(index)];
            memcpy(rowBuffer, src.data(), src.size());
        }
        return index == h->fetchStopAtIndex ? h->fetchStopResult : 1;
    }
};

// Big-endian builders for file fixtures.
inline void putBE32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    if (v.size() < off + 4) v.resize(off + 4);
    v[off] = static_cast<uint8_t>(x >> 24);
    v[off + 1] = static_cast<uint8_t>(x >> 16);
    v[off + 2] = static_cast<uint8_t>(x >> 8);
    v[off + 3] = static_cast<uint8_t>(x);
}
inline void putBE16(std::vector<uint8_t>& v, size_t off, uint16_t x) {
    if (v.size() < off + 2) v.resize(off + 2);
    v[off] = static_cast<uint8_t>(x >> 8);
    v[off + 1] = static_cast<uint8_t>(x);
}

}  // namespace hostrec

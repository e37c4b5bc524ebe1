// The host side of the unit tests: the host's own records, the entry points
// called under the host's contract checks, a collecting RowSink and a
// scripted save host.
#pragma once

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/load.h"
#include "filter/xwdfilter.h"
#include "host/records/contract.h"
#include "host/records/layout.h"

namespace hostrec {

// The entry points under the contract checks: a broken rule fails the test
// that made the call, with the rule it broke.
template <typename Contract, typename Call>
int32_t underContract(const char* entry, Contract& contract, Call call) {
    int32_t rc = call();
    std::string broken = contract.finish(rc);
    if (!broken.empty()) ADD_FAILURE() << entry << ": " << broken;
    return rc;
}
inline int32_t checkedInfo(InfoRequest& req, ImageInfo& info) {
    InfoContract contract(req, info);
    return underContract("fltInfo", contract, [&] { return fltInfo(static_cast<XwdfInfoRequest*>(req.ptr())); });
}
inline int32_t checkedLoad(LoadRequest& req, HostBitmap& bitmap) {
    LoadContract contract(req, bitmap);
    return underContract("fltLoad", contract, [&] { return fltLoad(static_cast<XwdfLoadRequest*>(req.ptr())); });
}
inline int32_t checkedLoadWithIsa(LoadRequest& req, HostBitmap& bitmap, Isa isa) {
    LoadContract contract(req, bitmap);
    return underContract("load", contract, [&] { return loadWithIsa(static_cast<XwdfLoadRequest*>(req.ptr()), isa); });
}
inline int32_t checkedSave(SaveRequest& req, HostBitmap& bitmap) {
    SaveContract contract(req, bitmap);
    return underContract("fltSave", contract, [&] { return fltSave(static_cast<XwdfSaveRequest*>(req.ptr())); });
}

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
        req.setUserData(this);
        req.setSinkArg(sinkArg);
    }

    static int32_t HOST_CALL sink(uint32_t userData, void* bitmap, const uint8_t* row,
                                 int32_t flags, int32_t index, int32_t count, uint32_t sinkArg) {
        RowCollector* self = reinterpret_cast<RowCollector*>(static_cast<uintptr_t>(userData));
        Row r{flags, index, count, userData, sinkArg, bitmap, 0, {}};
        r.paletteAtCall = get32(bitmap, host_bitmap::kPalette);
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

    // fltSave of the request under the contract checks.
    int32_t save() { return checkedSave(req, bitmap); }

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

    static int32_t HOST_CALL prepare(void* bitmap, void** convSlot, int32_t depth, void* flags,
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
    static int32_t HOST_CALL release(void* bitmap, void** convSlot, void* flags, void** rowSlot,
                                    void** colorSlot) {
        SaveHost* h = current();
        h->releases.push_back({bitmap, convSlot, flags, rowSlot, colorSlot});
        h->events += 'R';
        return 1;
    }
    static int32_t HOST_CALL fetch(void* bitmap, const void* conv, void* rowBuffer, int32_t index,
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

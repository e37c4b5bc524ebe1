// Contract checks around one filter call: a wrapper that a host puts around
// the records it laid out, before the call, and asks after it whether the
// filter kept to its side. It looks at the records' bytes before and after,
// and puts its own callbacks in front of the host's: each checks the
// arguments the filter passes, then hands the very same arguments on. A host
// that trusts its filter can leave the wrapper out and nothing else changes.
//
// finish() gives the first broken rule as a line of text, or "" when the
// call kept them all, and gives the host its records back as it laid them
// out (its own callbacks, its userData).
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "guard.h"
#include "layout.h"

namespace hostrec {

// A copy of a record's bytes, and the fields of it the filter may write.
class Watched {
public:
    Watched(const char* name, const void* record, uint32_t size)
        : name_(name), record_(static_cast<const uint8_t*>(record)),
          before_(record_, record_ + size) {}

    void allowWrite(uint32_t off, uint32_t len) { writable_.emplace_back(off, len); }
    // The first byte outside the writable fields that no longer holds what
    // the host left there.
    std::string check() const {
        for (uint32_t i = 0; i < before_.size(); ++i) {
            if (record_[i] != before_[i] && !writable(i)) {
                char msg[96];
                snprintf(msg, sizeof msg, "the filter wrote byte 0x%X of the %s, outside its fields",
                         i, name_);
                return msg;
            }
        }
        return std::string();
    }
    bool unchanged() const { return memcmp(record_, before_.data(), before_.size()) == 0; }
    uint32_t before32(uint32_t off) const { return get32(before_.data(), off); }

private:
    bool writable(uint32_t off) const {
        for (const auto& w : writable_)
            if (off >= w.first && off - w.first < w.second) return true;
        return false;
    }
    const char* name_;
    const uint8_t* record_;
    std::vector<uint8_t> before_;
    std::vector<std::pair<uint32_t, uint32_t>> writable_;
};

// The first broken rule of one call.
class Findings {
public:
    void broke(const std::string& why) {
        if (first_.empty()) first_ = why;
    }
    void check(const Watched& w) { broke(w.check()); }
    const std::string& text() const { return first_; }

private:
    std::string first_;
};

// fltInfo: the request untouched, ImageInfo written only in its fields, and
// not at all when the description fails.
class InfoContract {
public:
    InfoContract(InfoRequest& request, ImageInfo& info)
        : request_("InfoRequest", request.ptr(), request.kSize),
          info_("ImageInfo", info.ptr(), info.kSize) {
        info_.allowWrite(image_info::kFormat, 4);
        info_.allowWrite(image_info::kWidth, 12);  // width, height, bits per pixel
        info_.allowWrite(image_info::kDataSize, 4);
        info_.allowWrite(image_info::kCompression, image_info::kCompressionBytes);
        info_.allowWrite(image_info::kZeroWord, 8);  // the zero word and the one word
    }

    std::string finish(int32_t rc) {
        Findings v;
        v.check(request_);
        v.check(info_);
        if (rc != kOk && !info_.unchanged()) v.broke("the filter changed ImageInfo although it failed");
        return v.text();
    }

private:
    Watched request_;
    Watched info_;
};

class CallWatch;

// The contracts in force, by the bitmap they watch: save callbacks get the
// bitmap alone, and a load's userData is checked against it. A callback
// whose bitmap no contract watches is counted on its thread, where the
// module calls back within the host's call: the contract open on that
// thread reports it, and a job beside it is not charged.
class Registry {
public:
    static void add(const void* bitmap, CallWatch* contract) {
        std::lock_guard<std::mutex> lock(mutex());
        entries().emplace_back(bitmap, contract);
    }
    static void remove(const CallWatch* contract) {
        std::lock_guard<std::mutex> lock(mutex());
        auto& e = entries();
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].second == contract) {
                e.erase(e.begin() + static_cast<long>(i));
                return;
            }
    }
    static CallWatch* find(const void* bitmap) {
        std::lock_guard<std::mutex> lock(mutex());
        for (const auto& p : entries())
            if (p.first == bitmap) return p.second;
        strays()++;
        return nullptr;
    }
    static uint32_t strayCount() { return strays(); }

private:
    typedef std::vector<std::pair<const void*, CallWatch*>> Entries;
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Entries& entries() {
        static Entries e;
        return e;
    }
    static uint32_t& strays() {
        static thread_local uint32_t n = 0;
        return n;
    }
};

// What a load and a save both watch: the request and the bitmap as the host
// left them, the first rule a callback saw broken, and callbacks that came
// with a bitmap no contract watches.
class CallWatch {
public:
    CallWatch(const CallWatch&) = delete;
    CallWatch& operator=(const CallWatch&) = delete;

protected:
    CallWatch() : strays_(Registry::strayCount()) {}
    ~CallWatch() { Registry::remove(this); }

    // Once the callbacks in front are in place: the picture of both records,
    // and the call entered under its bitmap. Returns the request's watch.
    Watched& watch(const char* requestName, const void* request, uint32_t requestSize,
                   const void* bitmap) {
        request_.reset(new Watched(requestName, request, requestSize));
        bitmap_.reset(new Watched("HostBitmap", bitmap, host_bitmap::kSize));
        Registry::add(bitmap, this);
        return *request_;
    }
    Watched& bitmapWatch() { return *bitmap_; }
    // The findings every call shares, first the callbacks' own.
    Findings common(const char* strayCallback) const {
        Findings v;
        v.broke(findings_.text());
        if (Registry::strayCount() != strays_)
            v.broke(std::string(strayCallback) + " received a foreign bitmap");
        v.check(*request_);
        v.check(*bitmap_);
        return v;
    }
    void leave() { Registry::remove(this); }
    template <typename Contract>
    static Contract* of(const void* bitmap) {
        return static_cast<Contract*>(Registry::find(bitmap));
    }

    Findings findings_;

private:
    const uint32_t strays_;
    std::unique_ptr<Watched> request_, bitmap_;
};

// fltLoad: every row in order with the flags of its place, the load's own
// arguments, the palette set before the first row, a stop honoured at once
// and its value returned; the request untouched and of the bitmap only the
// palette written. `expectedRows`, when the host knows the height, is the
// number of rows a load that succeeds delivers.
class LoadContract : public CallWatch {
public:
    static constexpr int64_t kRowsUnknown = -1;
    // Stands in an unset palette field until the filter writes it; no handle
    // (a heap address) has this value.
    static constexpr uint32_t kPaletteUnset = 0x01010101u * kUnsetFill;

    LoadContract(LoadRequest& request, HostBitmap& bitmap, int64_t expectedRows = kRowsUnknown)
        : request_(request), bitmap_(bitmap), expectedRows_(expectedRows),
          hostSink_(get32(request.ptr(), load_request::kRowSink)),
          hostUserData_(request.u32(load_request::kUserData)),
          sinkArg_(request.u32(load_request::kSinkArg)) {
        // A palette the host left at 0 is unset: the mark shows whether the
        // filter wrote one before the first row.
        markedPalette_ = bitmap.palette() == 0;
        if (markedPalette_) bitmap.setPalette(kPaletteUnset);
        request.setRowSink(&LoadContract::sink);
        request.setUserData(this);
        watch("LoadRequest", request.ptr(), request.kSize, bitmap.ptr());
        bitmapWatch().allowWrite(host_bitmap::kPalette, 4);
    }
    ~LoadContract() { restore(); }

    std::string finish(int32_t rc) {
        Findings v = common("RowSink");
        if (stopped_ && rc != stopValue_)
            v.broke("the filter returned " + std::to_string(rc) + " where the RowSink stopped it with " +
                    std::to_string(stopValue_));
        if (rc == kOk && !stopped_) {
            if (rows_ > 0 && !lastSeen_) v.broke("the last row came without the last-row flag");
            if (expectedRows_ != kRowsUnknown && rows_ != expectedRows_)
                v.broke("the filter delivered " + std::to_string(rows_) + " of " +
                        std::to_string(expectedRows_) + " rows");
        }
        restore();
        return v.text();
    }

private:
    void restore() {
        if (restored_) return;
        restored_ = true;
        leave();
        put32(request_.ptr(), load_request::kRowSink, hostSink_);
        request_.setUserData(hostUserData_);
        if (markedPalette_ && bitmap_.palette() == kPaletteUnset) bitmap_.setPalette(0);
    }

    static int32_t HOST_CALL sink(uint32_t userData, void* bitmap, const uint8_t* row,
                                  int32_t flags, int32_t index, int32_t count, uint32_t sinkArg) noexcept {
        return callbackGuard(0, [&] { return sinkChecked(userData, bitmap, row, flags, index, count, sinkArg); });
    }
    static int32_t sinkChecked(uint32_t userData, void* bitmap, const uint8_t* row,
                                  int32_t flags, int32_t index, int32_t count, uint32_t sinkArg) {
        LoadContract* self = of<LoadContract>(bitmap);
        if (self == nullptr) return 0;
        Findings& v = self->findings_;
        if (userData != addressOf(self)) v.broke("RowSink received a wrong userData");
        if (sinkArg != self->sinkArg_) v.broke("RowSink received a wrong sink argument");
        if (count != 1) v.broke("RowSink asked to take " + std::to_string(count) + " rows");
        if (self->stopped_) v.broke("RowSink called again after it stopped the load");
        if (self->lastSeen_) v.broke("RowSink called after the last row");
        if (index != self->rows_)
            v.broke("row " + std::to_string(index) + " arrived where row " +
                    std::to_string(self->rows_) + " was due");
        const int32_t known = row_flags::kBase | (index == 0 ? row_flags::kFirst : 0);
        if ((flags & ~row_flags::kLast) != known) {
            char msg[96];
            snprintf(msg, sizeof msg, "row %d carries flags 0x%X instead of 0x%X", index,
                     static_cast<unsigned>(flags), static_cast<unsigned>(known));
            v.broke(msg);
        }
        if (flags & row_flags::kLast) {
            self->lastSeen_ = true;
            if (self->expectedRows_ != kRowsUnknown && index + 1 != self->expectedRows_)
                v.broke("row " + std::to_string(index) + " carries the last-row flag of " +
                        std::to_string(self->expectedRows_) + " rows");
        }
        if (index == 0 && self->markedPalette_ && self->bitmap_.palette() == kPaletteUnset)
            v.broke("the filter delivered a row before setting the bitmap's palette");
        self->rows_++;

        RowSinkFn host;
        memcpy(&host, &self->hostSink_, 4);
        int32_t r = host(self->hostUserData_, bitmap, row, flags, index, count, sinkArg);
        if (r != 1 && !self->stopped_) {
            self->stopped_ = true;
            self->stopValue_ = r;
        }
        return r;
    }

    LoadRequest& request_;
    HostBitmap& bitmap_;
    const int64_t expectedRows_;
    const uint32_t hostSink_;
    const uint32_t hostUserData_;
    const uint32_t sinkArg_;
    bool markedPalette_ = false;
    bool restored_ = false;
    int64_t rows_ = 0;
    bool lastSeen_ = false;
    bool stopped_ = false;
    int32_t stopValue_ = 0;
};

// fltSave: PrepareSave once, with the converting flag set and the depth the
// request asks for; ReleaseSave exactly once after it, with the same slots;
// FetchRow only between the two, for each row once in the bitmap's order,
// with what PrepareSave made and the live flags; the host's conversion and
// colour table never written; a stop honoured at once; the request untouched
// but for its flags, and the bitmap untouched.
class SaveContract : public CallWatch {
public:
    SaveContract(SaveRequest& request, HostBitmap& bitmap)
        : request_(request), bitmap_(bitmap),
          hostPrepare_(request.u32(save_request::kPrepareSave)),
          hostRelease_(request.u32(save_request::kReleaseSave)),
          hostFetch_(request.u32(save_request::kFetchRow)),
          height_(bitmap.i32(host_bitmap::kHeight)),
          bottomUp_(bitmap.i32(host_bitmap::kOrientation) == host_bitmap::kBottomUp) {
        const int32_t bpp = request.i32(save_request::kBitsPerPixel);
        depth_ = bpp <= 8 ? bpp : request.i32(save_request::kFormat) == kFormatX10 ? 8 : 32;
        request.setPrepareSave(&SaveContract::prepare);
        request.setReleaseSave(&SaveContract::release);
        request.setFetchRow(&SaveContract::fetch);
        watch("SaveRequest", request.ptr(), request.kSize, bitmap.ptr())
            .allowWrite(save_request::kFlags, 4);
    }
    ~SaveContract() { restore(); }

    std::string finish(int32_t rc) {
        Findings v = common("a callback");
        if (prepares_ != releases_)
            v.broke("the filter called PrepareSave " + std::to_string(prepares_) +
                    " times and ReleaseSave " + std::to_string(releases_) + " times");
        if (prepares_ > 0 && prepareResult_ < 1 && rc != prepareResult_)
            v.broke("the filter returned " + std::to_string(rc) + " where PrepareSave failed with " +
                    std::to_string(prepareResult_));
        if (stopped_ && stopValue_ < 1 && rc != stopValue_)
            v.broke("the filter returned " + std::to_string(rc) + " where FetchRow stopped it with " +
                    std::to_string(stopValue_));
        if (rc == kOk && !stopped_) {
            // A format the filter does not write succeeds with no callback at all.
            if (prepares_ > 0 && fetched_ != (height_ > 0 ? height_ : 0))
                v.broke("the filter fetched " + std::to_string(fetched_) + " of " +
                        std::to_string(height_) + " rows");
            if ((request_.flags() & save_request::kFlagConverting) == 0)
                v.broke("the filter did not set the converting flag");
        }
        restore();
        return v.text();
    }

private:
    void restore() {
        if (restored_) return;
        restored_ = true;
        leave();
        request_.set32(save_request::kPrepareSave, hostPrepare_);
        request_.set32(save_request::kReleaseSave, hostRelease_);
        request_.set32(save_request::kFetchRow, hostFetch_);
    }
    template <typename F>
    static F hostFn(uint32_t address) {
        F f;
        memcpy(&f, &address, 4);
        return f;
    }
    bool convArgsKept(uint32_t a1, uint32_t a2) const {
        return a1 == request_.u32(save_request::kConvArg1) && a2 == request_.u32(save_request::kConvArg2);
    }

    static int32_t HOST_CALL prepare(void* bitmap, void** convSlot, int32_t depth, void* flags,
                                     void** rowSlot, int32_t one, uint32_t a1, uint32_t a2,
                                     void** colorSlot) noexcept {
        return callbackGuard(0, [&] { return prepareChecked(bitmap, convSlot, depth, flags, rowSlot, one, a1, a2, colorSlot); });
    }
    static int32_t prepareChecked(void* bitmap, void** convSlot, int32_t depth, void* flags,
                                     void** rowSlot, int32_t one, uint32_t a1, uint32_t a2,
                                     void** colorSlot) {
        SaveContract* self = of<SaveContract>(bitmap);
        if (self == nullptr) return 0;
        Findings& v = self->findings_;
        if (self->prepares_++ > 0) v.broke("PrepareSave called twice");
        if (one != 1 || !self->convArgsKept(a1, a2)) v.broke("PrepareSave received wrong arguments");
        if (flags != self->request_.flagsAddress())
            v.broke("PrepareSave received an address other than the request's flags");
        else if ((get32(flags, 0) & save_request::kFlagConverting) == 0)
            v.broke("PrepareSave called without the converting flag set");
        if (depth != self->depth_)
            v.broke("PrepareSave asked for depth " + std::to_string(depth) + " instead of " +
                    std::to_string(self->depth_));
        if (convSlot == nullptr || rowSlot == nullptr || colorSlot == nullptr ||
            convSlot == rowSlot || rowSlot == colorSlot || convSlot == colorSlot) {
            v.broke("PrepareSave received missing or shared slots");
            return 0;
        }
        self->slots_[0] = convSlot;
        self->slots_[1] = rowSlot;
        self->slots_[2] = colorSlot;
        int32_t r = hostFn<PrepareSaveFn>(self->hostPrepare_)(bitmap, convSlot, depth, flags, rowSlot,
                                                              one, a1, a2, colorSlot);
        self->prepareResult_ = r;
        if (r >= 1) {
            self->conv_ = *convSlot;
            self->rowBuffer_ = *rowSlot;
            self->colors_ = *colorSlot;
            // What PrepareSave made is the module's to read only.
            if (self->conv_ != nullptr)
                self->watchedConv_.reset(new Watched("ConversionInfo", self->conv_, conversion_info::kSize));
            if (self->colors_ != nullptr)
                self->watchedColors_.reset(new Watched("ColorTable", self->colors_, color_table::kSize));
        }
        return r;
    }

    static int32_t HOST_CALL fetch(void* bitmap, const void* conv, void* rowBuffer, int32_t index,
                                   int32_t one, int32_t flags, uint32_t a1, uint32_t a2,
                                   const void* colorTable) noexcept {
        return callbackGuard(0, [&] { return fetchChecked(bitmap, conv, rowBuffer, index, one, flags, a1, a2, colorTable); });
    }
    static int32_t fetchChecked(void* bitmap, const void* conv, void* rowBuffer, int32_t index,
                                   int32_t one, int32_t flags, uint32_t a1, uint32_t a2,
                                   const void* colorTable) {
        SaveContract* self = of<SaveContract>(bitmap);
        if (self == nullptr) return 0;
        Findings& v = self->findings_;
        if (self->prepares_ == 0 || self->prepareResult_ < 1 || self->releases_ > 0)
            v.broke("FetchRow called without a prepared conversion");
        if (conv != self->conv_ || rowBuffer != self->rowBuffer_ || colorTable != self->colors_)
            v.broke("FetchRow received a foreign conversion, row buffer or colour table");
        if (one != 1 || !self->convArgsKept(a1, a2)) v.broke("FetchRow received wrong arguments");
        if (flags != self->request_.i32(save_request::kFlags))
            v.broke("FetchRow received flags other than the request's");
        if ((flags & save_request::kFlagConverting) == 0)
            v.broke("FetchRow called without the converting flag set");
        if (self->stopped_) v.broke("FetchRow called again after it stopped the save");
        const int32_t due = self->bottomUp_ ? self->height_ - 1 - self->fetched_ : self->fetched_;
        if (self->fetched_ >= self->height_ || index != due)
            v.broke("FetchRow asked for row " + std::to_string(index) + " where row " +
                    std::to_string(due) + " was due");
        self->fetched_++;
        int32_t r = hostFn<FetchRowFn>(self->hostFetch_)(bitmap, conv, rowBuffer, index, one, flags,
                                                         a1, a2, colorTable);
        if (r != 1 && !self->stopped_) {
            self->stopped_ = true;
            self->stopValue_ = r;
        }
        return r;
    }

    static int32_t HOST_CALL release(void* bitmap, void** convSlot, void* flags, void** rowSlot,
                                     void** colorSlot) noexcept {
        return callbackGuard(0, [&] { return releaseChecked(bitmap, convSlot, flags, rowSlot, colorSlot); });
    }
    static int32_t releaseChecked(void* bitmap, void** convSlot, void* flags, void** rowSlot,
                                  void** colorSlot) {
        SaveContract* self = of<SaveContract>(bitmap);
        if (self == nullptr) return 0;
        Findings& v = self->findings_;
        if (self->releases_++ >= self->prepares_) v.broke("ReleaseSave called without PrepareSave");
        if (convSlot != self->slots_[0] || rowSlot != self->slots_[1] ||
            colorSlot != self->slots_[2] || flags != self->request_.flagsAddress())
            v.broke("ReleaseSave received slots other than PrepareSave's");
        if (self->watchedConv_) v.check(*self->watchedConv_);
        if (self->watchedColors_) v.check(*self->watchedColors_);
        self->watchedConv_.reset();
        self->watchedColors_.reset();
        return hostFn<ReleaseSaveFn>(self->hostRelease_)(bitmap, convSlot, flags, rowSlot, colorSlot);
    }

    SaveRequest& request_;
    HostBitmap& bitmap_;
    const uint32_t hostPrepare_, hostRelease_, hostFetch_;
    const int32_t height_;
    const bool bottomUp_;
    int32_t depth_ = 0;
    bool restored_ = false;
    std::unique_ptr<Watched> watchedConv_, watchedColors_;
    int prepares_ = 0, releases_ = 0;
    int32_t prepareResult_ = 0;
    void** slots_[3] = {nullptr, nullptr, nullptr};
    const void* conv_ = nullptr;
    const void* rowBuffer_ = nullptr;
    const void* colors_ = nullptr;
    int32_t fetched_ = 0;
    bool stopped_ = false;
    int32_t stopValue_ = 0;
};

}  // namespace hostrec

// The host's contract checks against a stand-in module that breaks one rule
// at a time: each broken rule is reported, and a call that keeps them all is
// not.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/records/contract.h"
#include "host/records/layout.h"

namespace {

using namespace hostrec;

// Copies the 4-byte word at `off` into a function pointer through memcpy, as an integer cannot be
// cast to every F portably. F has to be 4 bytes wide, so this relies on a 32-bit build.
template <typename F>
F fnAt(const void* record, uint32_t off) {
    F f;
    uint32_t v = get32(record, off);
    memcpy(&f, &v, 4);
    return f;
}
// Widens the stored word to uintptr_t before the cast, so the integer has pointer size when it
// becomes an address.
void* pointerAt(const void* record, uint32_t off) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(get32(record, off)));
}

// ---------------------------------------------------------------------------
// fltLoad

struct LoadHost {
    LoadRequest req;
    HostBitmap bitmap;
    // Rows count from 0, so the default -1 matches none and the sink accepts every row.
    int32_t stopAt = -1;  // the host's RowSink answers 0 on this row
    int rows = 0;

    // The request keeps the addresses of this object and of its bitmap, so a LoadHost has to stay
    // where it was built: a copy's request would still point into the first one.
    LoadHost() {
        req.setFileName("in.xwd");
        req.setBitmap(&bitmap);
        req.setRowSink(&LoadHost::sink);
        req.setUserData(this);
        // The "sink argument changed" case sends this plus 1, 0x5151AAAB, on row 0, so the
        // contract has to compare the whole word to notice.
        req.setSinkArg(0x5151AAAAu);
    }
    // Static, because the record holds a bare function address; the object is found through
    // userData. A wrapper that puts its own userData in the request must therefore pass the host's
    // on, or this cast yields a wrong object. The row is counted before the answer is chosen, so a
    // refused row counts too.
    static int32_t HOST_CALL sink(uint32_t userData, void*, const uint8_t*, int32_t, int32_t index,
                                  int32_t, uint32_t) {
        LoadHost* h = reinterpret_cast<LoadHost*>(static_cast<uintptr_t>(userData));
        h->rows++;
        return index == h->stopAt ? 0 : 1;
    }
};

// The module's side of a load: what it reads from the request, and a row handed over.
struct FakeLoad {
    // A reference to the request the contract was built on. The callback and its arguments are
    // read from it at each call, so calls go through whatever the contract has installed there.
    LoadRequest& req;
    void* bitmap() { return pointerAt(req.ptr(), load_request::kBitmap); }
    void setPalette(uint32_t v) { put32(bitmap(), host_bitmap::kPalette, v); }
    // With the defaults the call keeps the rules on count, bitmap and sink argument; a test case
    // overrides one of them to break that rule. A null `bmp` stands for the request's own bitmap.
    int32_t row(int32_t index, int32_t flags, int32_t count = 1, void* bmp = nullptr,
                uint32_t sinkArgDelta = 0) {
        // Four zero bytes are enough, as LoadHost's sink never looks at the pixels.
        static const uint8_t pixels[4] = {};
        return fnAt<RowSinkFn>(req.ptr(), load_request::kRowSink)(
            req.u32(load_request::kUserData), bmp != nullptr ? bmp : bitmap(), pixels, flags, index,
            count, req.u32(load_request::kSinkArg) + sinkArgDelta);
    }
    // Three rows, as the rules have them.
    int32_t good() {
        // Writing 0 counts as setting the palette, although 0 is also what the host had there. The
        // contract therefore cannot find a missing write by comparing with the host's value alone.
        setPalette(0);
        // The flags differ by row position: 0x23 is the middle row's value, the first row adds
        // 0x04 to give 0x27, and the last adds 0x08 to give 0x2B.
        row(0, 0x27);
        row(1, 0x23);
        row(2, 0x2B);
        return kOk;
    }
};

TEST(HostContract, LoadRulesBrokenOneAtATime) {
    // Declared ahead of the table because one case captures it by reference and passes its address
    // as the bitmap.
    HostBitmap foreign;
    struct Case {
        const char* name;
        // With 1, rows 0 and 1 arrive and the sink answers 0 on the second. A module keeping the
        // rules then sends no more rows and returns that 0; the two cases using it each break one
        // half of this.
        int32_t stopAt;
        std::function<int32_t(FakeLoad&)> module;
        const char* report;  // a piece of the report; empty: none
    };
    const std::vector<Case> cases = {
        {"kept", -1, [](FakeLoad& m) { return m.good(); }, ""},
        {"a row skipped", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27); m.row(2, 0x2B); return kOk; },
         "row 2 arrived where row 1 was due"},
        {"first row without its flag", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x23); m.row(1, 0x23); m.row(2, 0x2B); return kOk; },
         "row 0 carries flags 0x23 instead of 0x27"},
        {"no last-row flag", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27); m.row(1, 0x23); m.row(2, 0x23); return kOk; },
         "without the last-row flag"},
        {"last-row flag too early", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27); m.row(1, 0x2B); return kOk; },
         "row 1 carries the last-row flag of 3 rows"},
        {"two rows a call", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27, 2); m.row(1, 0x23); m.row(2, 0x2B); return kOk; },
         "RowSink asked to take 2 rows"},
        {"sink argument changed", -1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27, 1, nullptr, 1); m.row(1, 0x23); m.row(2, 0x2B); return kOk; },
         "wrong sink argument"},
        {"a foreign bitmap", -1,
         [&foreign](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27, 1, foreign.ptr()); return kOk; },
         "foreign bitmap"},
        {"a row before the palette", -1,
         [](FakeLoad& m) { m.row(0, 0x27); m.setPalette(0); m.row(1, 0x23); m.row(2, 0x2B); return kOk; },
         "before setting the bitmap's palette"},
        {"rows after the sink stopped", 1,
         [](FakeLoad& m) { m.good(); return 0; },
         "called again after it stopped the load"},
        {"the stop's value lost", 1,
         [](FakeLoad& m) { m.setPalette(0); m.row(0, 0x27); m.row(1, 0x23); return kOk; },
         "returned 1 where the RowSink stopped it with 0"},
        {"a bitmap byte outside the palette", -1,
         [](FakeLoad& m) { m.good(); put32(m.bitmap(), 0x30, 7); return kOk; },
         "wrote byte 0x30 of the HostBitmap"},
        {"a request byte", -1,
         [](FakeLoad& m) { m.good(); m.req.set32(0x20, 7); return kOk; },
         "wrote byte 0x20 of the LoadRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so that bytes changed by one broken rule cannot show up in the
        // report of the next.
        LoadHost host;
        host.stopAt = c.stopAt;
        // Copied before the contract is built, since the contract swaps words of the request and
        // this copy is what the restored ones are compared with.
        const LoadRequest laidOut = host.req;
        // The 3 is the number of rows the load should deliver. It is what makes a last-row flag on
        // row 1 too early and its absence on row 2 an error.
        LoadContract contract(host.req, host.bitmap, 3);
        FakeLoad module{host.req};
        int32_t rc = c.module(module);
        // Besides giving the report, finish puts the host's words back: the checks below read the
        // request while the contract still exists, so the restoring cannot wait for its
        // destructor.
        std::string report = contract.finish(rc);
        // A case that keeps the rules needs an exactly empty report. A broken one needs only its
        // own piece in it, because one slip can break further rules: after a skipped row the count
        // is wrong as well.
        if (*c.report == '\0')
            EXPECT_EQ(report, "");
        else
            EXPECT_NE(report.find(c.report), std::string::npos) << report;
        // The host gets its own callback and userData back.
        EXPECT_EQ(host.req.u32(load_request::kRowSink), laidOut.u32(load_request::kRowSink));
        EXPECT_EQ(host.req.u32(load_request::kUserData), laidOut.u32(load_request::kUserData));
    }
}

// Jobs of a batch load side by side: a callback with a foreign bitmap is
// charged to the load on its own thread, not to the one beside it.
TEST(HostContract, ForeignBitmapChargedToItsOwnThread) {
    // The two promises fix the order: the other thread opens its contract, this one opens its own
    // and makes the stray call, and only then does the other load run. Both contracts are thus
    // open when the foreign bitmap turns up.
    std::promise<void> strayMade, besideOpen;
    std::string besideReport;
    std::thread beside([&] {
        LoadHost host;
        // Built on the same thread that later runs the module, because a stray callback is matched
        // to its load by thread.
        LoadContract contract(host.req, host.bitmap, 3);
        besideOpen.set_value();
        strayMade.get_future().wait();
        FakeLoad module{host.req};
        besideReport = contract.finish(module.good());
    });
    besideOpen.get_future().wait();
    LoadHost host;
    HostBitmap foreign;
    LoadContract contract(host.req, host.bitmap, 3);
    FakeLoad module{host.req};
    module.setPalette(0);
    // The foreign bitmap belongs to neither load, so it cannot tell which one made the call; the
    // calling thread has to.
    module.row(0, 0x27, 1, foreign.ptr());
    strayMade.set_value();
    // The join comes before besideReport is read, as the other thread writes that string without a
    // lock.
    beside.join();
    EXPECT_NE(contract.finish(kOk).find("foreign bitmap"), std::string::npos);
    EXPECT_EQ(besideReport, "");
}

// The wrapper hands the host's RowSink the very arguments the module passed,
// and an untouched palette goes back to the host's 0.
TEST(HostContract, LoadWrapperIsTransparent) {
    LoadHost host;
    {
        // No row count is given here, and the three rows of good() still have to pass without a
        // report.
        LoadContract contract(host.req, host.bitmap);
        FakeLoad module{host.req};
        EXPECT_EQ(contract.finish(module.good()), "");
        // The count rises only if the sink was reached with the host's own userData, so it also
        // shows that the wrapper passes that word on.
        EXPECT_EQ(host.rows, 3);
    }
    HostBitmap untouched;
    LoadHost failing;
    LoadContract contract(failing.req, failing.bitmap);
    // No module runs here: a load that fails before setting a palette or sending a row breaks no
    // rule.
    EXPECT_EQ(contract.finish(kBadFormat), "");
    // Every byte is compared with a newly built bitmap, so anything the contract placed in the
    // palette word for its own use has to be gone after finish.
    EXPECT_EQ(memcmp(failing.bitmap.bytes, untouched.bytes, sizeof untouched.bytes), 0);
}

// ---------------------------------------------------------------------------
// fltSave

struct SaveHost {
    SaveRequest req;
    HostBitmap bitmap;
    ConversionInfo conv;
    ColorTable colors;
    uint8_t rowBuffer[16] = {};
    // Returned by PrepareSave as it stands. The cases use 1 for success and 0 or -3 for failure,
    // and a module has to return the failing value unchanged.
    int32_t prepareResult = 1;
    uint32_t flagsAfterPrepare = 0;  // PrepareSave ors these into the flags
    int fetches = 0, releases = 0;

    SaveHost() {
        // The save callbacks receive no userData, so the host is reached through the bitmap's
        // context. It holds this object's address, which rules out copying or moving a SaveHost.
        bitmap.setHostContext(this);
        // The height sets how many rows a full save fetches: here row 0 and row 1.
        bitmap.setHeight(2);
        bitmap.setBitsPerPixel(24);
        req.setFileName("out.xwd");
        req.setBitmap(&bitmap);
        // Differs from the bitmap's 24 on purpose: the depth due in PrepareSave is 32, so a check
        // that took it from the bitmap would reject the good save.
        req.setBitsPerPixel(32);
        req.setFormat(kFormatX11);
        req.setConvArgs(0xC0, 0xC1);
        req.setPrepareSave(&SaveHost::prepare);
        req.setReleaseSave(&SaveHost::release);
        req.setFetchRow(&SaveHost::fetch);
    }
    static SaveHost* of(void* bitmap) { return static_cast<SaveHost*>(hostContextOf(bitmap)); }
    // Fills all three slots and changes the flags even when the answer is a failure. A fetch after
    // a failed PrepareSave therefore has valid-looking pointers, and the contract must go by the
    // result to reject it.
    static int32_t HOST_CALL prepare(void* bitmap, void** convSlot, int32_t, void* flags,
                                     void** rowSlot, int32_t, uint32_t, uint32_t, void** colorSlot) {
        SaveHost* h = of(bitmap);
        put32(flags, 0, get32(flags, 0) | h->flagsAfterPrepare);
        *convSlot = h->conv.ptr();
        *rowSlot = h->rowBuffer;
        *colorSlot = h->colors.ptr();
        return h->prepareResult;
    }
    static int32_t HOST_CALL fetch(void* bitmap, const void*, void*, int32_t, int32_t, int32_t,
                                   uint32_t, uint32_t, const void*) {
        of(bitmap)->fetches++;
        return 1;
    }
    static int32_t HOST_CALL release(void* bitmap, void**, void*, void**, void**) {
        of(bitmap)->releases++;
        return 1;
    }
};

// The module's side of a save, holding the three slots.
struct FakeSave {
    SaveRequest& req;
    // In order the conversion, the row buffer and the colour table. PrepareSave fills them,
    // FetchRow takes their values, and ReleaseSave takes their addresses, which have to be the
    // ones PrepareSave was given.
    void* slots[3] = {nullptr, nullptr, nullptr};
    void* bitmap() { return pointerAt(req.ptr(), save_request::kBitmap); }
    void* flags() { return req.flagsAddress(); }
    // Ors the bit in, so flags already in the request survive.
    void setConverting() { put32(flags(), 0, get32(flags(), 0) | save_request::kFlagConverting); }
    int32_t prepare(int32_t depth = 32) {
        return fnAt<PrepareSaveFn>(req.ptr(), save_request::kPrepareSave)(
            bitmap(), &slots[0], depth, flags(), &slots[1], 1, req.u32(save_request::kConvArg1),
            req.u32(save_request::kConvArg2), &slots[2]);
    }
    // A null `rowBuffer` means the prepared one, and -1 means the request's flags word as it is at
    // this moment, including bits PrepareSave has just added. A case therefore cannot pass -1
    // itself as a flags value.
    int32_t fetch(int32_t index, void* rowBuffer = nullptr, int32_t flagsValue = -1) {
        return fnAt<FetchRowFn>(req.ptr(), save_request::kFetchRow)(
            bitmap(), slots[0], rowBuffer != nullptr ? rowBuffer : slots[1], index, 1,
            flagsValue != -1 ? flagsValue : req.i32(save_request::kFlags),
            req.u32(save_request::kConvArg1), req.u32(save_request::kConvArg2), slots[2]);
    }
    int32_t release(void** rowSlot = nullptr) {
        return fnAt<ReleaseSaveFn>(req.ptr(), save_request::kReleaseSave)(
            bitmap(), &slots[0], flags(), rowSlot != nullptr ? rowSlot : &slots[1], &slots[2]);
    }
    // Two rows at depth 32, as the rules have them.
    int32_t good() {
        // Has to come before prepare(), since the contract looks for the converting flag when
        // PrepareSave is called.
        setConverting();
        prepare();
        fetch(0);
        fetch(1);
        release();
        return kOk;
    }
};

TEST(HostContract, SaveRulesBrokenOneAtATime) {
    struct Case {
        const char* name;
        int32_t prepareResult;
        // With 0x40 the flags change during PrepareSave, so a module that passes on an earlier
        // value is caught: 0x1000 lacks the added bit. The second "kept" case shows that the
        // change itself is allowed.
        uint32_t flagsAfterPrepare;
        std::function<int32_t(FakeSave&)> module;
        const char* report;
    };
    // Where PrepareSave fails, the cases still call ReleaseSave: it is due once for each
    // PrepareSave, whatever that answered.
    const std::vector<Case> cases = {
        {"kept", 1, 0, [](FakeSave& m) { return m.good(); }, ""},
        {"kept, the host's flags passed on", 1, 0x40,
         [](FakeSave& m) { return m.good(); }, ""},
        {"PrepareSave twice", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.prepare(); m.fetch(0); m.fetch(1); m.release(); m.release(); return kOk; },
         "PrepareSave called twice"},
        {"no ReleaseSave", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(0); m.fetch(1); return kOk; },
         "PrepareSave 1 times and ReleaseSave 0 times"},
        {"the wrong depth", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(8); m.fetch(0); m.fetch(1); m.release(); return kOk; },
         "asked for depth 8 instead of 32"},
        {"no converting flag", 1, 0,
         [](FakeSave& m) { m.prepare(); m.fetch(0, nullptr, 0x1000); m.fetch(1, nullptr, 0x1000); m.release(); return kOk; },
         "PrepareSave called without the converting flag set"},
        {"rows out of order", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(1); m.fetch(0); m.release(); return kOk; },
         "asked for row 1 where row 0 was due"},
        {"a foreign row buffer", 1, 0,
         [](FakeSave& m) { uint8_t other[16]; m.setConverting(); m.prepare(); m.fetch(0, other); m.fetch(1); m.release(); return kOk; },
         "foreign conversion, row buffer or colour table"},
        {"flags not the live word", 1, 0x40,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(0, nullptr, 0x1000); m.fetch(1); m.release(); return kOk; },
         "flags other than the request's"},
        {"a row after ReleaseSave", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(0); m.release(); m.fetch(1); return kOk; },
         "FetchRow called without a prepared conversion"},
        {"a row after PrepareSave failed", 0, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(0); m.release(); return 0; },
         "FetchRow called without a prepared conversion"},
        {"PrepareSave's failure lost", -3, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.release(); return kOk; },
         "returned 1 where PrepareSave failed with -3"},
        {"a row missing", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); m.fetch(0); m.release(); return kOk; },
         "fetched 1 of 2 rows"},
        {"ReleaseSave with another slot", 1, 0,
         [](FakeSave& m) { void* other = nullptr; m.setConverting(); m.prepare(); m.fetch(0); m.fetch(1); m.release(&other); return kOk; },
         "slots other than PrepareSave's"},
        {"the conversion written", 1, 0,
         [](FakeSave& m) { m.setConverting(); m.prepare(); put32(m.slots[0], 0x08, 9); m.fetch(0); m.fetch(1); m.release(); return kOk; },
         "wrote byte 0x8 of the ConversionInfo"},
        {"the bitmap written", 1, 0,
         [](FakeSave& m) { m.good(); put32(m.bitmap(), 0x2C, 2); return kOk; },
         "wrote byte 0x2C of the HostBitmap"},
        {"a request byte beside the flags", 1, 0,
         [](FakeSave& m) { m.good(); m.req.set32(0x14, 0); return kOk; },
         "wrote byte 0x14 of the SaveRequest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveHost host;
        host.prepareResult = c.prepareResult;
        host.flagsAfterPrepare = c.flagsAfterPrepare;
        const SaveRequest laidOut = host.req;
        SaveContract contract(host.req, host.bitmap);
        FakeSave module{host.req};
        int32_t rc = c.module(module);
        std::string report = contract.finish(rc);
        if (*c.report == '\0') {
            EXPECT_EQ(report, "");
            // An empty report is not enough: the wrappers must also have passed both fetches and
            // the one release through to the host.
            EXPECT_EQ(host.fetches, 2);
            EXPECT_EQ(host.releases, 1);
        } else {
            EXPECT_NE(report.find(c.report), std::string::npos) << report;
        }
        // All three callbacks are replaced while the contract watches, so each has to hold the
        // host's address again after finish.
        for (uint32_t off : {save_request::kPrepareSave, save_request::kReleaseSave, save_request::kFetchRow})
            EXPECT_EQ(host.req.u32(off), laidOut.u32(off));
    }
}

// ---------------------------------------------------------------------------
// fltInfo

TEST(HostContract, InfoWritesOnlyItsFieldsAndNothingOnFailure) {
    struct Case {
        const char* name;
        int32_t rc;
        // One word is written at this offset, and the report names its first changed byte: 0x44
        // gives "byte 0x44".
        uint32_t off;  // the word the module writes
        const char* report;
    };
    const Case cases[] = {
        {"the width", kOk, image_info::kWidth, ""},
        {"the one word", kOk, image_info::kOneWord, ""},
        {"past the fields", kOk, 0x44, "wrote byte 0x44 of the ImageInfo"},
        {"between the fields", kOk, 0x20, "wrote byte 0x20 of the ImageInfo"},
        {"a field, though it failed", kBadFormat, image_info::kWidth, "although it failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoRequest req;
        ImageInfo info;
        // Filled before the contract is built, so the fill does not count as the module's write.
        // The value 1 written below consists of bytes 00 and 01, which all differ from 0xAA, so
        // the write cannot go unnoticed by matching what was there.
        info.fill(0xAA);
        req.setFile(3);
        req.setInfo(&info);
        InfoContract contract(req, info);
        // This write is the module's whole part; whether it is allowed depends on the offset and
        // on the result given to finish.
        put32(info.ptr(), c.off, 1);
        std::string report = contract.finish(c.rc);
        if (*c.report == '\0')
            EXPECT_EQ(report, "");
        else
            EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
    InfoRequest req;
    ImageInfo info;
    req.setInfo(&info);
    InfoContract contract(req, info);
    // For this call the request is input only, so a write to it is reported even though the call
    // succeeds. Offsets appear without leading zeros, hence 0xC in the expected text.
    req.set32(0x0C, 1);
    EXPECT_NE(contract.finish(kOk).find("wrote byte 0xC of the InfoRequest"), std::string::npos);
}

}  // namespace

// Shared pieces of the fuzz targets: a check that aborts with a message (so
// libFuzzer keeps the input), the resource checks every target makes after
// each call, and a cursor that reads the fields of an input.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "filter/xwdfilter.h"
#include "tests/testcore/testcore.h"

#define FUZZ_CHECK(cond, ...)                                                     \
    do {                                                                          \
        if (!(cond)) {                                                            \
            fprintf(stderr, "\n*** fuzz check failed at %s:%d: %s\n    ", __FILE__, \
                    __LINE__, #cond);                                             \
            fprintf(stderr, __VA_ARGS__);                                         \
            fprintf(stderr, "\n--- core calls ---\n%s", testcore::dump().c_str()); \
            abort();                                                              \
        }                                                                         \
    } while (0)

namespace fuzz {

// No block the module asks for may exceed this: a core with finite memory
// refuses more, and the module must answer RESULT_NO_MEMORY.
constexpr uint32_t kAllocLimit = 32u << 20;

inline bool isModuleCode(int32_t rc) {
    switch (rc) {
    case RESULT_NO_MEMORY:
    case RESULT_WRITE_FAILED:
    case RESULT_READ_FAILED:
    case RESULT_NO_FILENAME:
    case RESULT_BAD_FORMAT:
    case RESULT_OPEN_FAILED:
    case RESULT_BAD_ARGUMENT:
    case RESULT_CREATE_FAILED:
    case RESULT_BAD_BPP:
        return true;
    default:
        return false;
    }
}

// After every entry-point call: nothing the module took is still held, and
// it released nothing it did not take.
inline void checkReleased(int hostHandles) {
    FUZZ_CHECK(testcore::liveBlocks() == 0, "%d blocks still live", testcore::liveBlocks());
    FUZZ_CHECK(testcore::openHandles() == hostHandles, "%d handles open, host holds %d",
               testcore::openHandles(), hostHandles);
    FUZZ_CHECK(testcore::badFrees() == 0, "%d frees of blocks not allocated", testcore::badFrees());
    FUZZ_CHECK(testcore::badCloses() == 0, "%d closes of handles not open", testcore::badCloses());
}

// Every seek and read the module makes has a size and offset that fit the
// core's signed 32-bit arguments: a negative one is a wrapped computation.
// (A host that declares a negative row length gets writes of that length.)
inline void checkFileCalls(int32_t handle, bool negativeWritesOk = false) {
    for (const testcore::Call& c : testcore::log()) {
        if (c.op == testcore::Op::Seek) {
            FUZZ_CHECK(c.handle == handle, "seek on handle %d, not %d", c.handle, handle);
            FUZZ_CHECK(c.b == 0, "seek origin %lld", static_cast<long long>(c.b));
            FUZZ_CHECK(c.a >= 0, "seek to %lld", static_cast<long long>(c.a));
        } else if (c.op == testcore::Op::Read || c.op == testcore::Op::Write) {
            FUZZ_CHECK(c.handle == handle, "%s on handle %d, not %d", testcore::opName(c.op),
                       c.handle, handle);
            FUZZ_CHECK(c.a >= 0 || (c.op == testcore::Op::Write && negativeWritesOk),
                       "%s of %lld bytes", testcore::opName(c.op),
                       static_cast<long long>(c.a));
        }
    }
}

inline uint32_t be32(const std::vector<uint8_t>& v, size_t off) {
    if (v.size() < off + 4) return 0;
    return static_cast<uint32_t>(v[off]) << 24 | static_cast<uint32_t>(v[off + 1]) << 16 |
           static_cast<uint32_t>(v[off + 2]) << 8 | v[off + 3];
}
inline uint16_t be16(const std::vector<uint8_t>& v, size_t off) {
    if (v.size() < off + 2) return 0;
    return static_cast<uint16_t>(v[off] << 8 | v[off + 1]);
}

// Reads fields from the front of an input; past its end every field is 0.
struct Cursor {
    const uint8_t* p;
    size_t n;
    uint8_t u8() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Copies up to `count` bytes into dst, zero-filling what the input lacks.
    void bytes(uint8_t* dst, size_t count) {
        for (size_t i = 0; i < count; ++i) dst[i] = u8();
    }
};

}  // namespace fuzz

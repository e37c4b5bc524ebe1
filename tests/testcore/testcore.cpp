// The test core: the ten core services over in-memory files, with a call log,
// resource counts and failure injection.
#include "tests/testcore/testcore.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdio>

#include "common/core.h"

namespace testcore {
namespace {

// Open-flag bits as the C runtime gives them (write-only is the runtime's
// alone: the module never asks for it).
constexpr int32_t O_RDWR_BIT = XWDF_OPEN_RDWR;
constexpr int32_t O_WRONLY_BIT = 0x0001;
constexpr int32_t O_CREAT_BIT = XWDF_OPEN_CREATE;
constexpr int32_t O_TRUNC_BIT = XWDF_OPEN_TRUNCATE;

// Holds the file's name and not its bytes, so coreRead and coreWrite look the contents up at each
// call: two handles on one file share its bytes but keep separate positions.
struct Handle {
    std::string name;
    int64_t pos = 0;
    bool writable = false;
};

struct State {
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<int32_t, Handle> handles;
    int32_t nextHandle = 3;  // never 0
    std::map<void*, uint32_t> blocks;
    std::map<uint32_t, Palette> palettes;
    uint32_t nextPalette = 0x7A000001;
    std::vector<Call> log;
    Faults faults;
    int allocs = 0, reads = 0, writes = 0;
    int badFrees = 0, badCloses = 0;
};

State& st() {
    static State s;
    return s;
}

const std::vector<uint8_t> kNoFile;

// Logs the call before any of its work, so refused calls show too. The reference points into the
// log's vector and holds only until the next record, so a service calls this once, on entry.
Call& record(Op op) {
    st().log.push_back(Call{});
    st().log.back().op = op;
    return st().log.back();
}

// Copies the table at four bytes an entry (2 entries give 8 bytes), so the caller may change or
// free its own afterwards. A null table leaves rgbquads empty.
uint32_t newPalette(Op source, int32_t arg, const void* table, int32_t count) {
    Palette p;
    p.source = source;
    p.arg = arg;
    if (table != nullptr && count > 0) {
        const uint8_t* t = static_cast<const uint8_t*>(table);
        p.rgbquads.assign(t, t + 4 * count);
    }
    uint32_t h = st().nextPalette++;
    st().palettes[h] = p;
    return h;
}

}  // namespace

void reset() {
    State& s = st();
    // Blocks still live are freed first, because the assignment below drops their addresses
    // without freeing them. References and pointers got from log or palette must not be used after
    // it.
    for (auto& b : s.blocks) free(b.first);
    s = State{};
}

void addFile(const std::string& name, const std::vector<uint8_t>& bytes) { st().files[name] = bytes; }

const std::vector<uint8_t>& file(const std::string& name) {
    auto it = st().files.find(name);
    return it == st().files.end() ? kNoFile : it->second;
}

bool exists(const std::string& name) { return st().files.count(name) != 0; }

// Takes its number from the same counter as coreOpen, so the module can use the handle in coreRead
// and coreSeek. The handle is read-only; failOpen has no effect here and the log gets no entry.
int32_t openForHost(const std::string& name) {
    if (!exists(name)) return -1;
    int32_t h = st().nextHandle++;
    st().handles[h] = Handle{name, 0, false};
    return h;
}

void closeForHost(int32_t handle) { st().handles.erase(handle); }

void seekForHost(int32_t handle, int64_t pos) {
    auto it = st().handles.find(handle);
    if (it != st().handles.end()) it->second.pos = pos;
}

Faults& faults() { return st().faults; }
const std::vector<Call>& log() { return st().log; }

std::vector<Call> calls(Op op) {
    std::vector<Call> out;
    for (const Call& c : st().log)
        if (c.op == op) out.push_back(c);
    return out;
}

int liveBlocks() { return static_cast<int>(st().blocks.size()); }
int openHandles() { return static_cast<int>(st().handles.size()); }
int badFrees() { return st().badFrees; }
int badCloses() { return st().badCloses; }

const Palette* palette(uint32_t handle) {
    auto it = st().palettes.find(handle);
    return it == st().palettes.end() ? nullptr : &it->second;
}

int64_t position(int32_t handle) {
    auto it = st().handles.find(handle);
    return it == st().handles.end() ? -1 : it->second.pos;
}

const char* opName(Op op) {
    switch (op) {
    case Op::Open: return "open";
    case Op::Close: return "close";
    case Op::Seek: return "seek";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Alloc: return "alloc";
    case Op::Free: return "free";
    case Op::GrayPalette: return "gray";
    case Op::ColorPalette: return "color";
    case Op::TablePalette: return "table";
    }
    return "?";
}

std::string dump() {
    std::string out;
    char line[160];
    for (const Call& c : st().log) {
        snprintf(line, sizeof line, "%s h=%d a=%lld b=%lld -> %lld %s\n", opName(c.op), c.handle,
                 static_cast<long long>(c.a), static_cast<long long>(c.b),
                 static_cast<long long>(c.result), c.name.c_str());
        out += line;
    }
    return out;
}

}  // namespace testcore

using namespace testcore;

extern "C" {

int32_t XWD_CALL coreOpen(const char* name, int32_t flags, int32_t perm) {
    Call& c = record(Op::Open);
    c.name = name != nullptr ? name : "";
    c.a = flags;
    c.b = perm;
    State& s = st();
    // Set before the checks, so each early return below is logged as -1. An injected failure
    // leaves before any file is created or truncated.
    c.result = -1;
    if (name == nullptr || s.faults.failOpen) return -1;
    auto it = s.files.find(c.name);
    if (it == s.files.end()) {
        if (!(flags & O_CREAT_BIT)) return -1;
        it = s.files.emplace(c.name, std::vector<uint8_t>{}).first;
    } else if (flags & O_TRUNC_BIT) {
        it->second.clear();
    }
    int32_t h = s.nextHandle++;
    s.handles[h] = Handle{c.name, 0, (flags & (O_RDWR_BIT | O_WRONLY_BIT)) != 0};
    c.result = h;
    return h;
}

int32_t XWD_CALL coreClose(int32_t handle) {
    Call& c = record(Op::Close);
    c.handle = handle;
    if (st().handles.erase(handle) == 0) {
        st().badCloses++;
        c.result = -1;
        return -1;
    }
    c.result = 0;
    return 0;
}

int32_t XWD_CALL coreSeek(int32_t handle, int32_t offset, int32_t origin) {
    Call& c = record(Op::Seek);
    c.handle = handle;
    c.a = offset;
    c.b = origin;
    c.result = -1;
    auto it = st().handles.find(handle);
    if (it == st().handles.end()) return -1;
    Handle& h = it->second;
    // For a file of 100 bytes, origin 2 with offset -4 gives 100 - 4 = 96. An unknown origin gives
    // base -1, which the check below refuses with the position unchanged.
    int64_t base = origin == 0 ? 0 : origin == 1 ? h.pos
                 : origin == 2 ? static_cast<int64_t>(st().files[h.name].size()) : -1;
    if (base < 0 || base + offset < 0) return -1;
    h.pos = base + offset;
    c.result = h.pos;
    return static_cast<int32_t>(h.pos);
}

int32_t XWD_CALL coreRead(int32_t handle, void* buf, int32_t count) {
    Call& c = record(Op::Read);
    State& s = st();
    // Counted before the handle is checked, so a refused read also uses up a number for
    // shortReadAt.
    int nth = ++s.reads;
    c.handle = handle;
    c.a = count;
    c.result = -1;
    auto it = s.handles.find(handle);
    if (it == s.handles.end() || count < 0) return -1;
    Handle& h = it->second;
    c.b = h.pos;
    const std::vector<uint8_t>& data = s.files[h.name];
    int64_t size = static_cast<int64_t>(data.size());
    // With 100 bytes, position 90 and count 20, n is 10. From position 120 the inner maximum turns
    // -20 into 0, so reading past the end gives 0 bytes and no error.
    int64_t n = std::min<int64_t>(count, std::max<int64_t>(0, size - h.pos));
    // A shortReadFrom of 95 cuts those 10 bytes to 5, as if the file ended at offset 95.
    if (s.faults.shortReadFrom >= 0)
        n = std::min(n, std::max<int64_t>(0, s.faults.shortReadFrom - h.pos));
    // One below the count asked, not below what is left: a count of 20 with 10 bytes left still
    // gives 10, while a full 20 becomes 19.
    if (nth == s.faults.shortReadAt) n = std::max<int64_t>(0, std::min<int64_t>(n, count - 1));
    if (n > 0) memcpy(buf, data.data() + h.pos, static_cast<size_t>(n));
    h.pos += n;
    c.result = n;
    return static_cast<int32_t>(n);
}

int32_t XWD_CALL coreWrite(int32_t handle, const void* buf, int32_t count) {
    Call& c = record(Op::Write);
    State& s = st();
    int nth = ++s.writes;
    c.handle = handle;
    c.a = count;
    c.result = -1;
    auto it = s.handles.find(handle);
    if (it == s.handles.end() || count < 0 || !it->second.writable) return -1;
    Handle& h = it->second;
    c.b = h.pos;
    int64_t n = count;
    if (nth == s.faults.shortWriteAt) n = std::max<int64_t>(0, count - 1);
    std::vector<uint8_t>& data = s.files[h.name];
    // Grows the file only when the write passes its end, and the gap is filled with zeros: 4 bytes
    // at position 16 of a 10-byte file make it 20 long, with bytes 10 to 15 zero.
    if (h.pos + n > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(h.pos + n));
    if (n > 0) memcpy(data.data() + h.pos, buf, static_cast<size_t>(n));
    h.pos += n;
    c.result = n;
    return static_cast<int32_t>(n);
}

void* XWD_CALL coreAlloc(uint32_t size) {
    Call& c = record(Op::Alloc);
    State& s = st();
    // Requests that are refused count as well, so failAllocAt = 3 hits the third request whatever
    // became of the first two. A refused request keeps the logged result at 0 and does not enter
    // the block map.
    int nth = ++s.allocs;
    c.a = size;
    c.result = 0;
    if (nth == s.faults.failAllocAt) return nullptr;
    if (s.faults.allocLimit != 0 && size > s.faults.allocLimit) return nullptr;
    // Exactly the size asked, so the sanitizer sees any overrun.
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    if (s.faults.allocFill >= 0) memset(p, s.faults.allocFill, size);
    s.blocks[p] = size;
    c.result = static_cast<int64_t>(reinterpret_cast<uintptr_t>(p));
    return p;
}

int32_t XWD_CALL coreFree(void* block) {
    Call& c = record(Op::Free);
    State& s = st();
    c.a = static_cast<int64_t>(reinterpret_cast<uintptr_t>(block));
    // Looked up before free runs, so an address not in the map does not reach the C library. A
    // null block is never in the map, so freeing it counts as a bad free too.
    auto it = s.blocks.find(block);
    if (it == s.blocks.end()) {
        s.badFrees++;
        c.result = -1;
        return -1;
    }
    s.blocks.erase(it);
    free(block);
    c.result = 0;
    return 0;
}

// Validity as the stand-in core has it: gray 1..8 bits, fixed colour 1, 4, 8,
// tables of 0..256 entries.
uint32_t XWD_CALL coreGrayPalette(int32_t bpp) {
    Call& c = record(Op::GrayPalette);
    c.a = bpp;
    c.result = 0;
    if (st().faults.failGray || bpp < 1 || bpp > 8) return 0;
    uint32_t h = newPalette(Op::GrayPalette, bpp, nullptr, 0);
    c.result = h;
    return h;
}

uint32_t XWD_CALL coreColorPalette(int32_t bpp) {
    Call& c = record(Op::ColorPalette);
    c.a = bpp;
    c.result = 0;
    if (st().faults.failColor || (bpp != 1 && bpp != 4 && bpp != 8)) return 0;
    uint32_t h = newPalette(Op::ColorPalette, bpp, nullptr, 0);
    c.result = h;
    return h;
}

uint32_t XWD_CALL corePaletteFromTable(const void* rgbquads, int32_t count) {
    Call& c = record(Op::TablePalette);
    c.a = count;
    c.result = 0;
    // The bytes are logged even when failTable refuses the call, but only for a count of 1 to 256,
    // since a count out of range is no guide to how much may be read.
    if (rgbquads != nullptr && count > 0 && count <= 256) {
        const uint8_t* t = static_cast<const uint8_t*>(rgbquads);
        c.table.assign(t, t + 4 * count);
    }
    // A count of 0 passes even with a null table and yields a handle with no entries; only a
    // positive count needs a table.
    if (st().faults.failTable || count < 0 || count > 256 || (count > 0 && rgbquads == nullptr))
        return 0;
    uint32_t h = newPalette(Op::TablePalette, count, rgbquads, count);
    c.result = h;
    return h;
}

}  // extern "C"

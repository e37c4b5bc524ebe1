// A core for unit tests, linked in place of the stand-in: in-memory files, a
// log of every call, counts of live blocks and open handles, and failure
// injection. Not thread-safe: one test at a time drives it.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace testcore {

enum class Op { Open, Close, Seek, Read, Write, Alloc, Free, GrayPalette, ColorPalette, TablePalette };

struct Call {
    Op op;
    int32_t handle = 0;      // Close, Seek, Read, Write
    std::string name;        // Open
    int64_t a = 0;           // Open: flags; Seek: offset; Read/Write: count; Alloc: size; palettes: bpp or count
    int64_t b = 0;           // Open: perm; Seek: origin; Read/Write: position before the call
    int64_t result = 0;      // what the call returned (pointer as integer for Alloc)
    std::vector<uint8_t> table;  // TablePalette: the RGBQUAD bytes passed in
};

struct Faults {
    int failAllocAt = 0;        // the n-th coreAlloc (1-based) returns null; 0: never
    int64_t shortReadFrom = -1; // reads are cut so that no byte at or past this file offset is delivered
    int shortReadAt = 0;        // the n-th coreRead (1-based) delivers one byte fewer than asked (at least 0)
    int shortWriteAt = 0;       // the n-th coreWrite (1-based) writes one byte fewer than asked
    bool failGray = false, failColor = false, failTable = false;  // palette service returns 0
    bool failOpen = false;      // coreOpen returns -1
    uint32_t allocLimit = 0;    // a coreAlloc of more bytes returns null, as a core short of memory would; 0: no limit
    int allocFill = -1;         // each new block is filled with this byte, so reads of bytes never written show; -1: as malloc leaves it
};

// Resets files, log, counters and faults.
void reset();
// Puts a file into the in-memory file system.
void addFile(const std::string& name, const std::vector<uint8_t>& bytes);
// Contents of a file (written by the module or added); empty if absent.
const std::vector<uint8_t>& file(const std::string& name);
bool exists(const std::string& name);
// Opens a file directly (as a host would for fltInfo); counts as open handle.
int32_t openForHost(const std::string& name);
void closeForHost(int32_t handle);
// Moves an open handle as the host would, without a log entry.
void seekForHost(int32_t handle, int64_t pos);

Faults& faults();
const std::vector<Call>& log();
// Calls of one kind only.
std::vector<Call> calls(Op op);

int liveBlocks();     // allocated and not yet freed
int openHandles();    // opened and not yet closed
int badFrees();       // frees of blocks never allocated (or freed twice)
int badCloses();      // closes of handles not open

// Position of an open handle; -1 if it is not open.
int64_t position(int32_t handle);
// The log, one call a line, for failure messages.
std::string dump();
const char* opName(Op op);

// What a palette handle stands for: the service, its argument and the table.
struct Palette {
    Op source;
    int32_t arg;                 // bpp for gray/color, count for table
    std::vector<uint8_t> rgbquads;
};
const Palette* palette(uint32_t handle);

}  // namespace testcore

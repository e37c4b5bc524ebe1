/*
 * Reverses the multi-byte header and colour fields in place, each at its own width, while
 * fieldsToHost decides from the file's order whether a swap runs at all.
 */
#include "xwd/layout.h"

#include "common/result.h"
#include "xwd/bytes.h"

int32_t swapX11Header(void* block) {
    for (uint32_t off = 0; off < X11_HEADER_BYTES; off += 4) swapField32(block, off);
    return RESULT_OK;
}

int32_t swapX10Header(void* block) {
    // Seven 32-bit fields fill bytes 0 to 27. The six 16-bit fields after them are swapped singly,
    // as a 4-byte swap would also exchange neighbours.
    for (uint32_t off = 0; off < 28; off += 4) swapField32(block, off);
    for (uint32_t off = 28; off < X10_HEADER_BYTES; off += 2) swapField16(block, off);
    return RESULT_OK;
}

int32_t swapX11Color(void* entry) {
    swapField32(entry, 0);
    swapField16(entry, 4);
    swapField16(entry, 6);
    swapField16(entry, 8);
    return RESULT_OK;  // flags and pad are single bytes
}

int32_t swapX10Color(void* entry) {
    for (uint32_t off = 0; off < X10_COLOR_BYTES; off += 2) swapField16(entry, off);
    return RESULT_OK;
}

int32_t fieldsToHost(int32_t (*swap)(void*), void* block, FieldOrder order) {
    return order == FieldOrder::MsbFirst ? swap(block) : RESULT_OK;
}

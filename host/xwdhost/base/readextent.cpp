#include "readextent.h"

#include "xwd/verdict.h"

namespace host {

ReadExtent readExtentOf(const uint8_t* head, size_t n) {
    if (n > MAX_FILE_BYTES) n = MAX_FILE_BYTES;
    XwdVariant variant;
    FieldOrder order;
    if (n < 8 || !signatureOf(head, &variant, &order)) return {ReadExtent::NotXwd, 0};
    const Verdict v = judgeFile(head, static_cast<uint32_t>(n), LENGTH_UNKNOWN);
    // Past the plan the verdict carries the sizes the readers read with.
    if (v.stage == Stage::None || v.stage == Stage::Colormap || v.stage == Stage::Pixels)
        return {ReadExtent::Planned, v.sizes.dataEnd};
    return {ReadExtent::HeaderOnly, 0};
}

}  // namespace host

/*
 * Holds one constant set of row routines per instruction set and copies the fitting ones into a
 * plan, along with facts worked out from its channel tables.
 */
#include "reader/routines.h"

namespace {

// Rows by RowPath: Copy, RepackBits, RepackWide, DeepWide, DeepKeep32,
// DeepBits. Copies and repacks below 8 bits have only the plain routine.
constexpr IsaRoutines kRoutines[ISA_COUNT] = {
    // Plain
    {fixBitsPlain,
     {convertX11RowPlain, convertX11RowPlain, convertX11RowPlain, convertX11RowPlain,
      convertX11RowPlain, convertX11RowPlain},
     mergeRowPlain, false, nullptr},
    // SSE2
    {fixBitsSse2,
     {convertX11RowPlain, convertX11RowPlain, convertX11RowPlain, convertDeepSse2,
      convertKeep32Sse2, convertDeepSse2},
     mergeRowSse2, true, mergeDeepSse2},
    // SSSE3
    {fixBitsSsse3,
     {convertX11RowPlain, convertX11RowPlain, convertX11RowPlain, convertDeepSsse3,
      convertKeep32Sse2, convertDeepSsse3},
     mergeRowSse2, true, mergeDeepSsse3},
    // AVX2
    {fixBitsAvx2,
     {convertX11RowPlain, convertX11RowPlain, convertX11RowPlain, convertDeepAvx2,
      convertKeep32Avx2, convertDeepAvx2},
     mergeRowAvx2, true, mergeDeepAvx2},
};

// Catches a path added to the count but not to the enum's end, since convert is indexed by the
// path's value.
static_assert(static_cast<uint32_t>(RowPath::DeepBits) + 1 == ROW_PATH_COUNT,
              "one conversion per path");

}  // namespace

const IsaRoutines& isaRoutines(Isa isa) {
    uint32_t i = static_cast<uint32_t>(isa);
    // An out-of-range value falls back to entry 0, the plain routines.
    return kRoutines[i < ISA_COUNT ? i : 0];
}

// The plan's path and filled channel tables must be set first: path selects the converter, and the
// facts are computed from the table contents, so later changes would leave them stale.
void chooseRowRoutines(RowPlan* plan, Isa isa) {
    const IsaRoutines& r = isaRoutines(isa);
    plan->fixRow = r.fix;
    plan->convert = r.convert[static_cast<uint32_t>(plan->path)];
    plan->topBits = plan->channels != nullptr && channelsTopBits(*plan->channels);
    findDeepFacts(plan);
}

// The verdict on a file against what fltLoad does with it, and the cause it
// names for each kind of fault.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/unit/golden.h"
#include "xwd/verdict.h"

namespace {

using Bytes = std::vector<uint8_t>;

Verdict judge(const Bytes& file) {
    uint32_t n = file.size() < 100 ? static_cast<uint32_t>(file.size()) : 100;
    return judgeFile(file.data(), n, file.size());
}

// The length known, the verdict's code is fltLoad's for every recorded input.
TEST(Verdict, CodeIsTheLoadersOnEveryRecordedInput) {
    size_t n = 0;
    for (const golden::Input& in : golden::inputs()) {
        int32_t load = golden::loadCode(in.bytes);
        Verdict v = judge(in.bytes);
        SCOPED_TRACE(in.name);
        if (golden::paletteRefused()) {
            EXPECT_EQ(load, RESULT_BAD_FORMAT);
            EXPECT_TRUE(v.kind == VerdictKind::Sound || v.stage == Stage::Pixels);
            continue;
        }
        EXPECT_EQ(loadResultOf(v), load) << "kind " << int(v.kind) << " field "
                                         << (v.field ? v.field : "-");
        ++n;
    }
    EXPECT_GT(n, 6000u);  // all but the few palettes the core refuses
}

}  // namespace

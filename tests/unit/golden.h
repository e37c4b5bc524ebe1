// The inputs whose load codes are recorded (tests/unit/golden/load_codes.txt),
// each with a stable name: the header sweep (in both field orders), every cut
// of its samples, the seeds, the XWD regressions.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tests/testcore/testcore.h"
#include "tests/unit/reader_support.h"
#include "tests/unit/seeds.h"
#include "tests/unit/sweep.h"

namespace golden {

struct Input {
    std::string name;
    std::vector<uint8_t> bytes;
};

inline std::vector<Input> inputs() {
    std::vector<Input> all;
    std::vector<sweep::Sample> base = sweep::bothOrders();
    for (sweep::Case& c : sweep::cases(base)) all.push_back({"sweep " + c.name(), std::move(c.file)});
    for (const sweep::Sample& s : base)
        for (size_t len = 0; len < s.file.size(); ++len)
            all.push_back({"cut " + std::string(s.name) + (s.lsbFields ? " LSB" : "") + " at " +
                               std::to_string(len),
                           std::vector<uint8_t>(s.file.begin(), s.file.begin() + len)});
    for (seeds::NamedFile& f : seeds::realFiles())
        all.push_back({"seed " + f.first, std::move(f.second)});
    for (seeds::NamedFile& f : seeds::xwdRegressions())
        all.push_back({"regression " + f.first, std::move(f.second)});
    return all;
}

// fltLoad's code for `bytes` over a fresh test core.
inline int32_t loadCode(const std::vector<uint8_t>& bytes) {
    testcore::reset();
    readertest::Load load;
    return load.run(bytes);
}

}  // namespace golden

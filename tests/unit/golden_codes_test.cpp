// fltLoad's result code for every entry of the header sweep, every seed and
// every XWD fuzz regression, against the codes recorded in
// tests/unit/golden/load_codes.txt: a refusal may come to say more, never
// to end with another code.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "tests/unit/golden.h"

namespace {

std::string goldenPath() {
    std::string here = __FILE__;  // .../tests/unit/golden_codes_test.cpp
    return here.substr(0, here.rfind('/')) + "/golden/load_codes.txt";
}

std::string readAll(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    int c;
    while ((c = fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
    fclose(f);
    return text;
}

TEST(GoldenCodes, LoadCodesAreTheRecordedOnes) {
    std::string expected = readAll(goldenPath());
    ASSERT_FALSE(expected.empty()) << "no " << goldenPath();
    std::string actual;
    for (const golden::Input& in : golden::inputs())
        actual += in.name + "\t" + std::to_string(golden::loadCode(in.bytes)) + "\n";
    if (actual != expected) {
        std::string out = ::testing::TempDir() + "load_codes.txt";
        FILE* f = fopen(out.c_str(), "wb");
        if (f != nullptr) {
            fwrite(actual.data(), 1, actual.size(), f);
            fclose(f);
        }
        ADD_FAILURE() << "load codes differ from " << goldenPath() << "; these are in " << out;
    }
}

}  // namespace

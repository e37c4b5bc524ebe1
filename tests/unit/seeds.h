// The real-tool XWD files of tests/fuzz/seeds/load, read whole, by name.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace seeds {

inline std::string loadSeedsDir() {
    std::string here = __FILE__;  // .../tests/unit/seeds.h
    return here.substr(0, here.rfind("/unit/")) + "/fuzz/seeds/load";
}

inline std::vector<std::pair<std::string, std::vector<uint8_t>>> realFiles() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string dir = loadSeedsDir();
    DIR* d = opendir(dir.c_str());
    // A missing directory gives an empty list and no error, so a caller has to check the count
    // itself.
    if (d == nullptr) return files;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The size test keeps n.size() - 4 from wrapping below zero.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xwd") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        FILE* f = fopen((dir + "/" + n).c_str(), "rb");
        if (f == nullptr) continue;
        std::vector<uint8_t> b;
        // An int keeps EOF apart from a 0xff byte.
        int c;
        while ((c = fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
        fclose(f);
        files.emplace_back(n, b);
    }
    return files;
}

}  // namespace seeds

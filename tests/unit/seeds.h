// The real-tool XWD files of tests/fuzz/seeds/load and the fuzz regressions
// that are XWD inputs, read whole, by name.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace seeds {

inline std::string fuzzDir() {
    std::string here = __FILE__;  // .../tests/unit/seeds.h
    return here.substr(0, here.rfind("/unit/")) + "/fuzz";
}
inline std::string loadSeedsDir() { return fuzzDir() + "/seeds/load"; }

using NamedFile = std::pair<std::string, std::vector<uint8_t>>;

// The files of `dir` whose names end in `suffix` ("" for all), by name.
inline std::vector<NamedFile> filesIn(const std::string& dir, const std::string& suffix) {
    std::vector<NamedFile> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] != '.' && n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        FILE* f = fopen((dir + "/" + n).c_str(), "rb");
        if (f == nullptr) continue;
        std::vector<uint8_t> b;
        int c;
        while ((c = fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
        fclose(f);
        files.emplace_back(n, b);
    }
    return files;
}

inline std::vector<NamedFile> realFiles() { return filesIn(loadSeedsDir(), ".xwd"); }

// The fuzz regressions that are XWD inputs: those of the targets that load
// or describe a file.
inline std::vector<NamedFile> xwdRegressions() {
    std::vector<NamedFile> all;
    for (const char* target : {"hostload", "info", "load"})
        for (NamedFile& f : filesIn(fuzzDir() + "/regressions/" + target, ""))
            all.emplace_back(std::string(target) + "/" + f.first, std::move(f.second));
    return all;
}

}  // namespace seeds

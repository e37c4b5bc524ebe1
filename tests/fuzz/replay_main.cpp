// Runs a fuzz target over files and folders of inputs without libFuzzer:
// each input once, in name order. A failed check aborts, so a nonzero exit
// names the input printed last.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

// Defined by the fuzz target that is linked with this main.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Clears the buffer first, so one vector can serve file after file. False means that the file
// could not be opened.
bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}

// Adds a plain path as it is and walks a folder recursively, passing over names that begin with a
// dot. A path or folder that cannot be read adds nothing.
void collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* d = opendir(path.c_str());
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir gives names in no fixed order; sorting makes each run replay them alike.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) collect(path + "/" + n, files);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        // Checked here because collect would skip a mistyped argument silently and the replay
        // would seem to pass.
        if (stat(argv[i], &st) != 0) {
            fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            return 2;
        }
        collect(argv[i], &files);
    }
    std::vector<uint8_t> data;
    for (const std::string& f : files) {
        if (!readFile(f, &data)) {
            fprintf(stderr, "%s: cannot read\n", f.c_str());
            return 2;
        }
        // Printed before the call, and stderr is not buffered, so the name is out before an abort.
        fprintf(stderr, "%s\n", f.c_str());
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    printf("%zu inputs replayed\n", files.size());
    return 0;
}

// The filter linked into the test program instead of loaded beside it, and
// XWD files written for a test.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "filter/xwdfilter.h"
#include "module/filtermodule.h"

namespace hosttest {

// The host calls its entry points with records held as bytes; the linked
// ones take the SDK header's typed records.
inline int32_t HOST_CALL linkedInfo(void* request) {
    return fltInfo(static_cast<XwdfInfoRequest*>(request));
}
inline int32_t HOST_CALL linkedLoad(void* request) {
    return fltLoad(static_cast<XwdfLoadRequest*>(request));
}
inline int32_t HOST_CALL linkedSave(void* request) {
    return fltSave(static_cast<XwdfSaveRequest*>(request));
}

inline host::FilterModule linkedFilter() {
    host::FilterModule f;
    f.info = linkedInfo;
    f.load = linkedLoad;
    f.save = linkedSave;
    return f;
}

// An X11 ZPixmap as an X server on x86 dumps it: depth 24 in 32-bit pixels,
// LSBFirst, TrueColor. `rgb` holds width x height pixels.
inline std::vector<uint8_t> trueColorXwd(uint32_t width, uint32_t height,
                                         const std::vector<uint8_t>& rgb) {
    static const char kName[] = "t";
    const uint32_t fields[25] = {100 + sizeof kName, 7, 2, 24, width, height, 0, 0, 32, 0, 32, 32,
                                 width * 4, 4, 0xff0000, 0xff00, 0xff, 8, 256, 0, width, height,
                                 0, 0, 0};
    std::vector<uint8_t> out;
    for (uint32_t f : fields)
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(f >> s));
    out.insert(out.end(), kName, kName + sizeof kName);
    for (size_t i = 0; i + 3 <= rgb.size(); i += 3) {
        out.push_back(rgb[i + 2]);
        out.push_back(rgb[i + 1]);
        out.push_back(rgb[i]);
        out.push_back(0);
    }
    return out;
}

// A file that lives as long as the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes) {
        char name[] = "/tmp/hostoutXXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        FILE* f = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ~TempFile() { remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace hosttest

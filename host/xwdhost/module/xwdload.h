// Describing and loading XWD files through the filter.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>

#include "base/failure.h"
#include "filtermodule.h"
#include "pictures/picture.h"
#include "xwd/verdict.h"

namespace host {

struct XwdDescription {
    int32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t dataSize = 0;
    std::string compression;
};

// An XWD file as the module reads it, by the core's name, and its length
// where the host knows it: truncation is worded from the length alone.
struct XwdInput {
    std::string coreName;
    uint64_t length = LENGTH_UNKNOWN;
    XwdInput(std::string name, uint64_t bytes = LENGTH_UNKNOWN) : coreName(std::move(name)), length(bytes) {}
};

// Opens `path` through the core and has fltInfo describe it. Returns the
// filter's result, or the open failure code when the host cannot open the file.
// `layoutError` receives a report when the filter wrote outside its fields.
int32_t describeXwd(const FilterModule& filter, const std::string& path, XwdDescription* out,
                    std::string* layoutError);

// The verdict on `in`: its first bytes, read through the core, and its
// length; `x10` says whether they carry an X10 signature.
Verdict judgeXwd(const XwdInput& in, bool* x10);
// Whether a file's first `n` bytes carry an X10 signature.
bool isX10(const uint8_t* first, size_t n);

// A module's result in words: the SDK's text, or what a code it does not
// define stands for.
std::string moduleText(int32_t code);

// What the module's refusal `rc` of a file judged `v` means: the verdict
// where it accounts for the code, else the module's own failure. `x10`
// names the variant in a header's faults.
Failure refusalOf(int32_t rc, const Verdict& v, bool x10);

// The bytes of pixels a file judged `v` holds; LENGTH_UNKNOWN when its
// layout was not worked out.
uint64_t pixelBytesInFile(const Verdict& v);

// The description as the info command prints it (without the name), the
// pixels the file holds beside the module's data size, and the size before
// it wrapped to 32 bits where `wholeDataSize` (the header's, in 64) differs.
std::string describeText(const XwdDescription& d, const Verdict& v,
                         uint64_t wholeDataSize = LENGTH_UNKNOWN);

// Widest row the host takes on: two RGB rows and the filter's own row must
// fit in a 32-bit process beside everything else.
constexpr uint32_t kMaxRowPixels = 16u * 1024 * 1024;

// Checks a description before anything is allocated for its rows. False
// with the reason.
bool rowsFit(const XwdDescription& d, Failure* failure);

// describeXwd for a load: the description, refused when the filter fails,
// writes outside its fields, or describes rows this host cannot hold.
bool describeForLoad(const FilterModule& filter, const XwdInput& in, XwdDescription* d,
                     Failure* failure);

// How a stream of rows ended: whole, stopped by the consumer (which keeps
// its own reason), failed with `failure` filled, or (asked for) cut short
// by the file's end with `failure` saying where.
enum class StreamEnd { Done, Stopped, Failed, Cut };

// Where a load of a file cut short stopped: the rows the filter delivered,
// and the verdict that words the cut.
struct CutShort {
    uint32_t rowsDelivered = 0;
    ::Verdict verdict{};
};

// fltLoad of a file that `d` describes, each row converted to RGB and handed
// to `consumer` as the filter delivers it: the host holds one row whatever
// the height. With `cut`, a file that ends early gives Cut and fills it;
// without, that is a failure like any other.
StreamEnd streamXwd(const FilterModule& filter, const XwdInput& in, const XwdDescription& d,
                    RgbRowConsumer* consumer, Failure* failure, CutShort* cut = nullptr);

// The rows a load of a file judged `v` delivers before the file ends: its
// whole stored rows; in an XY layout, as a row takes every plane, the whole
// rows of the last plane.
uint32_t rowsBeforeCut(const ::Verdict& v);
// "rows 0-467 of 1000", or "no row".
std::string keptRowsText(uint32_t rows, uint32_t height);
// Why an XY dump cut short keeps none of the rows its earlier planes hold:
// "an XY dump gives a row only once all its planes are read", after
// "row 5 is cut in plane 7 of 8: " with `where`; empty for a file of one
// plane or of stored rows.
std::string planesNote(const ::Verdict& v, bool where);

// Loads `in` into `picture`: fltInfo for the size, then fltLoad with the
// host's RowSink.
bool loadXwd(const FilterModule& filter, const XwdInput& in, RgbPicture* picture, Failure* failure);

}  // namespace host

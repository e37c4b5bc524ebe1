// convertXwd: the load pipeline from the filter's rows to an output writer.
#include <string.h>

#include "names.h"
#include "output.h"
#include "writers.h"
#include "xwdload.h"

namespace host {

namespace {

struct KindName {
    const char* name;
    OutputKind kind;
};
constexpr KindName kKinds[] = {
    {"png", OutputKind::Png}, {"ppm", OutputKind::Ppm}, {"pgm", OutputKind::Pgm},
    {"pbm", OutputKind::Pbm}, {"pam", OutputKind::Pam}, {"bmp", OutputKind::Bmp},
};

// Hands each row to the writer and counts it for the progress display.
struct WritingConsumer : RgbRowConsumer {
    // Borrowed pointers, both of which must be set before the first row arrives.
    RowWriter* writer = nullptr;
    const ConvertOptions* options = nullptr;
    uint64_t done = 0, total = 0;
    bool takeRow(uint32_t, const uint8_t* rgb) override {
        // A false return ends the stream, which convertXwd sees as StreamEnd::Stopped and reports
        // as a write failure.
        if (!writer->writeRow(rgb)) return false;
        tick(options, &done, total);
        return true;
    }
    static void tick(const ConvertOptions* o, uint64_t* done, uint64_t total) {
        // Counted before the callback runs, so the first report says 1 and the last one equals the
        // total.
        ++*done;
        if (o->progress != nullptr) o->progress(o->progressContext, *done, total);
    }
};

// The first pass of a conversion that needs the colours beforehand. Only rows the census accepts
// are counted, so `done` is the figure from which convertXwd shrinks the total.
struct CountingCensus : CensusTaker {
    CountingCensus(ColorCensus* c, uint32_t w, bool bw, const ConvertOptions* o, uint64_t total)
        : CensusTaker(c, w, bw), options(o), total(total) {}
    const ConvertOptions* options;
    uint64_t done = 0, total;
    bool takeRow(uint32_t y, const uint8_t* rgb) override {
        if (!CensusTaker::takeRow(y, rgb)) return false;
        WritingConsumer::tick(options, &done, total);
        return true;
    }
};

}  // namespace

// `kind` is left untouched when the name is unknown.
bool outputKindFromName(const std::string& name, OutputKind* kind) {
    std::string n = lower(name);
    for (const KindName& k : kKinds)
        if (n == k.name) {
            *kind = k.kind;
            return true;
        }
    return false;
}

bool outputKindFromPath(const std::string& path, OutputKind* kind) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: `out.d/picture` has no extension, while
    // `out.d/picture.PNG` gives `PNG`, matched without regard to case.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return outputKindFromName(path.substr(dot + 1), kind);
}

bool outputNeedsSeek(OutputKind kind) {
    // A bottom-up BMP puts each row in its place as it comes.
    if (kind == OutputKind::Bmp) return true;
    return false;
}

bool convertXwd(const FilterModule& filter, const XwdInput& in, OutputKind kind,
                OutputStream& out, const ConvertOptions& options, Failure* failure) {
    XwdDescription d;
    if (!describeForLoad(filter, in, &d, failure)) return false;

    // One count over both passes: the first stops as soon as it has seen
    // enough, and the total then shrinks to the rows it read and one pass.
    const bool census = needsCensus(kind);
    // For 100 rows with a census the total starts at 200. If the census accepts 10 rows and stops,
    // the total becomes 110 and the second pass counts on from 10. Widening the height first keeps
    // the doubling from overflowing 32 bits.
    uint64_t total = uint64_t{d.height} * (census ? 2 : 1);
    ColorCensus colors;
    uint64_t done = 0;
    if (census) {
        CountingCensus taker(&colors, d.width, kind == OutputKind::Pbm, &options, total);
        // Only Failed ends the conversion here, because Stopped is the normal result of a census
        // that has seen enough.
        if (streamXwd(filter, in, d, &taker, failure) == StreamEnd::Failed) return false;
        done = taker.done;
        total = done + d.height;
    }
    std::string why;
    // The census is handed over as a pointer to a local, so `colors` has to stay alive as long as
    // the writer may use it; it is declared earlier and thus destroyed later.
    std::unique_ptr<RowWriter> writer = makeWriter(kind, out, d.width, d.height,
                                                   census ? &colors : nullptr, &why,
                                                   options.threads);
    if (!writer) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, why);
        return false;
    }
    WritingConsumer consumer;
    consumer.writer = writer.get();
    consumer.options = &options;
    consumer.done = done;
    consumer.total = total;
    const StreamEnd end = streamXwd(filter, in, d, &consumer, failure);
    if (end == StreamEnd::Failed) return false;
    // finish() runs only when the stream was not stopped, so a writer that refused a row is never
    // asked to complete its file. Both cases take their text from the writer's error().
    if (end == StreamEnd::Stopped || !writer->finish()) {
        *failure = Failure::of(FailureKind::System, Subject::Output, "write failed: " + writer->error());
        return false;
    }
    return true;
}

}  // namespace host

// convertXwd: the load pipeline from the filter's rows to an output writer.
#include <string.h>

#include "convert.h"

#include <memory>
#include <string>
#include <vector>

#include "pictures/thumbnail.h"
#include "pictures/writers.h"
#include "xwdload.h"

namespace host {

namespace {

// Hands each row to the writer and counts it for the progress display.
struct WritingConsumer : RgbRowConsumer {
    RowWriter* writer = nullptr;
    const ConvertOptions* options = nullptr;
    uint64_t done = 0, total = 0;
    bool takeRow(uint32_t, const uint8_t* rgb) override {
        if (!writer->writeRow(rgb)) return false;
        tick(options, &done, total);
        return true;
    }
    static void tick(const ConvertOptions* o, uint64_t* done, uint64_t total) {
        ++*done;
        if (o->progress != nullptr) o->progress(o->progressContext, *done, total);
    }
};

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

// A cut that left nothing to write fails as the truncation, saying so.
bool keptAny(const CutShort& cut, Failure* failure) {
    if (cut.rowsDelivered > 0) return true;
    const std::string note = planesNote(cut.verdict, false);
    failure->text += "; no row to keep";
    if (!note.empty()) failure->text += " (" + note + ")";
    return false;
}

// The source's rows into the thumbnail, and into a census of the source
// where PBM asks whether it is black and white.
struct ThumbnailFeed : RgbRowConsumer {
    Thumbnailer* thumbnailer = nullptr;
    CensusTaker* census = nullptr;
    const ConvertOptions* options = nullptr;
    uint64_t done = 0, total = 0;
    bool takeRow(uint32_t y, const uint8_t* rgb) override {
        if (census != nullptr && !census->takeRow(y, rgb)) census = nullptr;
        thumbnailer->takeRow(y, rgb);
        WritingConsumer::tick(options, &done, total);
        return true;
    }
};

// The picture fitted within options.size, held (it is small) and then
// written as any other: one pass of the module.
// With `cutAt`, a file cut short gives its rows, then `fillRow`s.
bool convertThumbnail(const FilterModule& filter, const XwdInput& in, const XwdDescription& d,
                      OutputKind kind, OutputStream& out, const ConvertOptions& options,
                      Failure* failure, CutShort* cutAt, const uint8_t* fillRow) {
    Thumbnailer thumbnailer(d.width, d.height, options.size);
    if (!thumbnailer.start()) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, "out of memory");
        return false;
    }
    ColorCensus source;
    CensusTaker sourceCensus(&source, d.width, true);
    ThumbnailFeed feed;
    feed.thumbnailer = &thumbnailer;
    feed.census = kind == OutputKind::Pbm ? &sourceCensus : nullptr;
    feed.options = &options;
    feed.total = d.height;
    const StreamEnd end = streamXwd(filter, in, d, &feed, failure, cutAt);
    if (end == StreamEnd::Cut) {
        if (!keptAny(*cutAt, failure)) return false;
        for (uint32_t y = cutAt->rowsDelivered; y < d.height; ++y) feed.takeRow(y, fillRow);
    } else if (end != StreamEnd::Done) {
        if (end == StreamEnd::Stopped)
            *failure = Failure::of(FailureKind::Host, Subject::Input, "the load stopped");
        return false;
    }
    RgbPicture picture;
    std::string why;
    if (!thumbnailer.finish(&picture, &why)) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, why);
        return false;
    }
    // A black and white source stays black and white: its grays go to the
    // nearer of the two.
    if (kind == OutputKind::Pbm && source.blackAndWhite()) {
        for (uint32_t y = 0; y < picture.height; ++y) {
            uint8_t* p = picture.row(y);
            for (uint32_t x = 0; x < picture.width; ++x, p += 3) {
                const uint8_t v = p[0] + p[1] + p[2] >= 3 * 128 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            }
        }
    }
    ColorCensus colors;
    if (needsCensus(kind)) {
        CensusTaker taker(&colors, picture.width, kind == OutputKind::Pbm);
        for (uint32_t y = 0; y < picture.height && taker.takeRow(y, picture.row(y)); ++y) {
        }
    }
    std::unique_ptr<RowWriter> writer = makeWriter(kind, out, picture.width, picture.height,
                                                   needsCensus(kind) ? &colors : nullptr, &why,
                                                   options.threads);
    if (!writer) {
        *failure = Failure::of(FailureKind::Host, Subject::Input, why);
        return false;
    }
    for (uint32_t y = 0; y < picture.height; ++y) {
        if (!writer->writeRow(picture.row(y))) {
            *failure = Failure::of(FailureKind::System, Subject::Output, "write failed: " + writer->error());
            return false;
        }
    }
    if (!writer->finish()) {
        *failure = Failure::of(FailureKind::System, Subject::Output, "write failed: " + writer->error());
        return false;
    }
    return true;
}

}  // namespace

bool convertXwd(const FilterModule& filter, const XwdInput& in, OutputKind kind,
                OutputStream& out, const ConvertOptions& options, Failure* failure,
                CutShort* cut) {
    XwdDescription d;
    if (!describeForLoad(filter, in, &d, failure)) return false;
    CutShort cutHere;
    CutShort* const cutAt = options.partial ? &cutHere : nullptr;
    std::vector<uint8_t> fillRow;
    if (options.partial) {
        fillRow.resize(static_cast<size_t>(d.width) * 3);
        for (size_t x = 0; x < fillRow.size(); x += 3) memcpy(&fillRow[x], options.fill, 3);
    }
    if (options.size != 0 && (d.width > options.size || d.height > options.size)) {
        if (!convertThumbnail(filter, in, d, kind, out, options, failure, cutAt, fillRow.data())) return false;
        // What was kept is no failure.
        if (cutHere.verdict.kind != VerdictKind::Sound) *failure = Failure();
        if (cut != nullptr) *cut = cutHere;
        return true;
    }

    // One count over both passes: the first stops as soon as it has seen
    // enough, and the total then shrinks to the rows it read and one pass.
    const bool census = needsCensus(kind);
    uint64_t total = uint64_t{d.height} * (census ? 2 : 1);
    ColorCensus colors;
    uint64_t done = 0;
    if (census) {
        CountingCensus taker(&colors, d.width, kind == OutputKind::Pbm, &options, total);
        const StreamEnd end = streamXwd(filter, in, d, &taker, failure, cutAt);
        if (end == StreamEnd::Failed) return false;
        // The fill is a colour of the picture too.
        if (end == StreamEnd::Cut) {
            if (!keptAny(cutHere, failure)) return false;
            taker.CensusTaker::takeRow(cutHere.rowsDelivered, fillRow.data());
        }
        done = taker.done;
        total = done + d.height;
    }
    std::string why;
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
    const StreamEnd end = streamXwd(filter, in, d, &consumer, failure, cutAt);
    if (end == StreamEnd::Failed) return false;
    bool written = end != StreamEnd::Stopped;
    if (end == StreamEnd::Cut) {
        if (!keptAny(cutHere, failure)) return false;
        for (uint32_t y = cutHere.rowsDelivered; written && y < d.height; ++y)
            written = consumer.takeRow(y, fillRow.data());
    }
    if (!written || !writer->finish()) {
        *failure = Failure::of(FailureKind::System, Subject::Output, "write failed: " + writer->error());
        return false;
    }
    // What was kept is no failure.
    if (end == StreamEnd::Cut) *failure = Failure();
    if (cut != nullptr) *cut = cutHere;
    return true;
}

}  // namespace host

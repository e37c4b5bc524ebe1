// PNG written around zlib, the same bytes in every build. The rows go out in
// strips, each filtered and deflated on a thread of its own: a strip starts
// from the 32 KiB of filtered bytes before it as its dictionary and ends on
// the bit its last block ends on, so the strips join bit to bit into one
// zlib stream, closed by an empty final block. Neighbouring strips whose
// blocks are small are read back and coded again as one block.
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "deflateblocks.h"
#include "pngfilter.h"
#include "writers.h"

namespace host {

namespace {

// --- bytes --------------------------------------------------------------------

inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// --- filters ------------------------------------------------------------------

// The filter whose bytes lie nearest zero; adds the winner's cost to *spent.
Filter chooseFilter(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp,
                    uint64_t* spent) {
    uint32_t sum[5];
    filterCostsFast(row, prev, n, bpp, sum);
    int best = 0;
    for (int f = 1; f < 5; ++f)
        if (sum[f] < sum[best]) best = f;
    *spent += sum[best];
    return static_cast<Filter>(best);
}

// --- how a strip is deflated ------------------------------------------------

struct Deflate {
    int level;
    int strategy;
    int maxChain;  // 0: the level's own; else hash chains cut at this length
    // 0: the level's own; else the match length past which the search for a
    // longer one goes a quarter as far (level 9 tuned: level 9's own is 32).
    int goodLength;
};

// The strong settings: level 9 with its whole chains, what a strip is
// deflated with once chosen, packed rows too. On screens the last percents
// lie in long chains (a cap of 192 costs 6 % on xterm text, one of 1024
// 0.7 % on a 1-bit page). On filtered rows Z_FILTERED wins on some screens
// and the default strategy on others; rows left unfiltered (text, a smooth
// gradient) want the default, and filtered rows of a gradient, runs of
// zeros, Z_RLE. A search cut to a quarter past matches of 8 costs 0.1 % and
// saves a tenth of the time.
static const Deflate kStrong = {9, Z_FILTERED, 0, 8};
static const Deflate kStrongDefault = {9, Z_DEFAULT_STRATEGY, 0, 8};
static const Deflate kStrongRle = {9, Z_RLE, 0, 0};
// The same with chains cut short, to rank them on a sample: the ranking
// holds, at a fraction of the time. Unfiltered rows go further back, as the
// whole chains do: their repeats lie beyond many that start alike (a
// terminal's background), and with 32 the probe took xterm text for
// smaller filtered.
static const Deflate kProbe = {9, Z_FILTERED, 32, 0};
static const Deflate kProbeDefault = {9, Z_DEFAULT_STRATEGY, 32, 0};
static const Deflate kProbeUnfiltered = {9, Z_DEFAULT_STRATEGY, 128, 0};
// Fast settings for noisy rows: whether matches pay there at all, and where
// they do not, the two ways of coding little but codes.
static const Deflate kMatchProbe = {1, Z_DEFAULT_STRATEGY, 0, 0};
static const Deflate kRunProbe = {1, Z_RLE, 0, 0};

// Mean filtered cost per byte above which a strip counts as noisy.
constexpr uint64_t kNoisy = 6;
// Matches pay when the match probe comes out under this share (in tenths)
// of what codes alone would need.
constexpr uint64_t kMatchesPayTenths = 9;

// log2(x) in 16.16 fixed point, the fraction taken linearly: integers
// only, so that every build makes the same choice.
uint64_t log2Fixed(uint64_t x) {
    int top = 63;
    while (top > 0 && !(x >> top)) --top;
    uint64_t frac = top >= 16 ? (x >> (top - 16)) & 0xFFFF : (x << (16 - top)) & 0xFFFF;
    return (static_cast<uint64_t>(top) << 16) + frac;
}

// What the bytes need in bytes at best when each is coded on its own.
uint64_t orderZeroBytes(const uint8_t* data, size_t size) {
    uint64_t count[256] = {};
    for (size_t i = 0; i < size; ++i) ++count[data[i]];
    const uint64_t whole = log2Fixed(size);
    uint64_t bits = 0;  // 16.16
    for (uint64_t c : count)
        if (c != 0) bits += c * (whole - log2Fixed(c));
    return bits >> 19;
}

// --- strips -----------------------------------------------------------------

// A deflate's output. Sized to the bound but left unfilled, so that only the
// pages the output reaches are ever touched: the bound is the input's size,
// most screens need a tenth of it.
class Bytes {
public:
    uint8_t* reserve(size_t n) {
        if (n > capacity_) {
            data_.reset(new uint8_t[n]);
            capacity_ = n;
        }
        size_ = 0;
        return data_.get();
    }
    void setSize(size_t n) { size_ = n; }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0, capacity_ = 0;
};

constexpr size_t kWindow = 32768;
// Small strips spread the whole chains' time over more threads and keep the
// memory of those in flight down; the code tables each would cost go where
// neighbours are coded as one block. At 256 KiB a 1600 x 1000 screen is too
// few strips for the cores.
constexpr size_t kStripBytes = 128 * 1024;
// A strip's blocks are read back where they come to less than 1/kParseShare
// of its rows: there the code tables that each strip costs count.
constexpr size_t kParseShare = 8;
// Deflated strips gather into IDAT chunks of about this size.
constexpr size_t kIdatBytes = 256 * 1024;

// How a strip's rows go into the stream: each with the filter chosen for it,
// or all unfiltered.
enum class RowMode : uint8_t { kUnknown, kAdaptive, kUnfiltered };

struct Strip {
    // Rows as the stream holds them, a filter byte and the row: `contextRows`
    // of the strip before (the first only as the row above the next), then
    // the strip's own. Filtered in place.
    std::vector<uint8_t> lines;
    size_t contextRows = 0;
    size_t rows = 0;
    size_t index = 0;    // its place in the picture
    bool first = false;  // the picture's first strip: zeros above it
    bool last = false;
    // Its choice, made before its deflate and perhaps on another worker.
    std::vector<uint8_t> filters;   // each line's filter
    // Its lines from the first one used on, filtered aside for the sample;
    // empty where no sample was taken.
    std::vector<uint8_t> filtered;
    RowMode mode = RowMode::kUnknown;
    const Deflate* setting = nullptr;
    // Results.
    Bytes packed;  // raw deflate blocks; the last byte holds tailBits of them, or all 8
    unsigned tailBits = 0;
    // The blocks read back, where they came out small enough for their
    // symbols to be coded again with a neighbour's: a strip's code tables
    // then go.
    bool parsed = false;
    bool stored = false;  // a block is stored, so starts on a byte of the strip's own
    std::vector<uint32_t> symbols;
    DeflateTally tally;
    // What it holds (rows, rows filtered aside, output, symbols), counted
    // against the budget.
    size_t heldBytes = 0;
    uLong adler = 1;
    uint64_t filteredBytes = 0;
    bool ok = false;
    bool done = false;
};

// How many bits of a strip's output are its blocks.
uint64_t blockBits(const Strip& s) {
    return uint64_t{s.packed.size()} * 8 - (s.tailBits == 0 ? 0 : 8 - s.tailBits);
}

// One deflate stream a worker reuses for every strip and setting.
class Compressor {
public:
    ~Compressor() {
        if (live_) deflateEnd(&z_);
    }
    // Deflates data after dict into out, its blocks ending where their bits
    // do: out's last byte holds *tailBits of them (0: all 8). False when
    // zlib fails.
    bool run(const Deflate& d, const uint8_t* dict, size_t dictSize, const uint8_t* data,
             size_t size, Bytes* out, unsigned* tailBits = nullptr) {
        if (!live_) {
            memset(&z_, 0, sizeof z_);
            if (deflateInit2(&z_, d.level, Z_DEFLATED, -15, 9, d.strategy) != Z_OK) return false;
            live_ = true;
        } else if (deflateReset(&z_) != Z_OK || deflateParams(&z_, d.level, d.strategy) != Z_OK) {
            return false;
        }
        // Level 9's own: 32, 258, 258, 4096.
        if ((d.maxChain > 0 || d.goodLength > 0) &&
            deflateTune(&z_, d.goodLength > 0 ? d.goodLength : 32, 258, 258,
                        d.maxChain > 0 ? d.maxChain : 4096) != Z_OK)
            return false;
        if (dictSize > 0 && deflateSetDictionary(&z_, dict, static_cast<uInt>(dictSize)) != Z_OK)
            return false;
        const size_t bound = deflateBound(&z_, static_cast<uLong>(size)) + 16;
        z_.next_in = const_cast<Bytef*>(data);
        z_.avail_in = static_cast<uInt>(size);
        z_.next_out = out->reserve(bound);
        z_.avail_out = static_cast<uInt>(bound);
        // The bound leaves room to spare: a full buffer may hide bytes not out.
        if (deflate(&z_, Z_BLOCK) != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) return false;
        unsigned pending = 0;
        int bits = 0;
        if (deflatePending(&z_, &pending, &bits) != Z_OK || pending != 0) return false;
        // Up to seven bits are held back; a sync flush puts them out in the
        // low bits of its first byte, an empty stored block after them.
        size_t produced = bound - z_.avail_out;
        if (bits > 0) {
            if (deflate(&z_, Z_SYNC_FLUSH) != Z_OK || z_.avail_out == 0) return false;
            ++produced;
        }
        out->setSize(produced);
        if (tailBits != nullptr) *tailBits = static_cast<unsigned>(bits);
        return true;
    }

private:
    z_stream z_;
    bool live_ = false;
};

struct Shape {
    size_t rowBytes;
    size_t bpp;
    // Palette indices and packed gray levels are not quantities: differences
    // of them only scatter the runs that screens are made of.
    bool packed;
};


// Each strip's row mode, for the strip after it: the 32 KiB it starts from
// must be the very bytes the stream holds before it. A strip's mode is known
// early, before its deflate, and the strip before is always taken first.
class ModeBoard {
public:
    // Before any worker starts: posting then never allocates, so a worker
    // that failed can still post and free the strip after it.
    void size(size_t strips) { modes_.assign(strips, RowMode::kUnknown); }
    void publish(size_t strip, RowMode mode) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (strip < modes_.size() && modes_[strip] == RowMode::kUnknown) modes_[strip] = mode;
        }
        known_.notify_all();
    }
    RowMode await(size_t strip) {
        std::unique_lock<std::mutex> lock(mutex_);
        known_.wait(lock, [&] { return strip < modes_.size() && modes_[strip] != RowMode::kUnknown; });
        return modes_[strip];
    }

private:
    std::mutex mutex_;
    std::condition_variable known_;
    std::vector<RowMode> modes_;  // a byte a strip, whatever the height
};

// What a worker keeps between strips.
struct WorkerBuffers {
    Compressor z;
    Bytes candidate;  // a band's trial
    std::vector<uint8_t> band;  // a band of rows filtered aside
};

// Filters lines [from, to) of `lines` bottom up by `filters`, in place; the
// row above `from` is `above` (raw).
void filterLines(const Shape& shape, uint8_t* lines, const uint8_t* filters, size_t from, size_t to,
                 const uint8_t* above) {
    const size_t n = shape.rowBytes, line = n + 1;
    for (size_t r = to; r-- > from;) {
        uint8_t* row = lines + (r - from) * line;
        const uint8_t* up = r == from ? above : row - line + 1;
        row[0] = filters[r];
        applyFilter(static_cast<Filter>(filters[r]), row + 1, up, n, shape.bpp);
    }
}

constexpr size_t kBandBytes = 32768;

// A band of rows from a strip's middle with the 32 KiB before it, raw and
// filtered aside: a sample noisy rows' settings are tried on.
struct Band {
    const uint8_t* raw;       // the strip's own lines
    const uint8_t* filtered;  // a worker's copy
    size_t at;                // where the band starts, past its dictionary
    size_t dictBytes;
    size_t bytes;
};

Band bandOf(const Shape& shape, const Strip& s, size_t from, WorkerBuffers* w,
            const std::vector<uint8_t>& zeros) {
    const size_t line = shape.rowBytes + 1;
    const size_t total = s.contextRows + s.rows;
    const size_t bandRows = (kBandBytes + line - 1) / line;
    const size_t dictRows = (kWindow + line - 1) / line;
    size_t start = s.contextRows;
    if (s.rows > bandRows) start += (s.rows - bandRows) / 2;
    const size_t end = start + bandRows < total ? start + bandRows : total;
    const size_t top = start - from > dictRows ? start - dictRows : from;
    const uint8_t* raw = s.lines.data() + top * line;
    const uint8_t* above = top == 0 ? zeros.data() : raw - line + 1;
    w->band.assign(raw, raw + (end - top) * line);
    filterLines(shape, w->band.data(), s.filters.data(), top, end, above);
    const size_t before = (start - top) * line;
    return {raw, w->band.data(), before, before < kWindow ? before : kWindow, (end - start) * line};
}

// The setting for noisy rows, or none where matches pay: the match probe
// must beat codes alone by the margin (it does on tiled pictures and
// screens, not on photos); where it does not, the smaller on the band of
// it and the run probe.
const Deflate* noisySetting(const Band& band, WorkerBuffers* w) {
    const uint8_t* data = band.filtered + band.at;
    if (!w->z.run(kMatchProbe, data - band.dictBytes, band.dictBytes, data, band.bytes,
                  &w->candidate))
        return nullptr;
    const size_t matched = w->candidate.size();
    if (matched * 10 < kMatchesPayTenths * orderZeroBytes(data, band.bytes)) return nullptr;
    if (!w->z.run(kRunProbe, data - band.dictBytes, band.dictBytes, data, band.bytes,
                  &w->candidate))
        return &kMatchProbe;
    return w->candidate.size() < matched ? &kRunProbe : &kMatchProbe;
}

// A strip's choice is made on a sample: a piece of 16 KiB for every 64 KiB
// of its rows, each after the 32 KiB before it, a quarter of the strip in
// all. The pieces lie where the rows' filtered costs are spread evenly: a
// strip of flat colour with a few lines of text is judged by the text
// (pieces spread evenly over the rows found only the flat colour there,
// and the text went out run-length coded).
constexpr size_t kSpanBytes = 65536;
constexpr size_t kPieceBytes = 16384;
// Whole chains still find more in unfiltered rows than the probe's do:
// unfiltered rows are taken at 1 - 1/kUnfilteredCredit of their size.
constexpr size_t kUnfilteredCredit = 64;
// The sample deflates each kind of rows after its own kind, but a strip
// starts from the rows the strip before wrote: one that changes kind loses
// that dictionary, and the strip after it loses its own. The kind of the
// strip before is taken at 1 - 1/kStayCredit of its size (on a busy desktop
// one flat strip that came out filtered cost 0.3 %).
constexpr size_t kStayCredit = 32;

struct Piece {
    size_t at, bytes, dict;  // offsets from the strip's first line `from`
};

// Filters the strip aside into s.filtered, and lists its sample's pieces.
// spentBefore[r]: the rows' filtered costs summed up to row r.
void sampleOf(const Shape& shape, Strip& s, size_t from, const std::vector<uint8_t>& zeros,
              const std::vector<uint64_t>& spentBefore, std::vector<Piece>* pieces) {
    const size_t line = shape.rowBytes + 1;
    const size_t own = s.contextRows, total = own + s.rows;
    const uint8_t* raw = s.lines.data() + from * line;
    s.filtered.assign(raw, raw + (total - from) * line);
    filterLines(shape, s.filtered.data(), s.filters.data(), from, total,
                from == 0 ? zeros.data() : raw - line + 1);
    const size_t pieceRows = kPieceBytes / line > 0 ? kPieceBytes / line : 1;
    auto piece = [&](size_t a, size_t b) {
        const size_t at = (a - from) * line;
        pieces->push_back({at, (b - a) * line, at < kWindow ? at : kWindow});
    };
    pieces->clear();
    const size_t count = (s.rows * line + kSpanBytes - 1) / kSpanBytes;
    if (s.rows <= count * pieceRows) {
        piece(own, total);
        return;
    }
    const uint64_t spent = spentBefore[total] - spentBefore[own];
    size_t m = own;
    for (size_t i = 0; i < count; ++i) {
        // The row at the middle of the i-th share of the costs, or of the
        // rows where they are all flat.
        if (spent == 0) {
            m = own + s.rows * (2 * i + 1) / (2 * count);
        } else {
            const uint64_t at = spentBefore[own] + spent * (2 * i + 1) / (2 * count);
            while (m + 1 < total && spentBefore[m + 1] <= at) ++m;
        }
        size_t a = m < own + pieceRows / 2 ? own : m - pieceRows / 2;
        if (a + pieceRows > total) a = total - pieceRows;
        piece(a, a + pieceRows);
    }
}

// The rows and setting for a strip where matches pay: each candidate
// deflates the sample with chains cut short, the smallest of each kind of
// rows is kept, and the smaller of those two, once credited, takes the
// strip, to be deflated once with its strong setting. Waits on the choice
// of the strip before.
RowMode chooseMode(const Strip& s, size_t from, size_t line, const std::vector<Piece>& pieces,
                   WorkerBuffers* w, const Deflate** setting, ModeBoard* board) {
    struct Candidate {
        RowMode mode;
        const Deflate* probe;
        const Deflate* strong;
        const uint8_t* lines;
    };
    const uint8_t* raw = s.lines.data() + from * line;
    const Candidate candidates[] = {
        {RowMode::kAdaptive, &kProbe, &kStrong, s.filtered.data()},
        {RowMode::kAdaptive, &kProbeDefault, &kStrongDefault, s.filtered.data()},
        {RowMode::kUnfiltered, &kProbeUnfiltered, &kStrongDefault, raw},
        {RowMode::kAdaptive, &kStrongRle, &kStrongRle, s.filtered.data()}};
    auto sizeOn = [&](const Candidate& c, const std::vector<Piece>& on) {
        size_t size = 0;
        for (const Piece& p : on) {
            if (!w->z.run(*c.probe, c.lines + p.at - p.dict, p.dict, c.lines + p.at, p.bytes,
                          &w->candidate))
                return SIZE_MAX / 2;
            size += w->candidate.size();
        }
        return size;
    };
    size_t best[2] = {SIZE_MAX, SIZE_MAX};
    const Candidate* pick[2] = {&candidates[0], &candidates[2]};
    for (const Candidate& c : candidates) {
        const int k = c.mode == RowMode::kUnfiltered;
        const size_t size = sizeOn(c, pieces);
        if (size < best[k]) {
            best[k] = size;
            pick[k] = &c;
        }
    }
    best[1] -= best[1] / kUnfilteredCredit;
    if (!s.first) {
        const int same = board->await(s.index - 1) == RowMode::kUnfiltered;
        best[same] -= best[same] / kStayCredit;
    }
    const int k = best[1] < best[0];
    *setting = pick[k]->strong;
    return pick[k]->mode;
}

// A strip's filters, row mode and setting, its mode posted for the strip
// after it: a worker's first task on a strip.
void chooseStrip(const Shape& shape, Strip* s, WorkerBuffers* w, ModeBoard* board) {
    const size_t n = shape.rowBytes, line = n + 1;
    const size_t total = s->contextRows + s->rows;
    std::vector<uint8_t> zeros(n, 0);
    const size_t from = s->first ? 0 : 1;  // the first context row is only the row above
    const uint8_t* lines = s->lines.data();
    uint64_t spent = 0;
    s->mode = RowMode::kUnfiltered;
    s->setting = &kStrongDefault;
    if (!shape.packed) {
        // Every row's filter, chosen while all rows are still raw.
        s->filters.assign(total, kNone);
        std::vector<uint64_t> spentBefore(total + 1, 0);
        for (size_t r = from; r < total; ++r) {
            const uint8_t* row = lines + r * line + 1;
            const uint8_t* above = r == 0 ? zeros.data() : row - line;
            s->filters[r] = chooseFilter(row, above, n, shape.bpp, &spent);
            spentBefore[r + 1] = spent;
        }
        s->mode = RowMode::kAdaptive;
        const bool noisy = spent > kNoisy * ((total - from) * n);
        const Deflate* quick = noisy ? noisySetting(bandOf(shape, *s, from, w, zeros), w) : nullptr;
        if (quick != nullptr) {
            s->setting = quick;
        } else {
            std::vector<Piece> pieces;
            sampleOf(shape, *s, from, zeros, spentBefore, &pieces);
            s->mode = chooseMode(*s, from, line, pieces, w, &s->setting, board);
        }
    }
    board->publish(s->index, s->mode);
}

// Filters and deflates a chosen strip: its second task.
void deflateStrip(const Shape& shape, Strip* s, WorkerBuffers* w, ModeBoard* board) {
    const size_t n = shape.rowBytes, line = n + 1;
    const size_t total = s->contextRows + s->rows;
    const size_t from = s->first ? 0 : 1;
    const uint8_t* lines = s->lines.data();
    const RowMode mode = s->mode;
    // The context as the strip before wrote it, then the strip's own rows:
    // filtered rows are a row's filter applied to it and the raw row above,
    // so the strip before filtered its rows as this one does. Rows filtered
    // aside for the sample go out from there.
    const RowMode before = s->first ? mode : board->await(s->index - 1);
    const size_t own = s->contextRows * line;
    uint8_t* raw = s->lines.data();
    const bool aside = !s->filtered.empty();
    const uint8_t* filtered = aside ? s->filtered.data() - from * line : raw;
    if (!aside) {
        const std::vector<uint8_t> zeros(n, 0);
        // Bottom up, so that the row above is still raw.
        if (mode == RowMode::kAdaptive)
            filterLines(shape, raw + own, s->filters.data(), s->contextRows, total,
                        s->contextRows == 0 ? zeros.data() : lines + own - line + 1);
        if (s->contextRows > from && before == RowMode::kAdaptive)
            filterLines(shape, raw + from * line, s->filters.data(), from, s->contextRows,
                        lines + (from - 1) * line + 1);
    }
    const size_t contextBytes = own - from * line;
    const size_t dictSize = contextBytes < kWindow ? contextBytes : kWindow;
    const uint8_t* data = (mode == RowMode::kAdaptive ? filtered : lines) + own;
    const uint8_t* dict = (before == RowMode::kAdaptive ? filtered : lines) + own - dictSize;
    const size_t size = s->rows * line;
    s->filteredBytes = size;
    s->adler = adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(size));
    s->ok = w->z.run(*s->setting, dict, dictSize, data, size, &s->packed, &s->tailBits);
    if (s->ok && s->packed.size() < size / kParseShare) {
        DeflateRead read;
        s->parsed = readDeflateBlocks(s->packed.data(), blockBits(*s), &read);
        if (s->parsed) {
            s->stored = read.stored;
            s->symbols = std::move(read.symbols);
            s->tally.add(s->symbols);
        }
    }
    // Only the result stays in memory while the strip waits its turn.
    std::vector<uint8_t>().swap(s->lines);
    std::vector<uint8_t>().swap(s->filtered);
    std::vector<uint8_t>().swap(s->filters);
}

// --- the encoder ------------------------------------------------------------

class ZlibPngEncoder : public PngEncoder {
public:
    ZlibPngEncoder(OutputStream& out, unsigned threads) : buf_(out), threads_(threads) {}
    ~ZlibPngEncoder() override { stopWorkers(); }

    bool begin(uint32_t width, uint32_t height, const PngPlan& plan) override {
        try {
            return start(width, height, plan);
        } catch (const std::bad_alloc&) {
            return fail("out of memory for the PNG encoder");
        } catch (const std::system_error&) {
            return fail("cannot start the PNG encoder's threads");
        }
    }
    bool writeRow(const uint8_t* row) override {
        if (!error_.empty()) return false;
        if (rowsIn_ >= height_) return fail("the PNG got more rows than its height");
        try {
            if (!current_) newStrip();
            Strip& s = *current_;
            const size_t line = shape_.rowBytes + 1;
            uint8_t* at = s.lines.data() + (s.contextRows + s.rows) * line;
            at[0] = kNone;
            memcpy(at + 1, row, shape_.rowBytes);
            ++s.rows;
            ++rowsIn_;
            if (rowsIn_ == height_ || s.rows == rowsPerStrip_) return submit();
            return true;
        } catch (const std::bad_alloc&) {
            return fail("out of memory for the PNG's rows");
        }
    }
    bool finish() override {
        if (!error_.empty()) return false;
        if (rowsIn_ != height_) return fail("the PNG did not get all its rows");
        try {
            if (!drain(0)) return false;
        } catch (const std::bad_alloc&) {
            return fail("out of memory for the PNG encoder");
        }
        static const uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
        if (!buf_.write(kEnd, sizeof kEnd) || !buf_.flush()) return fail(buf_.stream().reason());
        return true;
    }
    std::string error() const override { return error_; }

private:
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    bool start(uint32_t width, uint32_t height, const PngPlan& plan) {
        width_ = width;
        height_ = height;
        shape_.rowBytes = pngRowBytes(width, plan);
        shape_.bpp = plan.color == PngColor::Rgb ? 3 : 1;
        shape_.packed = plan.color == PngColor::Palette || plan.bitDepth < 8;
        const size_t line = shape_.rowBytes + 1;
        // Enough rows before a strip to fill a window, and the row above them.
        contextRows_ = (kWindow + line - 1) / line + 1;
        rowsPerStrip_ = kStripBytes / line;
        if (rowsPerStrip_ < contextRows_) rowsPerStrip_ = contextRows_;
        if (threads_ == 0) threads_ = std::thread::hardware_concurrency();
        if (threads_ == 0) threads_ = 1;
        // Each worker and each strip in flight holds about a strip's bytes,
        // and a deflated one only its output: both are bounded, so the memory
        // is whatever the picture's height. Strips that wait their turn once
        // deflated must not hold back the next rows: a slow strip ahead of
        // them would leave the workers idle.
        unsigned workers = threads_ < kMaxWorkers ? threads_ : kMaxWorkers;
        const uint64_t stripBytes = uint64_t{contextRows_ + rowsPerStrip_} * line;
        const uint64_t fit = kStripBudget / stripBytes;
        const unsigned most = 3 * workers + 2;
        inFlight_ = fit < 2 ? 2 : fit > most ? most : static_cast<unsigned>(fit);
        if (workers > inFlight_) workers = inFlight_;
        // No more threads than strips: a small picture is packed where it is.
        const uint64_t strips = (uint64_t{height} + rowsPerStrip_ - 1) / rowsPerStrip_;
        board_.size(static_cast<size_t>(strips));
        if (workers > strips) workers = static_cast<unsigned>(strips);
        if (!writeHeader(plan)) return false;
        if (workers > 1)
            for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
        return true;
    }

    bool chunk(const char* type, const uint8_t* data, size_t size) {
        uint8_t head[8];
        putBe32(head, static_cast<uint32_t>(size));
        memcpy(head + 4, type, 4);
        uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
        if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
        uint8_t tail[4];
        putBe32(tail, static_cast<uint32_t>(crc));
        if (!buf_.write(head, 8) || (size > 0 && !buf_.write(data, size)) || !buf_.write(tail, 4))
            return fail(buf_.stream().reason());
        return true;
    }

    bool writeHeader(const PngPlan& plan) {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (!buf_.write(kSignature, 8)) return fail(buf_.stream().reason());
        uint8_t ihdr[13];
        putBe32(ihdr, width_);
        putBe32(ihdr + 4, height_);
        ihdr[8] = static_cast<uint8_t>(plan.bitDepth);
        ihdr[9] = plan.color == PngColor::Gray ? 0 : plan.color == PngColor::Palette ? 3 : 2;
        ihdr[10] = ihdr[11] = ihdr[12] = 0;
        if (!chunk("IHDR", ihdr, sizeof ihdr)) return false;
        if (plan.color == PngColor::Palette) {
            std::vector<uint8_t> plte;
            for (uint32_t c : plan.palette) {
                plte.push_back(static_cast<uint8_t>(c >> 16));
                plte.push_back(static_cast<uint8_t>(c >> 8));
                plte.push_back(static_cast<uint8_t>(c));
            }
            if (!chunk("PLTE", plte.data(), plte.size())) return false;
        }
        // The zlib header: deflate, a 32 KiB window, the strongest level.
        static const uint8_t kZlibHeader[2] = {0x78, 0xDA};
        pending_.assign(kZlibHeader, kZlibHeader + 2);
        return true;
    }

    void newStrip() {
        auto s = std::make_unique<Strip>();
        const size_t n = shape_.rowBytes;
        s->first = rowsIn_ == 0;
        s->index = strips_++;
        s->contextRows = s->first ? 0 : contextRows_;
        s->lines.resize((s->contextRows + rowsPerStrip_) * (n + 1));
        if (!s->first) memcpy(s->lines.data(), context_.data(), context_.size());
        current_ = std::move(s);
    }

    bool submit() {
        Strip& s = *current_;
        s.last = rowsIn_ == height_;
        if (!s.last) {
            // The next strip's context, taken before the worker filters these rows.
            const size_t line = shape_.rowBytes + 1;
            const size_t have = s.contextRows + s.rows;
            context_.assign(s.lines.data() + (have - contextRows_) * line,
                            s.lines.data() + have * line);
        }
        Strip* raw = current_.get();
        raw->heldBytes = raw->lines.size();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            heldBytes_ += raw->heldBytes;
            order_.push_back(std::move(current_));
            if (!workers_.empty()) queue_.push_back(raw);
        }
        if (workers_.empty()) {
            chooseStrip(shape_, raw, &inline_, &board_);
            deflateStrip(shape_, raw, &inline_, &board_);
            held(raw);
            raw->done = true;
        } else {
            wake_.notify_one();
        }
        return drain(inFlight_ - 1);
    }

    // Writes finished strips in order until at most `keep` are left, within
    // the budget of rows held.
    bool drain(size_t keep) {
        for (;;) {
            std::unique_ptr<Strip> s;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (order_.empty() || (order_.size() <= keep && heldBytes_ <= kStripBudget))
                    return true;
                done_.wait(lock, [this] { return order_.front()->done; });
                s = std::move(order_.front());
                order_.pop_front();
                heldBytes_ -= s->heldBytes;
            }
            if (!s->ok) return fail("the PNG's deflate failed");
            adler_ = adler32_combine(adler_, s->adler, static_cast<z_off_t>(s->filteredBytes));
            const bool last = s->last;
            join(std::move(s));
            if (last) {
                closeGroup();
                // An empty final block with the fixed codes: BFINAL, BTYPE 01
                // and the end-of-block code, seven zeros.
                putStream([](BitSink* b) {
                    b->put(3, 3);
                    b->put(0, 7);
                    b->toByte();
                });
                uint8_t a[4];
                putBe32(a, static_cast<uint32_t>(adler_));
                pending_.insert(pending_.end(), a, a + 4);
            }
            if (last || pending_.size() >= kIdatBytes) {
                if (!chunk("IDAT", pending_.data(), pending_.size())) return false;
                pending_.clear();
            }
        }
    }

    // Strips in the picture's order join the stream in groups: a strip whose
    // symbols are coded with the group's for fewer bits than it came out
    // in joins the group, else the group goes out as one block (or as its
    // one strip came out) and the strip starts the next. The strips are the
    // unit of the threads' work; the groups, of the code tables.
    void join(std::unique_ptr<Strip> s) {
        if (!s->parsed) {
            closeGroup();
            putStrip(*s);
            return;
        }
        const uint64_t bits = blockBits(*s);
        if (groupStrips_ > 0 && groupSymbols_.size() + s->symbols.size() <= kGroupSymbols) {
            DeflateTally both = groupTally_;
            both.add(s->tally);
            const uint64_t joined = dynamicBlockBits(both);
            if (joined < groupBits_ + bits) {
                groupSymbols_.insert(groupSymbols_.end(), s->symbols.begin(), s->symbols.end());
                groupTally_ = both;
                groupBits_ = joined;
                ++groupStrips_;
                groupFirst_.reset();
                return;
            }
        }
        closeGroup();
        groupSymbols_ = std::move(s->symbols);
        groupTally_ = s->tally;
        groupBits_ = bits;
        groupStrips_ = 1;
        groupFirst_ = std::move(s);
    }

    void closeGroup() {
        if (groupStrips_ == 1) {
            putStrip(*groupFirst_);
        } else if (groupStrips_ > 1) {
            putStream([this](BitSink* b) { writeDynamicBlock(b, groupTally_, groupSymbols_); });
        }
        groupSymbols_.clear();
        groupTally_ = DeflateTally();
        groupBits_ = 0;
        groupStrips_ = 0;
        groupFirst_.reset();
    }

    // A strip's blocks as they came out. A stored block starts on a byte
    // of the strip's own: where the stream stands between bytes, an empty
    // stored block first brings it to one (the blocks of a strip not read
    // back may hold stored ones).
    void putStrip(const Strip& s) {
        putStream([&s](BitSink* b) {
            if ((!s.parsed || s.stored) && b->carryBits() != 0) {
                b->put(0, 3);  // not final, stored
                b->toByte();
                b->put(0xFFFF0000u, 32);  // LEN 0, NLEN
            }
            b->putBlocks(s.packed.data(), s.packed.size(), s.tailBits);
        });
    }

    // Bits after the stream's, through a sink that takes on its carry and
    // leaves its own.
    template <class Put>
    void putStream(Put put) {
        BitSink sink(&pending_, carry_, carryBits_);
        put(&sink);
        sink.flush();
        carry_ = sink.carry();
        carryBits_ = sink.carryBits();
    }

    // A worker's tasks: the choices first, as their strips come, then the
    // deflates in the picture's order. A strip's deflate waits on the choice
    // of the strip before it, so choices made ahead leave no worker waiting,
    // and the last strips' deflates start as soon as workers are free.
    void work() {
        WorkerBuffers buffers;
        for (;;) {
            Strip* s;
            bool choice;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty() || !chosen_.empty(); });
                choice = !queue_.empty();
                std::deque<Strip*>& from = choice ? queue_ : chosen_;
                if (from.empty()) return;
                s = from.front();
                from.pop_front();
            }
            bool failed = false;
            try {
                if (choice)
                    chooseStrip(shape_, s, &buffers, &board_);
                else
                    deflateStrip(shape_, s, &buffers, &board_);
            } catch (const std::bad_alloc&) {
                failed = true;
                s->ok = false;
                // The strip after must not wait on it; the picture fails anyway.
                board_.publish(s->index, RowMode::kAdaptive);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                held(s);
                if (choice && !failed)
                    chosen_.push_back(s);
                else
                    s->done = true;
            }
            if (choice && !failed)
                wake_.notify_one();
            else
                done_.notify_all();
        }
    }

    // What a strip holds now: its rows and those filtered aside, or once
    // deflated its output only. Under the lock.
    void held(Strip* s) {
        heldBytes_ -= s->heldBytes;
        s->heldBytes = s->lines.size() + s->filtered.size() + s->packed.size() +
                       s->symbols.size() * sizeof(uint32_t);
        heldBytes_ += s->heldBytes;
    }

    void stopWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

    static constexpr unsigned kMaxWorkers = 16;
    // A group of strips coded as one block holds at most this many symbols:
    // it goes out only once closed, and the last one closes with the picture.
    static constexpr size_t kGroupSymbols = 65536;
    static constexpr uint64_t kStripBudget = 8 * 1024 * 1024;
    size_t heldBytes_ = 0;
    WriteBuffer buf_;
    unsigned threads_;
    unsigned inFlight_ = 1;
    uint32_t width_ = 0, height_ = 0, rowsIn_ = 0;
    Shape shape_{};
    size_t contextRows_ = 0, rowsPerStrip_ = 1;
    std::unique_ptr<Strip> current_;
    std::vector<uint8_t> context_;
    std::vector<uint8_t> pending_;  // the next IDAT's bytes
    uint8_t carry_ = 0;             // the stream's bits past its last whole byte
    unsigned carryBits_ = 0;
    uLong adler_ = 1;
    // The strips joined so far and not yet out.
    std::vector<uint32_t> groupSymbols_;
    DeflateTally groupTally_;
    uint64_t groupBits_ = 0;  // what the group would come to now
    size_t groupStrips_ = 0;
    std::unique_ptr<Strip> groupFirst_;  // a group of one goes out as it came
    // Strips in the order they are written, those whose choice no worker
    // has taken, and those chosen whose deflate none has.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<std::unique_ptr<Strip>> order_;
    std::deque<Strip*> queue_, chosen_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    size_t strips_ = 0;
    ModeBoard board_;
    // The one-thread path's own buffers.
    WorkerBuffers inline_;
    std::string error_;
};

}  // namespace

std::unique_ptr<PngEncoder> makePngEncoder(OutputStream& out, unsigned threads) {
    return std::make_unique<ZlibPngEncoder>(out, threads);
}

const char* pngEncoderName() { return "zlib"; }

}  // namespace host

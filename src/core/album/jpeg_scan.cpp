#include "album/jpeg_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

// How the two threads share one scan that has no restart markers. Huffman
// codes resynchronise: a decoder started at an arbitrary bit, believing it is
// at the start of an MCU, reads garbage for a while and then, almost always
// within a few MCUs, lands on a true MCU boundary and from there reads
// exactly what a decoder from the start reads. So the helper starts in the
// middle and notes the bit position of every MCU it begins; the caller
// decodes from the start, and once past the middle, looks for an MCU it
// begins at a position the helper also noted. At that position both are in
// the same state except for the DC predictors, so everything the helper read
// from there on is right once its DC values are shifted by the difference.
// Whatever goes wrong (no match, a helper that is late or never started) the
// caller simply reads on to the end itself: the helper can only save time,
// never change the result. A scan with restart markers is split exactly at
// the marker nearest its middle instead.

namespace ombrix::jpeg_scan {
namespace {

constexpr int kMaxCoefficient = 1023; // baseline Huffman coding's reach, as on libjpeg's path
constexpr int kLookupBits = 10;
constexpr int kMaxBlocksInMcu = 10;
// Zeros after the scan's bytes: more than one MCU can read (10 blocks of at
// most 64 x 31 bits), so the decoder checks for the end once per MCU only.
constexpr std::size_t kPadding = 4096;
// Below this much entropy-coded data the helper is not worth waking.
constexpr std::uint64_t kSplitBits = std::uint64_t(256) * 1024 * 8;
// The caller gives up looking for a match this many MCUs past the middle.
constexpr std::size_t kSyncWindowMcus = 2048;

constexpr std::array<int, 64> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// ---- The scan's bytes without stuffing and markers ----

struct Restart {
    std::uint64_t position; // in bits, where the interval after the marker starts
    int number;             // 0..7 as written
};

struct Stream {
    std::vector<std::uint8_t> bytes; // kPadding zeros after the data
    std::uint64_t bits = 0;
    std::vector<Restart> restarts;
};

// Up to the first marker other than RSTn, as libjpeg reads it: 0xFF 0x00 is
// 0xFF, fill bytes (0xFF) before a marker are skipped.
Stream destuff(const std::uint8_t *data, std::size_t size)
{
    Stream stream;
    stream.bytes.resize(size + kPadding);
    std::uint8_t *out = stream.bytes.data();
    const std::uint8_t *p = data;
    const std::uint8_t *end = data + size;
    while (p < end) {
        const auto *mark = static_cast<const std::uint8_t *>(std::memchr(p, 0xFF, std::size_t(end - p)));
        const std::uint8_t *stop = mark ? mark : end;
        std::memcpy(out, p, std::size_t(stop - p));
        out += stop - p;
        if (!mark)
            break;
        const std::uint8_t *next = mark + 1;
        while (next < end && *next == 0xFF)
            ++next;
        if (next == end)
            break;
        if (*next == 0x00) {
            *out++ = 0xFF;
        } else if (*next >= 0xD0 && *next <= 0xD7) {
            stream.restarts.push_back({std::uint64_t(out - stream.bytes.data()) * 8, *next - 0xD0});
        } else {
            break;
        }
        p = next + 1;
    }
    const std::size_t used = std::size_t(out - stream.bytes.data());
    stream.bits = std::uint64_t(used) * 8;
    stream.bytes.resize(used + kPadding); // the rest are zeros already
    std::fill(stream.bytes.begin() + std::ptrdiff_t(used), stream.bytes.end(), std::uint8_t(0));
    return stream;
}

// ---- Reading ----

// Bits MSB first from a 64-bit window that is topped up before each symbol
// (the branch-free refill of a byte-aligned reader). The position is exact:
// the window holds the stream's bits [ptr x 8 - count, ptr x 8).
struct BitReader {
    const std::uint8_t *base;
    const std::uint8_t *ptr;
    std::uint64_t window = 0;
    unsigned count = 0;

    BitReader(const std::uint8_t *bytes, std::uint64_t position)
        : base(bytes)
        , ptr(bytes + position / 8)
    {
        refill();
        consume(unsigned(position % 8));
    }
    static std::uint64_t load(const std::uint8_t *p)
    {
        std::uint64_t value;
        std::memcpy(&value, p, sizeof value);
        return __builtin_bswap64(value);
    }
    void refill()
    {
        window |= load(ptr) >> count;
        ptr += (63 - count) >> 3;
        count |= 56;
    }
    std::uint64_t position() const { return std::uint64_t(ptr - base) * 8 - count; }
    unsigned peek(unsigned n) const { return unsigned(window >> (64 - n)); }
    void consume(unsigned n)
    {
        window <<= n;
        count -= n;
    }
    // The JPEG "extend" of the next `size` (1..15) bits.
    int receive(unsigned size)
    {
        const int bits = int(peek(size));
        consume(size);
        return bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    }
};

// One source table: a lookup on the next kLookupBits bits, and canonical
// decoding for longer codes. An entry of the lookup is 0 (not there),
// or: bits 0-4 the bits it takes, bit 5 set if the coefficient's value is in
// bits 16-31 (taken with the code), bits 8-15 the symbol.
struct Decoder {
    std::array<std::uint32_t, 1 << kLookupBits> lookup{};
    std::array<std::int32_t, 17> maxCode{}; // by length; -1: none
    std::array<std::int32_t, 17> offset{};
    std::array<std::uint8_t, 256> values{};
};

constexpr std::uint32_t kHasValue = 1u << 5;

// As libjpeg builds its derived tables, with its checks: false for a table
// that claims more codes than fit.
bool buildDecoder(const HuffmanTable &table, bool dc, Decoder &decoder)
{
    int total = 0;
    for (int length = 1; length <= 16; ++length)
        total += table.bits[std::size_t(length)];
    if (total > 256)
        return false;
    decoder.values = table.values;
    std::int32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = table.bits[std::size_t(length)];
        decoder.offset[std::size_t(length)] = index - code;
        for (int i = 0; i < n; ++i, ++index, ++code) {
            if (code >= (1 << length))
                return false; // more codes than this length holds, or the all-ones one
            const int symbol = table.values[std::size_t(index)];
            if (length > kLookupBits)
                continue;
            const int shift = kLookupBits - length;
            std::uint32_t entry = std::uint32_t(length) | (std::uint32_t(symbol) << 8);
            const int size = symbol & 15;
            if (!dc && size + length <= kLookupBits) {
                // the value's bits are in the lookup index too: one entry per value
                for (int extra = 0; extra < (1 << shift); ++extra) {
                    int value = 0;
                    if (size) {
                        const int bits = extra >> (shift - size);
                        value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
                    }
                    decoder.lookup[std::size_t((code << shift) | extra)] =
                        std::uint32_t(length + size) | kHasValue | (std::uint32_t(symbol) << 8) |
                        (std::uint32_t(std::uint16_t(std::int16_t(value))) << 16);
                }
            } else {
                for (int extra = 0; extra < (1 << shift); ++extra)
                    decoder.lookup[std::size_t((code << shift) | extra)] = entry;
            }
        }
        decoder.maxCode[std::size_t(length)] = n ? code - 1 : -1;
        if (code >= (1 << length))
            return false;
        code <<= 1;
    }
    return true;
}

// A code longer than the lookup, or none at all (-1).
int slowSymbol(const Decoder &decoder, BitReader &bits)
{
    for (unsigned length = kLookupBits + 1; length <= 16; ++length) {
        const std::int32_t code = std::int32_t(bits.peek(length));
        if (code <= decoder.maxCode[length]) {
            const std::int32_t index = code + decoder.offset[length];
            if (index < 0 || index > 255)
                return -1;
            bits.consume(length);
            return decoder.values[std::size_t(index)];
        }
    }
    return -1;
}

// ---- What the decoder keeps ----

// One entry per emitted symbol: the symbol in bits 0-7, its extra bits in
// bits 8-23. A block ends with an entry that has kEnd set, and kNoEob too
// when its last coefficient was the 63rd (no EOB is written then).
constexpr std::uint32_t kEnd = 1u << 31;
constexpr std::uint32_t kNoEob = 1u << 30;

using Frequencies = std::array<std::array<qint64, 257>, 2>; // by target table

struct BlockKind {
    const Decoder *dc;
    const Decoder *ac;
    const float *ratio; // zigzag order
    int component;      // index of its DC predictor
    int table;          // target table
};

struct Part {
    std::vector<std::int16_t> dc; // per block, decoding order, before requantization
    std::vector<std::uint32_t> symbols;
    Frequencies ac{};
    std::size_t mcus = 0;
};

struct Layout {
    std::array<BlockKind, kMaxBlocksInMcu> blocks{};
    int blocksInMcu = 0;
    int components = 0;
    std::size_t totalMcus = 0;
    std::size_t symbolLimit = 0; // entries one part may hold
};

// Reads one block: false if it is not what an intact scan holds.
template <bool Count>
inline bool readBlock(BitReader &bits, const BlockKind &kind, std::int64_t &predictor, Part &part)
{
    bits.refill();
    int dcSize;
    {
        const std::uint32_t entry = kind.dc->lookup[bits.peek(kLookupBits)];
        if (entry) {
            bits.consume(entry & 31);
            dcSize = int(entry >> 8) & 0xFF;
        } else {
            dcSize = slowSymbol(*kind.dc, bits);
        }
        if (dcSize < 0 || dcSize > 15)
            return false;
    }
    if (dcSize)
        predictor += bits.receive(unsigned(dcSize));
    part.dc.push_back(std::int16_t(predictor));

    const float *ratio = kind.ratio;
    int last = 0;
    for (int k = 1; k < 64; ++k) {
        bits.refill();
        const std::uint32_t entry = kind.ac->lookup[bits.peek(kLookupBits)];
        int symbol;
        int value;
        if (entry & kHasValue) {
            bits.consume(entry & 31);
            symbol = int(entry >> 8) & 0xFF;
            value = std::int16_t(entry >> 16);
        } else {
            if (entry) {
                bits.consume(entry & 31);
                symbol = int(entry >> 8) & 0xFF;
            } else {
                symbol = slowSymbol(*kind.ac, bits);
                if (symbol < 0)
                    return false;
            }
            value = (symbol & 15) ? bits.receive(unsigned(symbol & 15)) : 0;
        }
        if ((symbol & 15) == 0 && symbol != 0xF0)
            break; // end of block
        k += symbol >> 4;
        if (k > 63)
            return false;
        if (value == 0)
            continue; // a run of sixteen zeros
        // new = round(old x q_old / q_new), halves away from zero: exactly
        // libjpeg's path's arithmetic, so both give the same coefficients.
        const float scaled = float(value) * ratio[k];
        const int rounded = std::clamp(int(scaled + (scaled < 0 ? -0.5f : 0.5f)), -kMaxCoefficient, kMaxCoefficient);
        if (rounded == 0)
            continue;
        int run = k - last - 1;
        for (; run > 15; run -= 16) {
            part.symbols.push_back(0xF0);
            if constexpr (Count)
                ++part.ac[std::size_t(kind.table)][0xF0];
        }
        const unsigned magnitude = unsigned(rounded < 0 ? -rounded : rounded);
        const unsigned size = unsigned(std::bit_width(magnitude));
        const unsigned extra = unsigned(rounded < 0 ? rounded - 1 : rounded) & ((1u << size) - 1);
        const unsigned out = unsigned(run << 4) | size;
        part.symbols.push_back(out | (extra << 8));
        if constexpr (Count)
            ++part.ac[std::size_t(kind.table)][out];
        last = k;
    }
    part.symbols.push_back(kEnd | (last == 63 ? kNoEob : 0));
    if constexpr (Count) {
        if (last != 63)
            ++part.ac[std::size_t(kind.table)][0x00];
    }
    return true;
}

template <bool Count>
bool readMcu(BitReader &bits, const Layout &layout, std::array<std::int64_t, 4> &predictors, Part &part)
{
    if (part.symbols.size() > layout.symbolLimit)
        return false;
    for (int b = 0; b < layout.blocksInMcu; ++b) {
        const BlockKind &kind = layout.blocks[std::size_t(b)];
        if (!readBlock<Count>(bits, kind, predictors[std::size_t(kind.component)], part))
            return false;
    }
    return true;
}

// Takes the position to the next restart interval, if `mcu` begins one.
// false if the marker is not where it must be.
bool restartIfDue(const Stream &stream, int interval, std::size_t mcu, BitReader &bits,
                  std::array<std::int64_t, 4> &predictors)
{
    if (interval == 0 || mcu == 0 || mcu % std::size_t(interval) != 0)
        return true;
    const std::size_t index = mcu / std::size_t(interval) - 1;
    if (index >= stream.restarts.size() || stream.restarts[index].number != int(index % 8) ||
        bits.position() > stream.restarts[index].position)
        return false;
    bits = BitReader(stream.bytes.data(), stream.restarts[index].position);
    predictors.fill(0);
    return true;
}

// ---- The helper's side ----

struct Mark {
    std::uint64_t position;
    std::size_t symbols; // the helper's symbol count when it began this MCU
};

struct Helper {
    // Set before the helper starts.
    const Stream *stream = nullptr;
    const Layout *layout = nullptr;
    int restartInterval = 0;
    std::uint64_t start = 0;    // bit position
    std::size_t firstMcu = 0;   // exact split: the MCU it starts at
    bool exact = false;
    std::unique_ptr<Mark[]> marks; // speculative: one per MCU begun
    // Shared while it runs.
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> wanted{std::numeric_limits<std::size_t>::max()}; // MCUs it must read
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Its result, read once done.
    Part part;
    bool failed = false;
    std::uint64_t end = 0; // position after its last MCU
    std::array<std::int64_t, 4> predictors{};

    void run()
    {
        BitReader bits(stream->bytes.data(), start);
        std::size_t count = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            if (count >= wanted.load(std::memory_order_relaxed) || count >= layout->totalMcus)
                break;
            if (exact && !restartIfDue(*stream, restartInterval, firstMcu + count, bits, predictors)) {
                failed = true;
                break;
            }
            if (bits.position() > stream->bits) {
                failed = true;
                break;
            }
            if (!exact) {
                marks[count] = {bits.position(), part.symbols.size()};
                published.store(count + 1, std::memory_order_release);
            }
            if (!readMcu<false>(bits, *layout, predictors, part)) {
                failed = true;
                break;
            }
            ++count;
        }
        part.mcus = count;
        end = bits.position();
        done.store(true, std::memory_order_release);
        done.notify_all();
    }

    void waitUntilDone() const
    {
        while (!done.load(std::memory_order_acquire))
            done.wait(false, std::memory_order_acquire);
    }
};

// Whatever happens to the caller, the helper is stopped and waited for
// before what it reads from goes away. The helper itself is shared with its
// task, which may still be returning after it said it was done.
struct HelperGuard {
    std::shared_ptr<Helper> helper;
    ~HelperGuard()
    {
        if (helper) {
            helper->stop.store(true, std::memory_order_relaxed);
            helper->waitUntilDone();
        }
    }
};

// ---- Writing ----

struct Encoder {
    std::array<std::uint32_t, 256> code{};
    std::array<std::uint8_t, 256> size{};
};

Encoder buildEncoder(const std::uint8_t bits[17], const std::uint8_t values[256])
{
    Encoder encoder;
    std::uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++index, ++code) {
            encoder.code[values[index]] = code;
            encoder.size[values[index]] = std::uint8_t(length);
        }
        code <<= 1;
    }
    return encoder;
}

class Writer {
public:
    explicit Writer(std::size_t reserve) { out_.reserve(reserve); }

    void bytes(std::initializer_list<int> values)
    {
        for (int v : values)
            out_.push_back(char(v));
    }
    void word(int v) { bytes({(v >> 8) & 0xFF, v & 0xFF}); }
    void raw(const std::uint8_t *data, std::size_t n) { out_.append(reinterpret_cast<const char *>(data), qsizetype(n)); }

    // Room for `n` more bytes of scan, so that put() need not check.
    void ensure(std::size_t n)
    {
        if (std::size_t(out_.capacity() - out_.size()) < n)
            out_.reserve(std::max<qsizetype>(out_.capacity() * 2, out_.size() + qsizetype(n)));
    }
    void put(std::uint32_t code, unsigned size)
    {
        window_ = (window_ << size) | code;
        count_ += size;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = std::uint32_t(window_ >> count_);
            const std::uint32_t inverse = ~word; // a 0xFF byte is a zero byte here
            if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
                const std::uint32_t big = __builtin_bswap32(word);
                out_.append(reinterpret_cast<const char *>(&big), 4);
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    scanByte(int(word >> shift) & 0xFF);
            }
        }
    }
    void flushScan()
    {
        // pad with ones to a whole byte
        while (count_ % 8)
            put(1, 1);
        while (count_ > 0) {
            count_ -= 8;
            scanByte(int(window_ >> count_) & 0xFF);
        }
    }
    QByteArray take() { return std::move(out_); }

private:
    void scanByte(int b)
    {
        out_.push_back(char(b));
        if (b == 0xFF)
            out_.push_back('\0');
    }
    QByteArray out_;
    std::uint64_t window_ = 0;
    unsigned count_ = 0;
};

// A stretch of decoded MCUs: `mcus` of them from `dc` and `symbols`.
struct Piece {
    const std::int16_t *dc;
    const std::uint32_t *symbols;
    std::size_t mcus;
    int dcOffset[4]; // added to each block's DC (a helper's unknown start)
};

// The requantized DC of each block, in order across the pieces.
template <typename F> void forEachDc(const std::vector<Piece> &pieces, const Layout &layout, F &&f)
{
    for (const Piece &piece : pieces) {
        const std::int16_t *dc = piece.dc;
        for (std::size_t m = 0; m < piece.mcus; ++m) {
            for (int b = 0; b < layout.blocksInMcu; ++b) {
                const BlockKind &kind = layout.blocks[std::size_t(b)];
                const int value = std::int16_t(*dc++ + piece.dcOffset[kind.component]);
                const float scaled = float(value) * kind.ratio[0];
                const int rounded =
                    std::clamp(int(scaled + (scaled < 0 ? -0.5f : 0.5f)), -kMaxCoefficient, kMaxCoefficient);
                f(b, rounded);
            }
        }
    }
}

unsigned magnitudeBits(int value) { return unsigned(std::bit_width(unsigned(value < 0 ? -value : value))); }

void writeTable(Writer &w, int kind, int id, const std::uint8_t bits[17], const std::uint8_t values[256])
{
    int count = 0;
    for (int length = 1; length <= 16; ++length)
        count += bits[length];
    w.bytes({0xFF, 0xC4});
    w.word(2 + 1 + 16 + count);
    w.bytes({(kind << 4) | id});
    w.raw(bits + 1, 16);
    w.raw(values, std::size_t(count));
}

QByteArray write(const Source &source, const Layout &layout, const std::vector<Piece> &pieces, const Frequencies &ac,
                 std::size_t scanBytesHint)
{
    const int tables = source.components.size() > 1 ? 2 : 1;
    Frequencies dcFrequency{};
    {
        std::array<int, 4> last{};
        forEachDc(pieces, layout, [&](int b, int value) {
            const BlockKind &kind = layout.blocks[std::size_t(b)];
            ++dcFrequency[std::size_t(kind.table)][magnitudeBits(value - last[std::size_t(kind.component)])];
            last[std::size_t(kind.component)] = value;
        });
    }
    std::uint8_t dcBits[2][17]{}, dcValues[2][256]{}, acBits[2][17]{}, acValues[2][256]{};
    std::array<Encoder, 2> dcEncoder, acEncoder;
    for (int t = 0; t < tables; ++t) {
        fitTable(dcFrequency[std::size_t(t)], true, dcBits[t], dcValues[t]);
        fitTable(ac[std::size_t(t)], false, acBits[t], acValues[t]);
        dcEncoder[std::size_t(t)] = buildEncoder(dcBits[t], dcValues[t]);
        acEncoder[std::size_t(t)] = buildEncoder(acBits[t], acValues[t]);
    }

    Writer w(scanBytesHint + 1024);
    w.bytes({0xFF, 0xD8, 0xFF, 0xE0});
    w.word(16);
    w.bytes({'J', 'F', 'I', 'F', 0});
    w.raw(source.jfif.data(), source.jfif.size());
    w.bytes({0, 0});
    for (int t = 0; t < tables; ++t) {
        w.bytes({0xFF, 0xDB});
        w.word(2 + 1 + 64);
        w.bytes({t});
        for (int k = 0; k < 64; ++k)
            w.bytes({source.targetQuant[std::size_t(t)][std::size_t(kNaturalOrder[std::size_t(k)])]});
    }
    const int n = int(source.components.size());
    w.bytes({0xFF, 0xC0});
    w.word(8 + 3 * n);
    w.bytes({8});
    w.word(source.height);
    w.word(source.width);
    w.bytes({n});
    for (const Component &c : source.components)
        w.bytes({c.id, (c.hSampling << 4) | c.vSampling, c.targetTable});
    for (int t = 0; t < tables; ++t) {
        writeTable(w, 0, t, dcBits[t], dcValues[t]);
        writeTable(w, 1, t, acBits[t], acValues[t]);
    }
    w.bytes({0xFF, 0xDA});
    w.word(6 + 2 * n);
    w.bytes({n});
    for (const Component &c : source.components)
        w.bytes({c.id, (c.targetTable << 4) | c.targetTable});
    w.bytes({0, 63, 0});

    // The scan. Each block: DC difference, then the AC symbols as read.
    std::array<int, 4> last{};
    const std::size_t mcuWorst = std::size_t(layout.blocksInMcu) * 64 * 27 * 2 / 8 + 64;
    std::size_t piece = 0, mcu = 0;
    const std::uint32_t *symbols = pieces.empty() ? nullptr : pieces[0].symbols;
    forEachDc(pieces, layout, [&](int b, int value) {
        if (b == 0) {
            while (mcu == pieces[piece].mcus) {
                ++piece;
                mcu = 0;
                symbols = pieces[piece].symbols;
            }
            ++mcu;
            w.ensure(mcuWorst);
        }
        const BlockKind &kind = layout.blocks[std::size_t(b)];
        const Encoder &dc = dcEncoder[std::size_t(kind.table)];
        const Encoder &acTable = acEncoder[std::size_t(kind.table)];
        const int diff = value - last[std::size_t(kind.component)];
        last[std::size_t(kind.component)] = value;
        const unsigned size = magnitudeBits(diff);
        w.put(dc.code[size], dc.size[size]);
        if (size)
            w.put(unsigned(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1), size);
        for (;; ++symbols) {
            const std::uint32_t entry = *symbols;
            if (entry & kEnd) {
                if (!(entry & kNoEob))
                    w.put(acTable.code[0], acTable.size[0]);
                ++symbols;
                break;
            }
            const unsigned symbol = entry & 0xFF;
            w.put(acTable.code[symbol], acTable.size[symbol]);
            if (symbol & 15)
                w.put(entry >> 8, symbol & 15);
        }
    });
    w.flushScan();
    w.bytes({0xFF, 0xD9});
    return w.take();
}

// The AC symbols of `mcus` MCUs from `symbols`, counted.
void countSymbols(const Layout &layout, const std::uint32_t *symbols, std::size_t mcus, Frequencies &frequency)
{
    for (std::size_t m = 0; m < mcus; ++m) {
        for (int b = 0; b < layout.blocksInMcu; ++b) {
            auto &table = frequency[std::size_t(layout.blocks[std::size_t(b)].table)];
            for (;; ++symbols) {
                const std::uint32_t entry = *symbols;
                if (entry & kEnd) {
                    if (!(entry & kNoEob))
                        ++table[0x00];
                    ++symbols;
                    break;
                }
                ++table[entry & 0xFF];
            }
        }
    }
}

} // namespace

std::optional<QByteArray> requantize(const Source &source, const RunAside &runAside)
{
    const int n = int(source.components.size());
    if (n < 1 || n > 4 || source.mcusPerRow <= 0 || source.mcuRows <= 0)
        return std::nullopt;

    // Tables and the blocks of one MCU.
    std::vector<std::unique_ptr<Decoder>> decoders;
    const auto decoderFor = [&](const HuffmanTable *table, bool dc) -> const Decoder * {
        if (!table)
            return nullptr;
        auto decoder = std::make_unique<Decoder>();
        if (!buildDecoder(*table, dc, *decoder))
            return nullptr;
        decoders.push_back(std::move(decoder));
        return decoders.back().get();
    };
    Layout layout;
    layout.components = n;
    for (int c = 0; c < n; ++c) {
        const Component &component = source.components[std::size_t(c)];
        const Decoder *dc = decoderFor(component.dc, true);
        const Decoder *ac = decoderFor(component.ac, false);
        if (!dc || !ac)
            return std::nullopt;
        const int blocks = n == 1 ? 1 : component.hSampling * component.vSampling;
        for (int i = 0; i < blocks; ++i) {
            if (layout.blocksInMcu == kMaxBlocksInMcu)
                return std::nullopt;
            layout.blocks[std::size_t(layout.blocksInMcu++)] = {dc, ac, component.ratio.data(), c,
                                                                 component.targetTable};
        }
    }
    layout.totalMcus = std::size_t(source.mcusPerRow) * std::size_t(source.mcuRows);
    const std::size_t totalBlocks = layout.totalMcus * std::size_t(layout.blocksInMcu);
    // What the coefficient arrays would take bounds the symbols too (a
    // requantized block rarely keeps more than a few).
    if (qint64(totalBlocks) * 130 + qint64(source.scanBytes) > source.maxMemory)
        return std::nullopt;
    layout.symbolLimit = totalBlocks * 32;

    const Stream stream = destuff(source.scan, source.scanBytes);

    // The helper, where there is enough to share and a thread to share it with.
    auto shared = std::make_shared<Helper>();
    Helper &helper = *shared;
    HelperGuard guard;
    std::size_t ownMcus = layout.totalMcus; // exact split: where the caller stops
    bool speculative = false;
    if (runAside && stream.bits >= kSplitBits) {
        helper.stream = &stream;
        helper.layout = &layout;
        helper.restartInterval = source.restartInterval;
        if (source.restartInterval > 0) {
            // The marker nearest the middle that starts a whole interval.
            std::size_t best = stream.restarts.size();
            for (std::size_t i = 0; i < stream.restarts.size(); ++i) {
                const std::size_t mcu = (i + 1) * std::size_t(source.restartInterval);
                if (mcu >= layout.totalMcus)
                    break;
                if (best == stream.restarts.size() || (stream.restarts[i].position <= stream.bits / 2))
                    best = i;
            }
            if (best < stream.restarts.size()) {
                helper.exact = true;
                helper.start = stream.restarts[best].position;
                helper.firstMcu = (best + 1) * std::size_t(source.restartInterval);
                helper.wanted.store(layout.totalMcus - helper.firstMcu);
                helper.part.dc.reserve((layout.totalMcus - helper.firstMcu) * std::size_t(layout.blocksInMcu));
            }
        } else {
            helper.start = stream.bits / 2 / 8 * 8;
            helper.marks = std::make_unique<Mark[]>(layout.totalMcus);
            helper.part.dc.reserve(totalBlocks / 2 + 1024);
            speculative = true;
        }
        if (helper.exact || speculative) {
            helper.part.symbols.reserve(totalBlocks * 2);
            if (runAside([shared] { shared->run(); })) {
                guard.helper = shared;
                if (helper.exact)
                    ownMcus = helper.firstMcu;
            } else {
                speculative = false;
                helper.exact = false;
            }
        }
    }

    // The caller's part: from the start, to the split, the match, or the end.
    Part own;
    own.dc.reserve(std::min(ownMcus, speculative ? layout.totalMcus / 2 + 1024 : ownMcus) *
                   std::size_t(layout.blocksInMcu));
    own.symbols.reserve(totalBlocks * (guard.helper ? 2 : 4));
    std::array<std::int64_t, 4> predictors{};
    BitReader bits(stream.bytes.data(), 0);
    std::size_t cursor = 0;
    std::size_t matchMcu = layout.totalMcus; // the caller's MCU at the match
    std::size_t helperMcu = 0;               // the same MCU, counted by the helper
    std::size_t sinceMiddle = 0;
    for (std::size_t mcu = 0; mcu < ownMcus; ++mcu) {
        if (!restartIfDue(stream, source.restartInterval, mcu, bits, predictors))
            return std::nullopt;
        const std::uint64_t position = bits.position();
        if (position > stream.bits)
            return std::nullopt; // the scan ends early: libjpeg's path pads it out
        if (speculative && position >= helper.start) {
            const std::size_t available = helper.published.load(std::memory_order_acquire);
            while (cursor < available && helper.marks[cursor].position < position)
                ++cursor;
            if (cursor < available && helper.marks[cursor].position == position) {
                matchMcu = mcu;
                helperMcu = cursor;
                helper.wanted.store(cursor + (layout.totalMcus - mcu), std::memory_order_relaxed);
                break;
            }
            if (cursor == available || ++sinceMiddle > kSyncWindowMcus) {
                // The helper is behind us, done without a match, or lost: read on alone.
                helper.stop.store(true, std::memory_order_relaxed);
                speculative = false;
            }
        }
        if (!readMcu<true>(bits, layout, predictors, own))
            return std::nullopt;
        ++own.mcus;
    }
    // The last MCU read must end within the data, and before the helper's marker.
    if (own.mcus == ownMcus && bits.position() > (ownMcus < layout.totalMcus ? helper.start : stream.bits))
        return std::nullopt;

    std::vector<Piece> pieces;
    pieces.push_back({own.dc.data(), own.symbols.data(), own.mcus, {}});
    Frequencies ac = own.ac;
    if (guard.helper) {
        helper.waitUntilDone();
        guard.helper = nullptr;
        if (helper.exact) {
            if (helper.failed || helper.part.mcus != layout.totalMcus - helper.firstMcu || helper.end > stream.bits)
                return std::nullopt;
            pieces.push_back({helper.part.dc.data(), helper.part.symbols.data(), helper.part.mcus, {}});
            countSymbols(layout, helper.part.symbols.data(), helper.part.mcus, ac);
        } else if (matchMcu < layout.totalMcus) {
            const std::size_t needed = layout.totalMcus - matchMcu;
            if (helper.part.mcus < helperMcu + needed)
                return std::nullopt; // the scan is damaged or cut after the match
            const std::uint64_t end =
                helper.part.mcus == helperMcu + needed ? helper.end : helper.marks[helperMcu + needed].position;
            if (end > stream.bits)
                return std::nullopt;
            Piece piece{helper.part.dc.data() + helperMcu * std::size_t(layout.blocksInMcu),
                        helper.part.symbols.data() + helper.marks[helperMcu].symbols, needed, {}};
            // DC predictors: ours at the match against the helper's there.
            for (int c = 0; c < n; ++c) {
                std::int64_t theirs = 0;
                if (helperMcu > 0) {
                    for (int b = layout.blocksInMcu - 1; b >= 0; --b) {
                        if (layout.blocks[std::size_t(b)].component == c) {
                            theirs = helper.part.dc[(helperMcu - 1) * std::size_t(layout.blocksInMcu) +
                                                    std::size_t(b)];
                            break;
                        }
                    }
                }
                piece.dcOffset[c] = int(predictors[std::size_t(c)] - theirs);
            }
            pieces.push_back(piece);
            countSymbols(layout, piece.symbols, piece.mcus, ac);
        }
    }
    std::size_t mcus = 0;
    for (const Piece &piece : pieces)
        mcus += piece.mcus;
    if (mcus != layout.totalMcus)
        return std::nullopt;
    return write(source, layout, pieces, ac, source.scanBytes / 4);
}

void fitTable(std::array<qint64, 257> frequency, bool dc, std::uint8_t bits[17], std::uint8_t values[256])
{
    for (int symbol = 0; symbol < 256; ++symbol) {
        const int size = symbol & 0x0F;
        const bool legal = dc ? symbol <= 11 : symbol == 0x00 || symbol == 0xF0 || (size >= 1 && size <= 10);
        if (legal)
            frequency[std::size_t(symbol)] += 1;
        else
            frequency[std::size_t(symbol)] = 0;
    }
    frequency[256] = 1; // the code point kept free, so no code is all ones

    std::array<int, 257> codeSize{};
    std::array<int, 257> next{};
    next.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 257; ++i) {
            if (frequency[std::size_t(i)] > 0 && frequency[std::size_t(i)] <= least) {
                least = frequency[std::size_t(i)];
                c1 = i;
            }
        }
        least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 257; ++i) {
            if (frequency[std::size_t(i)] > 0 && frequency[std::size_t(i)] <= least && i != c1) {
                least = frequency[std::size_t(i)];
                c2 = i;
            }
        }
        if (c2 < 0)
            break;
        frequency[std::size_t(c1)] += frequency[std::size_t(c2)];
        frequency[std::size_t(c2)] = 0;
        ++codeSize[std::size_t(c1)];
        while (next[std::size_t(c1)] >= 0) {
            c1 = next[std::size_t(c1)];
            ++codeSize[std::size_t(c1)];
        }
        next[std::size_t(c1)] = c2;
        ++codeSize[std::size_t(c2)];
        while (next[std::size_t(c2)] >= 0) {
            c2 = next[std::size_t(c2)];
            ++codeSize[std::size_t(c2)];
        }
    }

    std::array<int, 258> count{}; // by code length; 257 symbols need at most 256 bits
    for (int i = 0; i < 257; ++i)
        ++count[std::size_t(codeSize[std::size_t(i)])];
    count[0] = 0;
    for (int length = 257; length > 16; --length) {
        while (count[std::size_t(length)] > 0) {
            int j = length - 2;
            while (count[std::size_t(j)] == 0)
                --j;
            count[std::size_t(length)] -= 2;
            ++count[std::size_t(length - 1)];
            count[std::size_t(j + 1)] += 2;
            --count[std::size_t(j)];
        }
    }
    int longest = 16;
    while (count[std::size_t(longest)] == 0)
        --longest;
    --count[std::size_t(longest)]; // drop the free code point

    bits[0] = 0;
    for (int length = 1; length <= 16; ++length)
        bits[length] = std::uint8_t(count[std::size_t(length)]);
    int position = 0;
    for (int length = 1; length < 258; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[std::size_t(symbol)] == length)
                values[position++] = std::uint8_t(symbol);
        }
    }
}

} // namespace ombrix::jpeg_scan

#include "core/jpeg/jpeg_scan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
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
// The caller gives up looking for a match this many MCUs past the middle.
constexpr std::size_t kSyncWindowMcus = 2048;


// ---- The scan's bytes without stuffing and markers ----

struct Restart {
    std::uint64_t position; // in bits, where the interval after the marker starts
    int number;             // 0..7 as written
};

struct Stream {
    const std::uint8_t *bytes = nullptr; // kPadding zeros after the data
    std::uint64_t bits = 0;
    std::vector<Restart> restarts;
};

// Up to the first marker other than RSTn, as libjpeg reads it: 0xFF 0x00 is
// 0xFF, fill bytes (0xFF) before a marker are skipped. Only the restart
// markers the scan is due (one between each two intervals) are taken out;
// the data ends at the next one, as it ends for libjpeg at a marker it does
// not expect. A marker that comes early is still caught: the reader gets to
// it before the interval ahead of it is whole (restartIfDue).
template <typename Bytes>
std::optional<Stream> destuff(const std::uint8_t *data, std::size_t size, std::size_t maxRestarts, Bytes &memory)
{
    Stream stream;
    std::uint8_t *const begin = memory.take(size + kPadding);
    if (!begin)
        return std::nullopt;
    std::uint8_t *out = begin;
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
        } else if (*next >= 0xD0 && *next <= 0xD7 && stream.restarts.size() < maxRestarts) {
            stream.restarts.push_back({std::uint64_t(out - begin) * 8, *next - 0xD0});
        } else {
            break;
        }
        p = next + 1;
    }
    std::memset(out, 0, kPadding);
    stream.bytes = begin;
    stream.bits = std::uint64_t(out - begin) * 8;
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
    for (int i = 0; dc && i < total; ++i) {
        if (table.values[std::size_t(i)] > 15)
            return false; // a DC difference has at most 15 bits
    }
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
[[gnu::always_inline]] inline int slowSymbol(const Decoder &decoder, BitReader &bits)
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

// The symbol a lookup entry without a value gives (taking its bits), or -1.
[[gnu::always_inline]] inline int symbolOf(std::uint32_t entry, const Decoder &decoder, BitReader &bits)
{
    if (!entry)
        return slowSymbol(decoder, bits);
    bits.consume(entry & 31);
    return int(entry >> 8) & 0xFF;
}

// ---- What the decoder keeps ----

// One entry per emitted symbol: in bits 0-8 the symbol, in bits 9-18 its
// extra bits, in bit 29 the table it is coded with. A block ends with an
// entry that has kEnd set, and in bits 0-8 either 0, the end-of-block
// symbol, or kNoEob when its last coefficient was the 63rd (none is written
// then). Bits 0-8 are what is counted for the tables, whatever the entry:
// fitTable ignores the 257th count.
constexpr std::uint32_t kEnd = 1u << 31;
constexpr std::uint32_t kNoEob = 256;
constexpr int kTableShift = 29;
constexpr int kExtraShift = 9;

using Frequencies = std::array<std::array<qint64, 257>, 2>; // by target table

struct BlockKind {
    const Decoder *dc;
    const Decoder *ac;
    const float *ratio; // zigzag order
    const int *keep;    // by zigzag position: the least magnitude that survives requantization
    int component;      // index of its DC predictor
    int table;          // target table
};

struct Layout {
    std::array<BlockKind, kMaxBlocksInMcu> blocks{};
    int blocksInMcu = 0;
    std::size_t totalMcus = 0;
};

// The bytes one picture's reading may hold in its scratch arrays: the
// caller's and the helper's together, arrays kept from an earlier picture
// included, and both the old and the new array while one grows. Shared by
// the two threads.
class Allowance {
public:
    Allowance(std::size_t limit, std::size_t held)
        : limit_(limit)
        , held_(held)
    {
    }
    bool take(std::size_t bytes)
    {
        std::size_t held = held_.load(std::memory_order_relaxed);
        do {
            if (bytes > limit_ || held > limit_ - bytes)
                return false;
        } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void give(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_;
};

// An array that keeps its memory from one thumbnail to the next. Fresh
// memory costs a page fault per 4 KiB, which on a virtual machine made
// the first version of this reader a third slower than libjpeg; nothing
// here is zeroed either. Every allocation is drawn from the picture's
// Allowance; null where it would go beyond it.
template <typename T> struct Scratch {
    std::unique_ptr<T[]> data;
    std::size_t capacity = 0;
    Allowance *allowance = nullptr; // the picture being read

    // Room for `n`, not keeping what the array held.
    T *take(std::size_t n)
    {
        if (n <= capacity)
            return data.get();
        release();
        if (!allowance->take(n * sizeof(T)))
            return nullptr;
        data.reset(new T[n]);
        capacity = n;
        return data.get();
    }
    // Room for `n` after the first `used`, keeping those; never more than
    // `limit` in all.
    T *grow(std::size_t used, std::size_t n, std::size_t limit)
    {
        if (used + n <= capacity)
            return data.get();
        if (used + n > limit)
            return nullptr;
        std::size_t wanted = std::min(std::max(capacity * 2, used + n), limit);
        if (!allowance->take(wanted * sizeof(T))) {
            wanted = used + n; // no spare room then
            if (!allowance->take(wanted * sizeof(T)))
                return nullptr;
        }
        std::unique_ptr<T[]> bigger(new T[wanted]);
        std::copy(data.get(), data.get() + used, bigger.get());
        allowance->give(bytes());
        data = std::move(bigger);
        capacity = wanted;
        return data.get();
    }
    void release()
    {
        if (allowance)
            allowance->give(bytes());
        data.reset();
        capacity = 0;
    }
    std::size_t bytes() const { return capacity * sizeof(T); }
};

// What one reader (the caller, or the helper) decoded, in scratch arrays:
// per block its DC (before requantization, decoding order), and the symbols.
struct Part {
    Scratch<std::int16_t> *dcMemory;
    Scratch<std::uint32_t> *symbolMemory;
    std::size_t symbolLimit = 0; // entries it may hold
    std::size_t blockLimit = 0;
    std::size_t blocks = 0;
    std::size_t symbols = 0;
    std::size_t mcus = 0;

    const std::int16_t *dc() const { return dcMemory->data.get(); }
    const std::uint32_t *symbolData() const { return symbolMemory->data.get(); }
};

// A block's entries at most: 63 coefficients, three runs of sixteen zeros, the end.
constexpr std::size_t kBlockEntries = 67;

// Reads one block: false if it is not what an intact scan holds.
inline bool readBlock(BitReader &bits, const BlockKind &kind, std::int64_t &predictor, std::uint32_t *&out,
                      std::int16_t *dcOut)
{
    bits.refill();
    const int dcSize = symbolOf(kind.dc->lookup[bits.peek(kLookupBits)], *kind.dc, bits);
    if (dcSize < 0 || dcSize > 15)
        return false;
    if (dcSize)
        predictor += bits.receive(unsigned(dcSize));
    *dcOut = std::int16_t(predictor);

    const float *ratio = kind.ratio;
    const std::uint32_t *lookup = kind.ac->lookup.data();
    const std::uint32_t table = std::uint32_t(kind.table) << kTableShift;
    std::uint32_t *o = out;
    int last = 0;
    for (int k = 1; k < 64; ++k) {
        bits.refill();
        const std::uint32_t entry = lookup[bits.peek(kLookupBits)];
        int symbol;
        int value;
        if (entry & kHasValue) [[likely]] {
            bits.consume(entry & 31);
            symbol = int(entry >> 8) & 0xFF;
            value = std::int16_t(entry >> 16);
        } else {
            symbol = symbolOf(entry, *kind.ac, bits);
            if (symbol < 0)
                return false;
            value = (symbol & 15) ? bits.receive(unsigned(symbol & 15)) : 0;
        }
        if ((symbol & 15) == 0) {
            if (symbol != 0xF0)
                break; // end of block
            k += 15;   // sixteen zeros
            continue;
        }
        k += symbol >> 4;
        if (k > 63)
            return false;
        // At thumbnail quality all but a few percent of the coefficients
        // become zero, which the magnitude alone tells: the branch is nearly
        // always right, and the rest is done only for what is kept.
        const int magnitude = std::abs(value);
        if (magnitude < kind.keep[k]) [[likely]]
            continue;
        // new = round(old x q_old / q_new), halves away from zero: exactly
        // libjpeg's path's arithmetic (on the magnitude, which rounds the
        // same), so both give the same coefficients.
        const float scaled = float(magnitude) * ratio[k];
        const int rounded = std::min(int(scaled + 0.5f), kMaxCoefficient);
        int run = k - last - 1;
        for (; run > 15; run -= 16)
            *o++ = 0xF0 | table;
        const unsigned size = unsigned(std::bit_width(unsigned(rounded)));
        const unsigned extra = (unsigned(rounded) ^ unsigned(value >> 31)) & ((1u << size) - 1);
        *o++ = unsigned(run << 4) | size | (extra << kExtraShift) | table;
        last = k;
    }
    *o++ = kEnd | (last == 63 ? kNoEob : 0) | table;
    out = o;
    return true;
}

enum class McuRead {
    Read,
    Broken, // not what an intact scan holds here
    NoRoom, // its symbols would go beyond the part's limit or the picture's allowance
};

// One MCU onto `part`, room made first.
McuRead readMcu(BitReader &bits, const Layout &layout, std::array<std::int64_t, 4> &predictors, Part &part)
{
    const std::size_t blocks = std::size_t(layout.blocksInMcu);
    std::uint32_t *symbols = part.symbolMemory->grow(part.symbols, blocks * kBlockEntries, part.symbolLimit);
    std::int16_t *dcs = part.dcMemory->grow(part.blocks, blocks, part.blockLimit);
    if (!symbols || !dcs)
        return McuRead::NoRoom;
    std::uint32_t *begin = symbols + part.symbols;
    std::int16_t *dc = dcs + part.blocks;
    std::uint32_t *out = begin;
    // A copy the compiler can keep in registers: the reader's fields are
    // unsigned like the symbols written, so through a reference every
    // symbol written would make it store and load them again.
    BitReader reader = bits;
    for (std::size_t b = 0; b < blocks; ++b) {
        const BlockKind &kind = layout.blocks[b];
        if (!readBlock(reader, kind, predictors[std::size_t(kind.component)], out, dc + b)) {
            bits = reader;
            return McuRead::Broken;
        }
    }
    bits = reader;
    part.symbols += std::size_t(out - begin);
    part.blocks += blocks;
    ++part.mcus;
    return McuRead::Read;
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
    bits = BitReader(stream.bytes, stream.restarts[index].position);
    predictors.fill(0);
    return true;
}

// ---- The helper's side ----

struct Mark {
    std::uint64_t position;
    std::size_t symbols;    // the helper's symbol count when it began this MCU
    std::size_t forgotten;  // how many reads it had forgotten by then
};

// Everything a thumbnail's reading keeps between thumbnails, per thread
// that asks for them. An encoder thread that stays idle ends after a while,
// and this goes with it.
struct Memory {
    Scratch<std::uint8_t> stream;
    Scratch<std::int16_t> dc[2];
    Scratch<std::uint32_t> symbols[2];
    Scratch<Mark> marks;
    Scratch<std::uint8_t> output;
    Scratch<std::int16_t> differences;

    std::size_t bytes() const
    {
        return stream.bytes() + dc[0].bytes() + dc[1].bytes() + symbols[0].bytes() + symbols[1].bytes() +
               marks.bytes() + output.bytes() + differences.bytes();
    }
    // Every allocation from here on is drawn from `allowance` (null: none).
    void drawFrom(Allowance *allowance)
    {
        stream.allowance = dc[0].allowance = dc[1].allowance = symbols[0].allowance = symbols[1].allowance =
            marks.allowance = output.allowance = differences.allowance = allowance;
    }
};

// Beyond this a thread does not keep its memory after a thumbnail.
constexpr std::size_t kKeptMemory = std::size_t(64) << 20;

struct Helper {
    // Set before the helper starts.
    const Stream *stream = nullptr;
    const Layout *layout = nullptr;
    int restartInterval = 0;
    std::uint64_t start = 0;  // bit position
    std::size_t firstMcu = 0; // exact split: the MCU it starts at
    bool exact = false;
    Mark *marks = nullptr; // speculative: one per MCU begun, totalMcus of room
    // Shared while it runs.
    std::atomic<std::size_t> published{0};
    std::atomic<std::size_t> wanted{std::numeric_limits<std::size_t>::max()}; // MCUs it must read
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    // Whoever sets it reads the helper's part: the helper when it starts, or
    // (exact split) the caller, if it gets there first.
    std::atomic<bool> claimed{false};
    // Its result, read once done.
    Part part;
    bool failed = false;
    bool noRoom = false;   // its part outgrew its limit or the picture's allowance
    bool threw = false;    // out of memory, say: its part is not to be used
    std::uint64_t end = 0; // position after its last MCU
    // Reads forgotten so far: one after the match is damage, which libjpeg's
    // path is left to deal with.
    std::size_t forgotten = 0;

    explicit Helper(Part p)
        : part(p)
    {
    }

    // On the lent thread. Nothing may escape it: the pool would end the program.
    void run()
    {
        try {
            bool unclaimed = false;
            if (claimed.compare_exchange_strong(unclaimed, true))
                read();
        } catch (...) {
            threw = true;
        }
        done.store(true, std::memory_order_release);
        done.notify_all();
    }

    void read()
    {
        BitReader bits(stream->bytes, start);
        std::array<std::int64_t, 4> predictors{};
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t count = part.mcus;
            if (count >= wanted.load(std::memory_order_relaxed) || count >= layout->totalMcus)
                break;
            if (exact && !restartIfDue(*stream, restartInterval, firstMcu + count, bits, predictors)) {
                failed = true;
                break;
            }
            const std::uint64_t position = bits.position();
            if (position > stream->bits) {
                failed = true;
                break;
            }
            if (exact) {
                const McuRead read = readMcu(bits, *layout, predictors, part);
                if (read != McuRead::Read) {
                    failed = true;
                    noRoom = read == McuRead::NoRoom;
                    break;
                }
                continue;
            }
            // Published once read whole, so that a mark the caller can see
            // is never written again.
            marks[count] = {position, part.symbols, forgotten};
            const std::array<std::int64_t, 4> before = predictors;
            const Part kept = part;
            const McuRead read = readMcu(bits, *layout, predictors, part);
            if (read == McuRead::Read) {
                published.store(count + 1, std::memory_order_release);
                continue;
            }
            if (read == McuRead::NoRoom) {
                // Nothing more fits: what it published stays good.
                failed = true;
                noRoom = true;
                break;
            }
            // Not in step with the scan yet: what looked like an MCU was
            // not one. It is forgotten, and reading goes on from where it
            // broke off, as if an MCU began there.
            std::uint64_t next = bits.position();
            if (next <= position)
                next = position + 1;
            if (next > stream->bits) {
                failed = true;
                break;
            }
            part = kept;
            predictors = before;
            ++forgotten;
            bits = BitReader(stream->bytes, next);
        }
        end = bits.position();
    }

    void waitUntilDone() const
    {
        while (!done.load(std::memory_order_acquire))
            done.wait(false, std::memory_order_acquire);
    }
};

// Whatever happens to the caller, the helper is stopped, and waited for if
// it has started, before the arrays it writes go away. The Helper itself is
// shared with its task, which may still be returning after it said it was
// done, or may start only after the caller has gone.
struct HelperGuard {
    std::shared_ptr<Helper> helper;

    // True if the helper is reading or has read; false if it never will
    // (whenever its task runs, it finds its part taken and leaves at once,
    // touching nothing but the Helper its task owns too).
    bool claimedByHelper()
    {
        bool unclaimed = false;
        return !helper->claimed.compare_exchange_strong(unclaimed, true);
    }
    ~HelperGuard()
    {
        if (helper) {
            helper->stop.store(true, std::memory_order_relaxed);
            if (claimedByHelper())
                helper->waitUntilDone();
        }
    }
};

// ---- Writing ----

// Per symbol, its code and length; for AC symbols with extra bits, the code
// is shifted to make room for them, so that one put writes both.
struct Encoder {
    std::array<std::uint32_t, 256> code{};
    std::array<std::uint8_t, 256> size{};
};

Encoder buildEncoder(const std::uint8_t bits[17], const std::uint8_t values[256], bool ac)
{
    Encoder encoder;
    std::uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < bits[length]; ++i, ++index, ++code) {
            const int symbol = values[index];
            const int extra = ac ? symbol & 15 : 0;
            encoder.code[std::size_t(symbol)] = code << extra;
            encoder.size[std::size_t(symbol)] = std::uint8_t(length + extra);
        }
        code <<= 1;
    }
    return encoder;
}

// Into a scratch array that grows as needed; the scan's bytes are written
// through a pointer, with room made once per MCU.
class Writer {
public:
    // Check ok() before writing.
    explicit Writer(Scratch<std::uint8_t> &memory, std::size_t reserve)
        : memory_(memory)
        , begin_(memory.take(reserve))
        , out_(begin_)
        , end_(begin_ ? begin_ + reserve : nullptr)
    {
    }
    // False once room could not be made: nothing more is written.
    bool ok() const { return begin_ != nullptr; }

    void bytes(std::initializer_list<int> values)
    {
        if (!room(values.size()))
            return;
        for (int v : values)
            *out_++ = std::uint8_t(v);
    }
    void word(int v) { bytes({(v >> 8) & 0xFF, v & 0xFF}); }
    void raw(const std::uint8_t *data, std::size_t n)
    {
        if (room(n))
            out_ = std::copy(data, data + n, out_);
    }
    // Room for `n` more bytes, so that put() need not check; false (and
    // nothing written from then on) where there is none.
    bool room(std::size_t n)
    {
        if (!begin_)
            return false;
        if (std::size_t(end_ - out_) < n) {
            const std::size_t used = std::size_t(out_ - begin_);
            begin_ = memory_.grow(used, n, std::numeric_limits<std::size_t>::max());
            if (!begin_) {
                out_ = end_ = nullptr;
                return false;
            }
            out_ = begin_ + used;
            end_ = begin_ + memory_.capacity;
        }
        return true;
    }

    // `size` (at most 27) bits of `code`.
    void put(std::uint32_t code, unsigned size)
    {
        window_ = (window_ << size) | code;
        count_ += size;
        if (count_ >= 32) {
            count_ -= 32;
            const auto word = std::uint32_t(window_ >> count_);
            const std::uint32_t inverse = ~word; // a 0xFF byte is a zero byte here
            if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) [[likely]] {
                const std::uint32_t big = __builtin_bswap32(word);
                std::memcpy(out_, &big, 4);
                out_ += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8)
                    scanByte(int(word >> shift) & 0xFF);
            }
        }
    }
    void flushScan()
    {
        if (!room(16))
            return;
        // pad with ones to a whole byte
        while (count_ % 8)
            put(1, 1);
        while (count_ > 0) {
            count_ -= 8;
            scanByte(int(window_ >> count_) & 0xFF);
        }
    }
    QByteArray take() const { return QByteArray(reinterpret_cast<const char *>(begin_), out_ - begin_); }

private:
    void scanByte(int b)
    {
        *out_++ = std::uint8_t(b);
        if (b == 0xFF)
            *out_++ = 0;
    }
    Scratch<std::uint8_t> &memory_;
    std::uint8_t *begin_;
    std::uint8_t *out_;
    std::uint8_t *end_;
    std::uint64_t window_ = 0;
    unsigned count_ = 0;
};

// A stretch of decoded MCUs: `mcus` of them from `dc` and `symbols`.
struct Piece {
    const std::int16_t *dc;
    const std::uint32_t *symbols;
    std::size_t symbolCount;
    std::size_t mcus;
    // Added to each block's DC (a helper's unknown start). In 64 bits: the
    // caller's predictor is a sum of up to millions of 15-bit differences,
    // of which a DC coefficient keeps the low 16 bits, as libjpeg's does.
    std::array<std::int64_t, 4> dcOffset;
};

unsigned magnitudeBits(int value) { return unsigned(std::bit_width(unsigned(std::abs(value)))); }

// The symbols the scan will hold, counted, for tables fitted to them; and
// each block's requantized DC difference, into `differences`.
void tally(const std::vector<Piece> &pieces, const Layout &layout, Frequencies &dc, Frequencies &ac,
           std::int16_t *differences)
{
    for (const Piece &piece : pieces) {
        const std::uint32_t *symbols = piece.symbols;
        for (std::size_t i = 0; i < piece.symbolCount; ++i)
            ++ac[(symbols[i] >> kTableShift) & 1][symbols[i] & 0x1FF];
    }
    std::array<int, 4> last{};
    for (const Piece &piece : pieces) {
        const std::int16_t *decoded = piece.dc;
        for (std::size_t m = 0; m < piece.mcus; ++m) {
            for (int b = 0; b < layout.blocksInMcu; ++b) {
                const BlockKind &kind = layout.blocks[std::size_t(b)];
                const int value = std::int16_t(*decoded++ + piece.dcOffset[std::size_t(kind.component)]);
                const float scaled = float(value) * kind.ratio[0];
                const int rounded =
                    std::min(std::max(int(scaled + std::copysign(0.5f, scaled)), -kMaxCoefficient), kMaxCoefficient);
                const int difference = rounded - last[std::size_t(kind.component)];
                last[std::size_t(kind.component)] = rounded;
                *differences++ = std::int16_t(difference);
                ++dc[std::size_t(kind.table)][magnitudeBits(difference)];
            }
        }
    }
}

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

// Absent where the picture's allowance has no room for it.
std::optional<QByteArray> write(const Source &source, const Layout &layout, const std::vector<Piece> &pieces,
                                Scratch<std::uint8_t> &memory, Scratch<std::int16_t> &differenceMemory)
{
    const int tables = source.components.size() > 1 ? 2 : 1;
    Frequencies dcFrequency{}, acFrequency{};
    std::int16_t *const differences = differenceMemory.take(layout.totalMcus * std::size_t(layout.blocksInMcu));
    if (!differences)
        return std::nullopt;
    tally(pieces, layout, dcFrequency, acFrequency, differences);
    std::uint8_t dcBits[2][17]{}, dcValues[2][256]{}, acBits[2][17]{}, acValues[2][256]{};
    std::array<Encoder, 2> dcEncoder, acEncoder;
    for (int t = 0; t < tables; ++t) {
        fitTable(dcFrequency[std::size_t(t)], true, dcBits[t], dcValues[t]);
        fitTable(acFrequency[std::size_t(t)], false, acBits[t], acValues[t]);
        dcEncoder[std::size_t(t)] = buildEncoder(dcBits[t], dcValues[t], false);
        acEncoder[std::size_t(t)] = buildEncoder(acBits[t], acValues[t], true);
    }

    Writer w(memory, source.scanBytes / 4 + 4096);
    if (!w.ok())
        return std::nullopt;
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

    // The scan. Each block: its DC difference, then its AC symbols as read.
    // Every symbol at most 27 bits, doubled by stuffing at worst.
    const std::size_t mcuBytes = std::size_t(layout.blocksInMcu) * kBlockEntries * 27 * 2 / 8 + 16;
    const std::int16_t *difference = differences;
    for (const Piece &piece : pieces) {
        const std::uint32_t *symbols = piece.symbols;
        for (std::size_t m = 0; m < piece.mcus; ++m) {
            if (!w.room(mcuBytes))
                return std::nullopt;
            for (int b = 0; b < layout.blocksInMcu; ++b) {
                const BlockKind &kind = layout.blocks[std::size_t(b)];
                const Encoder &dc = dcEncoder[std::size_t(kind.table)];
                const Encoder &ac = acEncoder[std::size_t(kind.table)];
                const int diff = *difference++;
                const unsigned size = magnitudeBits(diff);
                const unsigned extra = unsigned(diff + (diff >> 31)) & ((1u << size) - 1);
                w.put((dc.code[size] << size) | extra, dc.size[size] + size);
                for (;; ++symbols) {
                    const std::uint32_t entry = *symbols;
                    if (entry & kEnd) {
                        if (!(entry & kNoEob))
                            w.put(ac.code[0], ac.size[0]);
                        ++symbols;
                        break;
                    }
                    const unsigned symbol = entry & 0xFF;
                    w.put(ac.code[symbol] | ((entry >> kExtraShift) & 0x3FF), ac.size[symbol]);
                }
            }
        }
    }
    w.flushScan();
    w.bytes({0xFF, 0xD9});
    if (!w.ok())
        return std::nullopt;
    return w.take();
}

// The least magnitude that `ratio` does not requantize to zero, by the
// arithmetic readBlock uses (which only grows with the magnitude).
int leastKept(float ratio)
{
    if (!(ratio > 0) || ratio < 1.0f / (1 << 16))
        return std::numeric_limits<int>::max();
    const auto kept = [ratio](int magnitude) {
        const float scaled = float(magnitude) * ratio;
        return int(scaled + 0.5f) != 0;
    };
    int least = std::max(int(std::min(0.5f / ratio, float(1 << 20))) - 2, 1);
    while (least > 1 && kept(least - 1))
        --least;
    while (!kept(least)) {
        if (++least > 1 << 16)
            return std::numeric_limits<int>::max(); // beyond any coefficient's magnitude
    }
    return least;
}

thread_local Memory tMemory;

// Draws the thread's arrays from the picture's allowance while it is read;
// lets go of them after a very large picture, and after a decline, so that
// libjpeg's path, which comes next, has the whole reservation.
struct MemoryUse {
    bool declined = true;

    explicit MemoryUse(Allowance &allowance) { tMemory.drawFrom(&allowance); }
    ~MemoryUse()
    {
        tMemory.drawFrom(nullptr);
        if (declined || tMemory.bytes() > kKeptMemory)
            tMemory = Memory();
    }
};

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
    std::array<std::array<int, 64>, 4> keep{};
    for (int c = 0; c < n; ++c) {
        const Component &component = source.components[std::size_t(c)];
        for (std::size_t k = 0; k < 64; ++k)
            keep[std::size_t(c)][k] = leastKept(component.ratio[k]);
        const Decoder *dc = decoderFor(component.dc, true);
        const Decoder *ac = decoderFor(component.ac, false);
        if (!dc || !ac)
            return std::nullopt;
        const int blocks = n == 1 ? 1 : component.hSampling * component.vSampling;
        for (int i = 0; i < blocks; ++i) {
            if (layout.blocksInMcu == kMaxBlocksInMcu)
                return std::nullopt;
            layout.blocks[std::size_t(layout.blocksInMcu++)] = {
                dc, ac, component.ratio.data(), keep[std::size_t(c)].data(), c, component.targetTable};
        }
    }
    layout.totalMcus = std::size_t(source.mcusPerRow) * std::size_t(source.mcuRows);
    const std::size_t totalBlocks = layout.totalMcus * std::size_t(layout.blocksInMcu);
    // The least it takes: the scan without stuffing, each block's DC and
    // its difference, one symbol a block.
    const std::size_t limit = std::size_t(std::max<qint64>(source.maxMemory, 0));
    if (source.scanBytes + kPadding > limit || totalBlocks > (limit - source.scanBytes - kPadding) / 8)
        return std::nullopt;
    // A requantized block rarely keeps more than a few symbols; one part
    // that holds more is left to libjpeg's path.
    const std::size_t symbolLimit = totalBlocks * 32 + kMaxBlocksInMcu * kBlockEntries;

    Memory &memory = tMemory;
    // Declared before the helper's guard: a helper still reading draws from it.
    Allowance allowance(limit, memory.bytes());
    MemoryUse use(allowance);
    // One marker between each two intervals: none after the last.
    const std::size_t maxRestarts =
        source.restartInterval > 0 ? (layout.totalMcus - 1) / std::size_t(source.restartInterval) : 0;
    const std::optional<Stream> cleaned = destuff(source.scan, source.scanBytes, maxRestarts, memory.stream);
    if (!cleaned)
        return std::nullopt;
    const Stream &stream = *cleaned;

    // The helper, where there is enough to share and a thread to share it with.
    auto shared = std::make_shared<Helper>(Part{&memory.dc[1], &memory.symbols[1], symbolLimit, totalBlocks});
    Helper &helper = *shared;
    HelperGuard guard;
    std::size_t ownMcus = layout.totalMcus; // exact split: where the caller stops
    bool speculative = false;
    if (runAside && stream.bits >= std::uint64_t(source.splitBytes) * 8) {
        helper.stream = &stream;
        helper.layout = &layout;
        helper.restartInterval = source.restartInterval;
        if (source.restartInterval > 0) {
            // The last marker before the middle that starts a whole interval.
            std::size_t best = stream.restarts.size();
            for (std::size_t i = 0; i < stream.restarts.size(); ++i) {
                const std::size_t mcu = (i + 1) * std::size_t(source.restartInterval);
                if (mcu >= layout.totalMcus)
                    break;
                if (best == stream.restarts.size() || stream.restarts[i].position <= stream.bits / 2)
                    best = i;
            }
            if (best < stream.restarts.size()) {
                helper.exact = true;
                helper.start = stream.restarts[best].position;
                helper.firstMcu = (best + 1) * std::size_t(source.restartInterval);
                helper.wanted.store(layout.totalMcus - helper.firstMcu);
            }
        } else {
            helper.start = stream.bits / 2 / 8 * 8;
            helper.marks = memory.marks.take(layout.totalMcus);
            speculative = helper.marks != nullptr;
        }
        if (helper.exact || speculative) {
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
    Part own{&memory.dc[0], &memory.symbols[0], symbolLimit, totalBlocks};
    std::array<std::int64_t, 4> predictors{};
    BitReader bits(stream.bytes, 0);
    std::size_t cursor = 0;
    std::size_t matchMcu = layout.totalMcus; // the caller's MCU at the match
    std::size_t helperMcu = 0;               // the same MCU, counted by the helper
    std::size_t sinceMiddle = 0;
    for (std::size_t mcu = 0; mcu < ownMcus; ++mcu) {
        if (mcu + 1 == ownMcus && ownMcus < layout.totalMcus) {
            // The last MCU before the split: a helper that has not started
            // by now (a lent thread the scheduler gave no time) is not
            // waited for; its part is read here.
            if (!guard.claimedByHelper()) {
                ownMcus = layout.totalMcus;
                guard.helper = nullptr;
            }
        }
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
        if (readMcu(bits, layout, predictors, own) != McuRead::Read)
            return std::nullopt;
    }
    // The last MCU read must end within the data, and before the helper's marker.
    if (own.mcus == ownMcus && bits.position() > (ownMcus < layout.totalMcus ? helper.start : stream.bits))
        return std::nullopt;

    std::vector<Piece> pieces;
    pieces.push_back({own.dc(), own.symbolData(), own.symbols, own.mcus, {}});
    // A helper that has not started yet is not waited for.
    const bool helperRead = guard.helper && guard.claimedByHelper();
    if (helperRead)
        helper.waitUntilDone();
    guard.helper = nullptr;
    if (helperRead) {
        const Part &theirs = helper.part;
        if (helper.threw)
            return std::nullopt;
        if (helper.exact) {
            if (helper.failed || theirs.mcus != layout.totalMcus - helper.firstMcu || helper.end > stream.bits)
                return std::nullopt;
            pieces.push_back({theirs.dc(), theirs.symbolData(), theirs.symbols, theirs.mcus, {}});
        } else if (matchMcu < layout.totalMcus) {
            const std::size_t needed = layout.totalMcus - matchMcu;
            if (theirs.mcus < helperMcu + needed ||
                helper.marks[helperMcu + needed - 1].forgotten != helper.marks[helperMcu].forgotten)
                return std::nullopt; // the scan is damaged or cut after the match
            // Where the last MCU needed ends: the helper's end, or the next MCU it began.
            const Mark after = theirs.mcus == helperMcu + needed ? Mark{helper.end, theirs.symbols, 0}
                                                                 : helper.marks[helperMcu + needed];
            if (after.position > stream.bits)
                return std::nullopt;
            const std::size_t blocksInMcu = std::size_t(layout.blocksInMcu);
            const std::size_t first = helper.marks[helperMcu].symbols;
            Piece piece{theirs.dc() + helperMcu * blocksInMcu, theirs.symbolData() + first, after.symbols - first,
                        needed, {}};
            // DC predictors: ours at the match against the helper's there.
            for (int c = 0; c < n; ++c) {
                int before = 0;
                if (helperMcu > 0) {
                    for (int b = layout.blocksInMcu - 1; b >= 0; --b) {
                        if (layout.blocks[std::size_t(b)].component == c) {
                            before = theirs.dc()[(helperMcu - 1) * blocksInMcu + std::size_t(b)];
                            break;
                        }
                    }
                }
                piece.dcOffset[std::size_t(c)] = predictors[std::size_t(c)] - before;
            }
            pieces.push_back(piece);
        }
    }
    std::size_t mcus = 0;
    for (const Piece &piece : pieces)
        mcus += piece.mcus;
    if (mcus != layout.totalMcus)
        return std::nullopt;
    std::optional<QByteArray> written = write(source, layout, pieces, memory.output, memory.differences);
    use.declined = !written;
    return written;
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

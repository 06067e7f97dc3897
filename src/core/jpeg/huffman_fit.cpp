/*
 * Builds a length-limited Huffman table from symbol counts, in the form a JPEG table segment
 * carries: the number of codes of each length, and the symbols in code order. Counts are
 * restricted to legal symbols, merged pairwise into code lengths, and lengths above 16 are then
 * folded back. `frequency` is a copy, used up by the merging.
 */
#include "core/jpeg/huffman_fit.h"

#include <limits>

namespace ombrix::jpeg {

void fitTable(std::array<std::int64_t, 257> frequency, bool dc, std::uint8_t bits[17], std::uint8_t values[256])
{
    // An AC symbol holds a zero run in its high four bits and a size in its low four: 0x35 is
    // legal, 0x3B (size 11) is not. Adding one gives uncounted legal symbols a code.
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
    // Links the symbols of one merged subtree; -1 ends a chain.
    std::array<int, 257> next{};
    next.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        std::int64_t least = std::numeric_limits<std::int64_t>::max();
        for (int i = 0; i < 257; ++i) {
            // On a tie the highest index wins, so symbol 256, with count 1, is in the first merge.
            if (frequency[std::size_t(i)] > 0 && frequency[std::size_t(i)] <= least) {
                least = frequency[std::size_t(i)];
                c1 = i;
            }
        }
        least = std::numeric_limits<std::int64_t>::max();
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
        // A merge puts every symbol of both chains one bit deeper.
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
            // One of two sibling codes takes their shared prefix, and the other pairs up with a
            // shorter code. From length 18 with j = 15: 18 loses two, 17 gains one, 16 gains two
            // and 15 loses one.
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
    // These are the lengths before folding, hence the range past 16. Only their order matters
    // here; `bits` sets the final lengths.
    for (int length = 1; length < 258; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[std::size_t(symbol)] == length)
                values[position++] = std::uint8_t(symbol);
        }
    }
}

} // namespace ombrix::jpeg

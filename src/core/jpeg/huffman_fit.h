#pragma once

#include <array>
#include <cstdint>

namespace ombrix::jpeg {

// An optimal table for `frequency` (256 symbols and the code point kept free)
// with codes of at most 16 bits, by the procedure of the JPEG standard
// (Annex K.2). Every symbol baseline coding may emit gets a code, whether
// counted or not.
void fitTable(std::array<std::int64_t, 257> frequency, bool dc, std::uint8_t bits[17], std::uint8_t values[256]);

} // namespace ombrix::jpeg

#pragma once
// Little-endian fields of GIF blocks.
#include <cstdint>

namespace gif {

inline std::uint16_t GetWord(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline void PutWord(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

} // namespace gif

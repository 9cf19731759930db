// Four-character codes, as every platform layer's identifiers are: four
// characters packed into 32 bits, the first in the most significant byte.
#pragma once

#include <cstdint>

constexpr std::uint32_t fourCharCode(char a, char b, char c, char d)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16)
           | (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8)
           | static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

#pragma once
// The bytes that introduce and label the blocks of a GIF file, and the fixed sizes of the
// blocks that have one.
#include <cstdint>

namespace gif {

// Introducers: the first byte of each block after the screen header.
constexpr std::uint8_t ExtensionIntroducer = 0x21;
constexpr std::uint8_t ImageSeparator = 0x2C;
constexpr std::uint8_t FileTrailer = 0x3B;

// Extension labels: the byte after the introducer.
constexpr std::uint8_t PlainTextLabel = 0x01;
constexpr std::uint8_t GraphicControlLabel = 0xF9;
constexpr std::uint8_t CommentLabel = 0xFE;
constexpr std::uint8_t ApplicationLabel = 0xFF;

// A zero-length sub-block ends a chain of data sub-blocks.
constexpr std::uint8_t BlockTerminator = 0x00;

// The size bytes of the blocks the format fixes: packed, delay (2), transparent index; the text
// grid (4 x 2), cell width and height, two colour indices; identifier (8), authentication (3).
constexpr std::uint8_t GraphicControlBlockSize = 4;
constexpr std::uint8_t PlainTextBlockSize = 12;
constexpr std::uint8_t ApplicationBlockSize = 11;

// Sub-block ids of the looping extension's data (the low 3 bits of the id byte).
constexpr std::uint8_t LoopCountSubBlock = 1;
constexpr std::uint8_t BufferingSubBlock = 2;

} // namespace gif

#pragma once
// The bytes that introduce and label the blocks of a GIF file, and the fixed sizes of the
// blocks that have one.
#include <cstdint>

namespace gif {

// The first byte of each block after the screen header.
enum TBlockIntroducer : std::uint8_t { ExtensionIntroducer = 0x21, ImageSeparator = 0x2C, FileTrailer = 0x3B };

// The byte after an extension introducer.
enum TExtensionLabel : std::uint8_t {
    PlainTextLabel = 0x01, GraphicControlLabel = 0xF9, CommentLabel = 0xFE, ApplicationLabel = 0xFF
};

// The size byte of a zero-length sub-block, which ends a chain of data sub-blocks.
constexpr std::uint8_t BlockTerminator = 0x00;

// The size bytes of the blocks the format fixes: packed, delay (2), transparent index; the text
// grid (4 x 2), cell width and height, two colour indices; identifier (8), authentication (3).
enum TFixedBlockSize : std::uint8_t {
    GraphicControlBlockSize = 4, PlainTextBlockSize = 12, ApplicationBlockSize = 11
};

// Sub-block ids of the looping extension's data (the low 3 bits of the id byte).
enum TLoopSubBlockId : std::uint8_t { LoopCountSubBlock = 1, BufferingSubBlock = 2 };

} // namespace gif

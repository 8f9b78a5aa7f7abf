#pragma once
// Small AVI files made in code with FFmpeg's encoders, for the import's tests.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace avitest {

struct TAviClip {
    std::string Encoder = "rawvideo"; // an FFmpeg encoder name: rawvideo, mjpeg, mpeg4, ...
    std::string PixelFormat = "bgr24"; // what the encoder is fed: bgr24, pal8, yuvj420p, ...
    int Width = 16;
    int Height = 12;
    int Frames = 3;
    int Scale = 1; // a frame lasts Scale / Rate seconds
    int Rate = 15;
    // The colour (0xRRGGBB) of a pixel of a frame. For pal8 it must be one of Palette's.
    std::function<std::uint32_t(int frame, int x, int y)> Colour;
    std::vector<std::uint32_t> Palette; // pal8 only: 0xRRGGBB, at most 256
    bool AudioOnly = false;             // a file with a sound stream and no video
    // Each frame's position in the stream (its timestamp), rising; frame i at i when empty. The
    // muxer writes an empty chunk for each position left out, as FFmpeg does with a
    // variable-rate source.
    std::vector<std::int64_t> Timestamps;
};

// Writes clip to path. Returns an empty text when written, otherwise why not (an encoder this
// FFmpeg lacks: the test then skips).
std::string WriteAvi(const std::string& path, const TAviClip& clip);

// Offset of the first occurrence of a four-character code in bytes, or -1.
long FindTag(const std::vector<std::uint8_t>& bytes, const char* tag, std::size_t from = 0);
void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

} // namespace avitest

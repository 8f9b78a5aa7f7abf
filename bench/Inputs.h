#pragma once
// Benchmark inputs: animations generated in code from fixed seeds, written as GIF files by
// giflib's encoder (a neutral writer, and the one most files in the wild resemble), and a
// small block walker that finds each frame's image data in a file.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    int transparent = -1; // colour index left undrawn, or -1
    int delay = 4;        // hundredths of a second
    int disposal = 1;     // 1: leave in place
    Bytes pixels;         // width * height colour indices, row by row
};

struct Animation {
    std::string name;
    int width = 0, height = 0;
    int bits = 8; // the global table holds 2^bits colours
    std::vector<Rgb> palette;
    std::vector<Frame> frames;

    std::int64_t PixelCount() const;
    std::int64_t FrameBufferBytes() const { return PixelCount(); }
};

// Size of an animation: frames of width x height (screen recordings use their own size).
struct Shape {
    int frames = 0;
    int width = 0;
    int height = 0;
};

// Smooth moving light over noisy texture, 256 colours: short LZW strings, as in dithered
// photographs and video.
Animation MakePhotoLike(const Shape& shape, unsigned seed = 1);
// Flat shapes with outlines over banded sky and ground, 32 colours, every frame whole: long
// strings.
Animation MakeCartoonLike(const Shape& shape, unsigned seed = 2);
// A desktop with a text window being typed into, a clock and a blinking cursor, 16 colours.
// The first frame is the whole screen; each later frame covers the changed area only, with
// unchanged pixels transparent, as screen recorders write them. Now and then the text
// scrolls and the frame covers the whole text area.
Animation MakeScreenLike(const Shape& shape, unsigned seed = 3);

// The animation as a GIF89a file written by giflib, looping forever.
Bytes WriteWithGiflib(const Animation& animation);

// Where one frame's image data (the minimum code size byte) starts, and what the descriptor says.
struct FrameData {
    std::size_t offset = 0; // of the minimum code size byte
    std::size_t length = 0; // minimum code size byte, sub-blocks and terminator
    int width = 0, height = 0;
    bool interlaced = false;
};

// Walks a well-formed file's blocks; stops at the trailer or at anything it does not know.
std::vector<FrameData> FindFrameData(const Bytes& file);

bool ReadFile(const std::string& path, Bytes& bytes);
bool WriteFile(const std::string& path, const Bytes& bytes);

} // namespace bench

#pragma once
// Sample pictures made and written with the image library, as the suites that read them need.
// Once an image reader is made, the library keeps only the decoders of the side formats and
// opens no file but its own temporary ones: its own way of making a plain picture
// (Magick::Image(Geometry, Color)) reads an "xc:" picture through a decoder, and writing to a
// file name opens that file. So pictures are made from pixels in memory and written through
// memory.
#include <Magick++.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace apptest {

inline Magick::Image Canvas(unsigned width, unsigned height, const Magick::Color& colour)
{
    const Magick::ColorRGB rgb(colour);
    const auto channel = [](double value) { return static_cast<std::uint8_t>(std::lround(value * 255)); };
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        for (const double value : {rgb.red(), rgb.green(), rgb.blue()})
            pixels.push_back(channel(value));
    Magick::Image image(width, height, "RGB", Magick::CharPixel, pixels.data());
    image.type(Magick::TrueColorType);
    return image;
}

// Writes image to path in the format of the encoder ("PNG", "TIFF").
inline void WritePicture(Magick::Image image, const std::string& encoder, const std::string& path)
{
    Magick::Blob blob;
    image.magick(encoder);
    image.write(&blob);
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.length()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace apptest

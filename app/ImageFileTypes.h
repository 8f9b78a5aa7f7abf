#pragma once
// The image file types the program recognises, by file name extension. A file's type is the
// index of its extension in ImageFileTypes.
#include <array>
#include <string>

namespace app {

inline constexpr std::array<const char*, 19> ImageFileTypes = {
    ".gif", ".jpg", ".bmp", ".jif", ".dcx", ".ico", ".pbm", ".pcx", ".ljp", ".pgm",
    ".pic", ".png", ".ppm", ".rle", ".tga", ".tif", ".wmf", ".wpg", ".avi",
};

constexpr int ftGif = 0;
constexpr int ftBmp = 2;
constexpr int ftUnknown = 20; // 19 is not used

// The type of a file name's extension (the text from its last dot, lower-cased); ftUnknown
// when it has none or one not in the table.
int ImageFileType(const std::string& fileName);

} // namespace app

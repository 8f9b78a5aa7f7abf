#pragma once
// Seeds for the import fuzzer: small bitmaps in every layout the BMP reader knows, an icon and a
// metafile, each behind the two bytes that pick the reader, the reduction and the dither.
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "platform/Streams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace exercise {

inline std::vector<std::pair<std::string, std::vector<std::uint8_t>>> ImportSeeds()
{
    using platform::TBitmap;
    using platform::TPixelFormat;
    auto withPrefix = [](std::uint8_t first, std::uint8_t second, platform::TGraphic& graphic) {
        platform::TMemoryStream stream;
        graphic.SaveToStream(stream);
        std::vector<std::uint8_t> bytes = {first, second};
        bytes.insert(bytes.end(), stream.Bytes().begin(), stream.Bytes().end());
        return bytes;
    };
    auto picture = [](TPixelFormat format) {
        auto bitmap = std::make_unique<TBitmap>(7, 5, TPixelFormat::pf24bit);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                bitmap->SetPixelColor(x, y, platform::RGBColor(x * 36, y * 60, (x ^ y) * 30));
        bitmap->SetPixelFormat(format);
        return bitmap;
    };

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    const std::pair<const char*, TPixelFormat> formats[] = {
        {"1", TPixelFormat::pf1bit},   {"4", TPixelFormat::pf4bit},   {"8", TPixelFormat::pf8bit},
        {"15", TPixelFormat::pf15bit}, {"16", TPixelFormat::pf16bit}, {"24", TPixelFormat::pf24bit},
        {"32", TPixelFormat::pf32bit},
    };
    // First byte 3 * method + reader: bitmaps go through the octree (7) and the web cube (6),
    // the icon and the metafile through the octree; second byte: Floyd-Steinberg, depth 8.
    for (const auto& [name, format] : formats) {
        const auto bitmap = picture(format);
        seeds.emplace_back(std::string("import-bmp-") + name + ".bin", withPrefix(3 * 7, 7 * 5 + 1, *bitmap));
        seeds.emplace_back(std::string("import-bmp-") + name + "-web.bin", withPrefix(3 * 6, 0, *bitmap));
    }
    const auto image = picture(TPixelFormat::pf24bit);
    TBitmap mask(7, 5, TPixelFormat::pf1bit);
    mask.SetPixelColor(3, 2, 0xFFFFFF);
    platform::TIcon icon(*image, mask);
    seeds.emplace_back("import-icon.bin", withPrefix(3 * 7 + 1, 7 * 5 + 1, icon));
    platform::TMetafile metafile;
    metafile.SetSize(9, 6);
    metafile.AddRect({1, 1, 5, 4}, 0x3366CC);
    metafile.AddRect({4, 2, 9, 6}, 0x00FF00);
    seeds.emplace_back("import-metafile.bin", withPrefix(3 * 7 + 2, 7 * 5 + 1, metafile));
    return seeds;
}

} // namespace exercise

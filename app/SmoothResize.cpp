// Scaling with the Lanczos filter: on what the animation shows, as new frames made by the
// pipeline that makes frames of full-colour pictures, then optimized.
#include "app/BuildAnimation.h"
#include "app/FrameColors.h"
#include "app/FrameOverlay.h"
#include "app/GifRoutines.h"
#include "app/ImageGeometry.h"
#include "app/ImageReader.h"
#include "app/OptimizeAnimation.h"

#include <Magick++.h>

#include <algorithm>
#include <vector>

namespace app {

namespace {

// Scales channels pixels of count bytes each (3: RGB, 1: grey) with the Lanczos filter.
std::vector<std::uint8_t> Lanczos(const std::vector<std::uint8_t>& pixels, int count, int width, int height,
                                  int toWidth, int toHeight)
{
    InitializeImageLibrary();
    const char* map = count == 3 ? "RGB" : "I";
    Magick::Image image(static_cast<unsigned>(width), static_cast<unsigned>(height), map, Magick::CharPixel,
                        pixels.data());
    image.filterType(Magick::LanczosFilter);
    Magick::Geometry size(static_cast<unsigned>(toWidth), static_cast<unsigned>(toHeight));
    size.aspect(true); // exactly that size
    image.resize(size);
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(toWidth) * static_cast<std::size_t>(toHeight) *
                                     static_cast<std::size_t>(count));
    image.write(0, 0, static_cast<unsigned>(toWidth), static_cast<unsigned>(toHeight), map, Magick::CharPixel,
                scaled.data());
    return scaled;
}

} // namespace

bool ScaleLanczos(const platform::TBitmap& screen, platform::TBitmap& scaled, platform::TBitmap& mask)
{
    const int width = screen.Width();
    const int height = screen.Height();
    const int toWidth = scaled.Width();
    const int toHeight = scaled.Height();
    // The colours weighted by how much of each pixel is drawn, so that what lies under an
    // undrawn pixel does not bleed into its drawn neighbours; divided out again below.
    std::vector<std::uint8_t> colours;
    std::vector<std::uint8_t> cover;
    colours.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    cover.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    bool undrawn = false;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = screen.ScanLine(y);
        for (int x = 0; x < width; ++x, row += 4) {
            const bool drawn = row[3] != gif::UndrawnMark;
            undrawn |= !drawn;
            for (const int channel : {2, 1, 0})
                colours.push_back(drawn ? row[channel] : 0);
            cover.push_back(drawn ? 255 : 0);
        }
    }
    const std::vector<std::uint8_t> scaledColours = Lanczos(colours, 3, width, height, toWidth, toHeight);
    const std::vector<std::uint8_t> scaledCover =
        undrawn ? Lanczos(cover, 1, width, height, toWidth, toHeight) : std::vector<std::uint8_t>{};
    bool anyUndrawn = false;
    for (int y = 0; y < toHeight; ++y) {
        std::uint8_t* out = scaled.ScanLine(y);
        std::uint8_t* hidden = mask.ScanLine(y);
        for (int x = 0; x < toWidth; ++x, out += 3) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(toWidth) + static_cast<std::size_t>(x);
            const int weight = undrawn ? scaledCover[at] : 255;
            // Less than half drawn: a viewer shows it as undrawn.
            hidden[x] = weight < 128 ? 1 : 0;
            anyUndrawn |= hidden[x] != 0;
            for (int c = 0; c < 3; ++c) {
                const int value = scaledColours[at * 3 + static_cast<std::size_t>(c)];
                out[2 - c] = static_cast<std::uint8_t>(weight >= 128 ? std::min(255, value * 255 / weight) : 0);
            }
        }
    }
    return anyUndrawn;
}

void ResizeSmooth(gif::TGIFImage& document, int width, int height)
{
    gif::TGIFImage result;
    TPictureFrames frames(result, gif::DefaultQuality);
    // Whether each new frame leaves pixels undrawn: the frame before must then clear itself away.
    std::vector<bool> leavesUndrawn;
    platform::TBitmap scaled(width, height, platform::TPixelFormat::pf24bit);
    platform::TBitmap mask(width, height, platform::TPixelFormat::pf8bit);
    ComposeCopy(document, [&](int index, const platform::TBitmap& screen) {
        const bool undrawn = ScaleLanczos(screen, scaled, mask);
        const gif::TGIFGraphicControlExtension* record = FindControlRecord(*document.Frame(index));
        frames.Add(scaled, static_cast<std::uint16_t>(record != nullptr ? record->DelayCentis() : 0));
        gif::TGIFSubImage& frame = *result.Frame(result.Frames()->ItemCount() - 1);
        if (undrawn) {
            TFrameColors colours(frame);
            const std::uint8_t transparent = colours.TransparentIndex();
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* hidden = mask.ScanLine(y);
                std::uint8_t* pixels = frame.FrameRow(y);
                for (int x = 0; x < width; ++x)
                    if (hidden[x] != 0)
                        pixels[x] = transparent;
            }
            frame.ReleaseBitmap();
            frame.ReleaseMask();
        }
        leavesUndrawn.push_back(undrawn);
        return true;
    });
    frames.Finish();
    // A frame followed by one that is fully drawn stays under it; the optimizer can then take
    // what the two share from the frame before.
    const int count = result.Frames()->ItemCount();
    for (int i = 0; i < count; ++i) {
        // The last frame is followed by the first as the animation starts over.
        const bool nextUndrawn = leavesUndrawn[static_cast<std::size_t>((i + 1) % count)];
        SetFrameDisposal(*result.Frame(i), nextUndrawn ? gif::dispBackground : gif::dispKeep);
    }
    SetPlayCount(result, GetPlayCount(document));
    OptimizeAnimation(result, TOptimizeChoices{});
    document.Assign(&result);
}

} // namespace app

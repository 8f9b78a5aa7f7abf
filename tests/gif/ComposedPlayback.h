#pragma once
// Plays a document once onto a canvas of its logical screen, as `loopcraft-cli frames
// --composed` does, and keeps what each shown frame leaves on screen: how an animation looks,
// to compare two versions of it.
#include "gif/GIFImage.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"

#include <cstdint>
#include <ostream>
#include <vector>

struct ShownPicture {
    std::uint64_t hash = 0;           // of the whole screen's pixels
    std::vector<std::uint8_t> pixels; // 3 bytes a pixel, kept only when asked for
    int frame = 0;                    // index of the frame that was drawn last
    int delayCentis = 0;              // the delay the frame carries
    int delayUnits = 0;               // the painter's wait for it, in its delay units

    bool SameLook(const ShownPicture& other) const { return hash == other.hash && pixels == other.pixels; }
};

inline std::ostream& operator<<(std::ostream& out, const ShownPicture& picture)
{
    return out << "{frame " << picture.frame << ", hash " << std::hex << picture.hash << std::dec << ", delay "
               << picture.delayCentis << " (" << picture.delayUnits << " units)}";
}

// Plays document once (or as many passes as its looping block asks for, at most passes),
// without waiting, and returns the picture after each frame. Rendering is switched to plain
// colours, as composing does, which may move a lone frame's table to the global one: play a
// copy that is not needed afterwards.
inline std::vector<ShownPicture> PlayComposed(gif::TGIFImage& document, bool keepPixels = false, int passes = 1)
{
    std::vector<ShownPicture> shown;
    document.SetPaintFlags(document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither));
    platform::TBitmap screen;
    gif::PlayPasses(document, screen, passes, [&](int index) {
        ShownPicture picture;
        picture.frame = index;
        const gif::TGIFSubImage& frame = *document.Frame(index);
        picture.delayCentis = frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : 0;
        picture.delayUnits = gif::FrameDelayUnits(frame, true);
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the rows
        const std::size_t rowBytes = static_cast<std::size_t>(screen.Width()) * 3;
        for (int y = 0; y < screen.Height(); ++y) {
            const std::uint8_t* row = screen.ScanLine(y);
            for (std::size_t k = 0; k < rowBytes; ++k)
                hash = (hash ^ row[k]) * 1099511628211ull;
            if (keepPixels)
                picture.pixels.insert(picture.pixels.end(), row, row + rowBytes);
        }
        picture.hash = hash;
        shown.push_back(std::move(picture));
    });
    return shown;
}

// The animation as a viewer sees it: a picture that repeats the one before adds its delay to
// it rather than counting as a picture of its own.
inline std::vector<ShownPicture> MergeRepeats(const std::vector<ShownPicture>& shown)
{
    std::vector<ShownPicture> merged;
    for (const ShownPicture& picture : shown) {
        if (!merged.empty() && merged.back().SameLook(picture)) {
            merged.back().delayCentis += picture.delayCentis;
            merged.back().delayUnits += picture.delayUnits;
        } else {
            merged.push_back(picture);
        }
    }
    return merged;
}

/*
 * Rewrites frames of an animation so that, played, they show an overlay picture over frames first
 * to last, and after that show what the animation showed before. ComposeCopy plays a copy of the
 * document, and OverlayFrames reads each composed screen into 32-bit pixels. It keeps two screens
 * from call to call: before, what the original animation leaves before the frame, and
 * changedBefore, what the rewritten frames leave. From these it chooses each frame's new indices,
 * and a disposal that leaves no pixel drawn where the original had none. Playback stops once a
 * frame past last leaves both screens equal, because the rest then plays unchanged.
 */
#include "app/FrameOverlay.h"

#include "app/FrameColors.h"
#include "app/GifRoutines.h"
#include "app/ImageGeometry.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"

#include <algorithm>
#include <optional>

namespace app {

using platform::TRect;

namespace {

// A screen pixel: 0 where nothing is drawn, else 0xFF000000 | red << 16 | green << 8 | blue.
constexpr std::uint32_t Undrawn = 0;
// The alpha byte of a screen pixel is always 0xFF when drawn, so any drawn pixel differs from
// Undrawn.
constexpr std::uint32_t Opaque = 0xFF000000;
using TScreen = std::vector<std::uint32_t>;

std::uint32_t Blend(std::uint32_t over, std::uint32_t under)
{
    // Straight alpha, from 0 to 255. Example: over 0x80FF0000 on under 0xFF0000FF gives red
    // (255·128 + 127) / 255 = 128 and blue (255·127 + 127) / 255 = 127, so the result is
    // 0xFF80007F.
    const std::uint32_t alpha = over >> 24;
    if (alpha == 0)
        return under;
    if (under == Undrawn)
        return alpha >= 128 ? Opaque | (over & 0xFFFFFF) : Undrawn;
    std::uint32_t blended = Opaque;
    for (const int shift : {16, 8, 0}) {
        const std::uint32_t top = (over >> shift) & 0xFF;
        const std::uint32_t bottom = (under >> shift) & 0xFF;
        blended |= ((top * alpha + bottom * (255 - alpha) + 127) / 255) << shift;
    }
    return blended;
}

std::uint32_t ScreenColorOf(platform::TColor colour)
{
    return Opaque | std::uint32_t{platform::RedOf(colour)} << 16 | std::uint32_t{platform::GreenOf(colour)} << 8 |
           platform::BlueOf(colour);
}

TRect Union(const TRect& a, const TRect& b)
{
    // A rect with no width or height counts as none, so an empty TRect{} serves as the start of a
    // running union.
    if (a.Width() <= 0 || a.Height() <= 0)
        return b;
    if (b.Width() <= 0 || b.Height() <= 0)
        return a;
    return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right), std::max(a.Bottom, b.Bottom)};
}

TRect OnScreen(const TRect& rect, int width, int height)
{
    // Clips to the logical screen. A rect wholly outside becomes the empty TRect{}.
    const TRect kept{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, width),
                     std::min(rect.Bottom, height)};
    return kept.Width() > 0 && kept.Height() > 0 ? kept : TRect{};
}

// What playback leaves on screen once a frame that covered area goes: state is the screen with
// the frame drawn, before the screen before it was.
void Dispose(TScreen& state, const TScreen& before, const TRect& area, int width, int disposal)
{
    // Any other disposal leaves the frame's pixels on screen, so state is already right.
    // Background clears to undrawn, and previous restores before.
    if (disposal != gif::dispBackground && disposal != gif::dispPrevious)
        return;
    for (int y = area.Top; y < area.Bottom; ++y)
        for (int x = area.Left; x < area.Right; ++x) {
            // area must already be clipped to the screen, or the index leaves the vectors.
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            state[i] = disposal == gif::dispBackground ? Undrawn : before[i];
        }
}

void ReadScreen(const platform::TBitmap& screen, TScreen& pixels)
{
    std::size_t i = 0;
    for (int y = 0; y < screen.Height(); ++y) {
        const std::uint8_t* row = screen.ScanLine(y);
        // Four bytes a pixel, with blue, green and red in bytes 0 to 2. The fourth byte marks a
        // pixel no frame has drawn. pixels must already hold width × height entries.
        for (int x = 0; x < screen.Width(); ++x, row += 4)
            pixels[i++] = row[3] == gif::UndrawnMark
                              ? Undrawn
                              : Opaque | std::uint32_t{row[2]} << 16 | std::uint32_t{row[1]} << 8 | row[0];
    }
}

} // namespace

void ComposeCopy(const gif::TGIFImage& document,
                 const std::function<bool(int frame, const platform::TBitmap& screen)>& shown)
{
    gif::TGIFImage copy;
    copy.Assign(&document);
    // The handlers are cleared so that composing the copy fires nothing that listens to the
    // document's playback.
    copy.OnPlayStart = nullptr;
    copy.OnFrameShow = nullptr;
    copy.OnFrameShown = nullptr;
    copy.OnLoopRestart = nullptr;
    copy.OnPlayEnd = nullptr;
    platform::TBitmap screen;
    // One bitmap is reused for every frame, and shown's result is passed back so that returning
    // false stops the play.
    gif::ComposeAnimation(copy, screen, [&](int index) { return shown(index, screen); });
}

std::int64_t OverlayFrames(gif::TGIFImage& document, int first, int last, const TOverlay& overlay)
{
    const int width = document.Width();
    const int height = document.Height();
    const std::size_t area = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (overlay.Width != width || overlay.Height != height || overlay.Pixels.size() != area)
        throw platform::EInvalidGraphicOperation("the picture to lay over the frames is not the screen's size");
    // Through the play, the screen before each frame is drawn as the animation had it, and as the
    // frames changed so far leave it.
    TScreen before(area, Undrawn);
    TScreen changedBefore;
    TScreen drawn(area);
    TScreen target(area);
    std::int64_t inexact = 0;
    ComposeCopy(document, [&](int index, const platform::TBitmap& screen) {
        ReadScreen(screen, drawn);
        gif::TGIFSubImage& frame = *document.Frame(index);
        const int disposal = gif::DisposalAfter(frame);
        const TRect own = frame.IsEmpty() ? TRect{} : frame.FrameRect();
        const TRect ownOnScreen = OnScreen(own, width, height);
        // Frames before first are left alone. Only the original screen is advanced through their
        // disposal.
        if (index < first) {
            TScreen after = drawn;
            Dispose(after, before, ownOnScreen, width, disposal);
            before = std::move(after);
            return true;
        }
        if (index == first)
            changedBefore = before;
        const bool covered = index <= last;
        // What the frame is to show, and where that or the screen under it differs from before.
        TRect changes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                target[i] = covered ? Blend(overlay.Pixels[i], drawn[i]) : drawn[i];
                if (target[i] != drawn[i] || changedBefore[i] != before[i])
                    changes = Union(changes, TRect{x, y, x + 1, y + 1});
            }
        // A later frame with nothing to change, over a screen that matches, is where playback can
        // stop.
        if (!covered && changes.Width() == 0)
            return false; // the animation plays on as it did
        // The frame may grow to cover every changed pixel, as well as keep its own area.
        const TRect rect = Union(own, changes);
        TFrameColors colours(frame);
        // Taken before the loop reads frame.Pixels, because making a transparent entry can move
        // the frame's pixels to other entries.
        const std::uint8_t transparent = colours.TransparentIndex();
        platform::TPixelMemory pixels = platform::AllocatePixelMemory(
            static_cast<std::size_t>(rect.Width()) * static_cast<std::size_t>(rect.Height()), false);
        TScreen shows = changedBefore;
        std::uint8_t* out = pixels.get();
        for (int y = rect.Top; y < rect.Bottom; ++y)
            for (int x = rect.Left; x < rect.Right; ++x, ++out) {
                const bool inOwn = x >= own.Left && x < own.Right && y >= own.Top && y < own.Bottom;
                const std::uint8_t original =
                    inOwn ? frame.Pixels()[static_cast<std::size_t>(y - own.Top) * static_cast<std::size_t>(own.Width()) +
                                           static_cast<std::size_t>(x - own.Left)]
                          : transparent;
                // Part of the frame's own area can lie past the screen. There, it keeps its pixel.
                if (x >= width || y >= height) {
                    *out = original;
                    continue;
                }
                const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
                // shows tracks what the rewritten frame leaves on screen, starting from
                // changedBefore, where transparent pixels leave the screen as it was.
                if (inOwn && target[i] == drawn[i] && changedBefore[i] == before[i]) {
                    *out = original; // drawn as before over the same screen
                    shows[i] = drawn[i];
                } else if (target[i] == changedBefore[i]) {
                    *out = transparent;
                } else if (target[i] == Undrawn) {
                    *out = transparent; // a frame cannot take a pixel away
                    ++inexact;
                } else {
                    *out = colours.IndexOf(platform::RGBColor(static_cast<std::uint8_t>(target[i] >> 16),
                                                              static_cast<std::uint8_t>(target[i] >> 8),
                                                              static_cast<std::uint8_t>(target[i])));
                    // The colour chosen may be only the nearest entry. Frames past last count that
                    // as inexact, while within the range it is accepted.
                    shows[i] = ScreenColorOf(frame.EffectiveColorMap()->ColorAt(*out));
                    if (!covered && shows[i] != target[i])
                        ++inexact;
                }
            }
        // The new pixels replace the frame's image over rect.
        ReplaceFramePixels(frame, rect, std::move(pixels));
        TScreen after = drawn;
        // after is the original animation's screen once this frame is disposed, and it is what
        // later frames expect.
        Dispose(after, before, ownOnScreen, width, disposal);
        // No frame can take a drawn pixel away again: where the frame would leave one that the
        // animation had left undrawn, another disposal that does not is taken, and the frames
        // after put back the rest.
        const auto leaving = [&](int candidate, TScreen& result) {
            result = shows;
            // The rewritten frame is disposed over its new rect, with changedBefore as the screen
            // that dispPrevious restores.
            Dispose(result, changedBefore, OnScreen(rect, width, height), width, candidate);
            std::int64_t stuck = 0;
            for (std::size_t i = 0; i < area; ++i)
                stuck += result[i] != Undrawn && after[i] == Undrawn ? 1 : 0;
            return stuck;
        };
        TScreen changedAfter;
        std::int64_t stuck = leaving(disposal, changedAfter);
        // Another disposal is tried only when a frame follows to redraw the rest. A candidate must
        // leave strictly fewer such pixels, so on a tie the earlier choice stays.
        if (stuck > 0 && index + 1 < document.Frames()->ItemCount())
            for (const int candidate : {int{gif::dispPrevious}, int{gif::dispBackground}}) {
                TScreen instead;
                const std::int64_t left = leaving(candidate, instead);
                if (left < stuck) {
                    stuck = left;
                    changedAfter = std::move(instead);
                    SetFrameDisposal(frame, static_cast<gif::TDisposalKind>(candidate));
                }
            }
        before = std::move(after);
        changedBefore = std::move(changedAfter);
        // Past last, once both screens agree, every later frame plays as it did, so the play
        // stops.
        return !(index >= last && changedBefore == before);
    });
    return inexact;
}

} // namespace app

#include "gif/LossyLZW.h"

#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/PlaybackRules.h"
#include "gif/SubImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace gif {

namespace {

// As the LZW encoder: codes from the first free one up to this, then the table starts again.
constexpr int TableCodeLimit = 4095;
// Strings looked at from one starting pixel; a bound on the walk's cost in flat areas, where a
// string has many children that all stay within the limit. Twice 512 finds strings long enough
// for 1 to 4 % fewer bytes at the same error on fractal, cellular and text clips; four times as
// many again finds next to nothing more.
constexpr int VisitLimit = 1024;

std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            rows.push_back(y);
        return rows;
    }
    static constexpr int Start[4] = {0, 4, 2, 1}, Step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = Start[pass]; y < height; y += Step[pass])
            rows.push_back(y);
    return rows;
}

struct Error {
    int R = 0, G = 0, B = 0;
};

constexpr std::uint32_t Unknown = UnknownColor;

std::uint32_t KeyOf(const TGIFColor& c)
{
    return static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
}

class TLossyWalk {
public:
    // under: for each pixel of the walk, the colour a transparent pixel shows there, or Unknown;
    // meant: the colour a transparent pixel of the frame as given was meant to show there.
    TLossyWalk(const TGIFColor* table, int count, int transparent, int level, const std::vector<std::uint32_t>* under,
               const std::vector<std::uint32_t>* meant)
        : FTable(table), FCount(count), FTransparent(transparent), FUnder(under), FMeant(meant)
    {
        // gifsicle's scale, as a squared distance over red, green and blue: level 80 lets a pixel
        // stay within about 16 levels of each channel.
        FLimit = static_cast<long>(level) * level / 8;

    }

    std::vector<std::uint8_t> Walk(const std::vector<std::uint8_t>& in)
    {
        const int n = static_cast<int>(in.size());
        std::vector<std::uint8_t> out(in.size());
        int roots = 2;
        for (const std::uint8_t p : in)
            roots = std::max(roots, static_cast<int>(p) + 1);
        // The root codes are every value the code size holds, as in the encoder.
        int bits = 2;
        while ((1 << bits) < roots)
            ++bits;
        FRoots = 1 << bits;
        Reset();
        Error carried;
        int k = 0;
        while (k < n) {
            // The string starts with its pixel as it is.
            const int root = in[static_cast<std::size_t>(k)];
            FBestNode = root;
            FBestLength = 1;
            FBestCost = 0;
            FBestError = Carry(carried, root, in[static_cast<std::size_t>(k)], k);
            FVisits = 0;
            FStartPosition = k;
            Search(in, root, k + 1, FBestError, 0);
            // The chosen string's pixels, from its last back to its first.
            int node = FBestNode;
            for (int j = k + FBestLength - 1; j >= k; --j) {
                out[static_cast<std::size_t>(j)] = static_cast<std::uint8_t>(FSuffix[static_cast<std::size_t>(node)]);
                node = FPrefix[static_cast<std::size_t>(node)];
            }
            carried = FBestError;
            k += FBestLength;
            if (k < n) {
                // The encoder adds the string with the next one's first pixel.
                if (FNextFree < TableCodeLimit) {
                    Add(FBestNode, in[static_cast<std::size_t>(k)]);
                } else {
                    Reset();
                }
            }
        }
        return out;
    }

private:
    void Reset()
    {
        FFirstChild.assign(4096, -1);
        FNextSibling.assign(4096, -1);
        FPrefix.assign(4096, -1);
        FSuffix.assign(4096, 0);
        for (int r = 0; r < FRoots; ++r)
            FSuffix[static_cast<std::size_t>(r)] = r;
        FNextFree = FRoots + 2; // clear and end codes
    }

    void Add(int prefix, int pixel)
    {
        const auto code = static_cast<std::size_t>(FNextFree++);
        FPrefix[code] = prefix;
        FSuffix[code] = pixel;
        FNextSibling[code] = FFirstChild[static_cast<std::size_t>(prefix)];
        FFirstChild[static_cast<std::size_t>(prefix)] = static_cast<int>(code);
    }

    // The colour pixel value p shows at position: its table's, or for the transparent index what
    // lies under it; Unknown where that is not known.
    std::uint32_t Shows(int p, int position) const
    {
        if (p == FTransparent)
            return FUnder != nullptr ? (*FUnder)[static_cast<std::size_t>(position)] : Unknown;
        return p < FCount ? KeyOf(FTable[p]) : Unknown;
    }

    // The colour pixel value p of the frame as given is meant to show at position. A transparent
    // pixel means what the frames before it showed before they were walked: measured against
    // what they show after, the changes of one frame would be taken for the wanted colours of
    // the next, and pixels that stay transparent frame after frame could drift without bound.
    std::uint32_t Means(int p, int position) const
    {
        if (p == FTransparent && FMeant != nullptr)
            return (*FMeant)[static_cast<std::size_t>(position)];
        return Shows(p, position);
    }

    // The error carried on after a pixel meant as wanted is shown as chosen.
    Error Carry(const Error& error, int chosen, int wanted, int position) const
    {
        const std::uint32_t c = Shows(chosen, position), w = Means(wanted, position);
        if (c == Unknown || w == Unknown)
            return {};
        // Three quarters of the error goes on, so that it fades rather than builds up. Carrying
        // less makes grainy footage a few per cent smaller at the same PSNR, but at a given level
        // it loses more PSNR and spreads less of the error over neighbours.
        const auto part = [&](int shift, int carried) {
            return (static_cast<int>((w >> shift) & 0xFF) + carried - static_cast<int>((c >> shift) & 0xFF)) * 3 / 4;
        };
        return {part(16, error.R), part(8, error.G), part(0, error.B)};
    }

    // Whether pixel wanted, with the error carried to it, may be shown as candidate, and what
    // that costs. A transparent pixel may take a colour close to what lies under it, and the
    // other way round.
    bool Accepts(int candidate, int wanted, int position, const Error& error, long& cost) const
    {
        cost = 0;
        if (candidate == wanted)
            return true; // the pixel as it is: the exact string is never passed over
        const std::uint32_t c = Shows(candidate, position), w = Means(wanted, position);
        if (c == Unknown || w == Unknown)
            return false;
        const long dr = static_cast<long>(w >> 16) + error.R - static_cast<long>(c >> 16);
        const long dg = static_cast<long>((w >> 8) & 0xFF) + error.G - static_cast<long>((c >> 8) & 0xFF);
        const long db = static_cast<long>(w & 0xFF) + error.B - static_cast<long>(c & 0xFF);
        cost = dr * dr + dg * dg + db * db;
        return cost <= FLimit;
    }

    // Depth first over the strings that go on from node, whose next pixel is at position next.
    void Search(const std::vector<std::uint8_t>& in, int node, int next, const Error& error, long cost)
    {
        if (next >= static_cast<int>(in.size()))
            return;
        const int wanted = in[static_cast<std::size_t>(next)];
        for (int child = FFirstChild[static_cast<std::size_t>(node)]; child >= 0;
             child = FNextSibling[static_cast<std::size_t>(child)]) {
            if (++FVisits > VisitLimit)
                return;
            const int pixel = FSuffix[static_cast<std::size_t>(child)];
            long step = 0;
            if (!Accepts(pixel, wanted, next, error, step))
                continue;
            const Error onward = Carry(error, pixel, wanted, next);
            const long total = cost + step;
            const int reached = next + 1 - FStartPosition;
            if (reached > FBestLength || (reached == FBestLength && total < FBestCost)) {
                FBestLength = reached;
                FBestNode = child;
                FBestCost = total;
                FBestError = onward;
            }
            Search(in, child, next + 1, onward, total);
        }
    }

    const TGIFColor* FTable;
    int FCount;
    int FTransparent;
    const std::vector<std::uint32_t>* FUnder;
    const std::vector<std::uint32_t>* FMeant;

    long FLimit = 0;
    int FRoots = 4;
    int FNextFree = 0;
    std::vector<int> FFirstChild, FNextSibling, FPrefix, FSuffix;
    int FBestNode = 0, FBestLength = 0, FVisits = 0, FStartPosition = 0;
    long FBestCost = 0;
    Error FBestError;
};

} // namespace

std::vector<std::uint8_t> LossyPixels(const std::uint8_t* pixels, int width, int height, bool interlaced,
                                      const TGIFColor* table, int count, int transparent, int level,
                                      const std::vector<std::uint32_t>* under, const std::vector<std::uint32_t>* meant)
{
    if (level < 0 || level > MaxLossyLevel)
        throw std::invalid_argument("The lossy level must be 0 to 10000");
    const std::size_t size = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    std::vector<std::uint8_t> result(pixels, pixels + size);
    if (level == 0 || size == 0)
        return result;
    const std::vector<int> rows = RowOrder(height, interlaced);
    std::vector<std::uint8_t> sequence;
    sequence.reserve(size);
    for (const int y : rows)
        sequence.insert(sequence.end(), pixels + static_cast<std::size_t>(y) * width,
                        pixels + static_cast<std::size_t>(y + 1) * width);
    // The colours under the frame in the walk's order.
    const auto inOrder = [&](const std::vector<std::uint32_t>* colors) {
        std::vector<std::uint32_t> ordered;
        if (colors == nullptr)
            return ordered;
        if (colors->size() != size)
            throw std::invalid_argument("LossyPixels: what lies under the frame has another size");
        ordered.reserve(size);
        for (const int y : rows)
            ordered.insert(ordered.end(), colors->begin() + static_cast<std::ptrdiff_t>(y) * width,
                           colors->begin() + static_cast<std::ptrdiff_t>(y + 1) * width);
        return ordered;
    };
    const std::vector<std::uint32_t> underInOrder = inOrder(under);
    const std::vector<std::uint32_t> meantInOrder = inOrder(under != nullptr ? meant : nullptr);
    const std::vector<std::uint8_t> walked =
        TLossyWalk(table, count, transparent, level, under != nullptr ? &underInOrder : nullptr,
                   under != nullptr && meant != nullptr ? &meantInOrder : nullptr)
            .Walk(sequence);
    for (std::size_t i = 0; i < rows.size(); ++i)
        std::memcpy(result.data() + static_cast<std::size_t>(rows[i]) * width, walked.data() + i * width,
                    static_cast<std::size_t>(width));
    return result;
}

void MakeLossy(TGIFImage& document, int level)
{
    if (level == 0)
        return;
    // What each pass of playback shows before each frame, where it is known: the first frame and
    // the one later passes start at are drawn over pictures that differ from pass to pass.
    const int screenWidth = document.Width(), screenHeight = document.Height();
    std::vector<std::uint32_t> screen(static_cast<std::size_t>(screenWidth) * static_cast<std::size_t>(screenHeight),
                                      UnknownColor);
    // The same as the frames showed it before the walk.
    std::vector<std::uint32_t> meantScreen = screen;
    const int restart = FirstLoopingBlock(document).Frame;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        const TGIFColorMap* map = frame.EffectiveColorMap();
        if (frame.Pixels() == nullptr || frame.IsEmpty() || map == nullptr || map->ColorCount() == 0)
            break; // playback ends its pass here
        // A damaged frame whose pixels do not cover its rectangle is written as it is.
        if (static_cast<std::int64_t>(frame.PixelBytes()) < static_cast<std::int64_t>(frame.Width()) * frame.Height())
            break;
        const TGIFGraphicControlExtension* control = frame.ControlExt();
        const int transparent = control != nullptr && control->HasTransparency() ? control->TransparentIndex() : -1;
        const int w = frame.Width(), h = frame.Height(), left = frame.Left(), top = frame.Top();
        const bool known = i > 0 && i != restart;
        // The part of a screen under the frame.
        const auto underFrame = [&](const std::vector<std::uint32_t>& colors) {
            std::vector<std::uint32_t> part(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), UnknownColor);
            if (known)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (left + x < screenWidth && top + y < screenHeight)
                            part[static_cast<std::size_t>(y) * w + x] =
                                colors[static_cast<std::size_t>(top + y) * screenWidth + (left + x)];
            return part;
        };
        const std::vector<std::uint32_t> under = underFrame(screen), meant = underFrame(meantScreen);
        const std::vector<std::uint8_t> pixels =
            LossyPixels(frame.Pixels(), w, h, frame.IsInterlaced(), map->Triples(), map->ColorCount(), transparent,
                        level, transparent >= 0 ? &under : nullptr, transparent >= 0 ? &meant : nullptr);
        // The screens the next frame is drawn over, as meant and as it now shows.
        const int disposal = DisposalAfter(frame);
        if (disposal != dispPrevious) {
            const auto draw = [&](std::vector<std::uint32_t>& colors, const std::uint8_t* drawn) {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        if (left + x >= screenWidth || top + y >= screenHeight)
                            continue;
                        std::uint32_t& shown = colors[static_cast<std::size_t>(top + y) * screenWidth + (left + x)];
                        const int p = drawn[static_cast<std::size_t>(y) * w + x];
                        if (disposal == dispBackground)
                            shown = UnknownColor;
                        else if (p != transparent)
                            shown = p < map->ColorCount() ? KeyOf(map->Triples()[p]) : UnknownColor;
                    }
            };
            draw(meantScreen, frame.Pixels());
            draw(screen, pixels.data());
        }
        std::memcpy(frame.Pixels(), pixels.data(), pixels.size());
        frame.ReleaseBitmap();
        frame.ReleaseMask();
    }
}

} // namespace gif

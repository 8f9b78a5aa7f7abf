/*
 * Shrinks a GIF document toward a target byte size. It optimizes a copy and searches for a mild
 * enough lossy level. If that is still too large, it renders each playback picture once and
 * rebuilds the document under seven ever harsher settings of kept frames, scale and colours,
 * optimizing and lossy-searching each in turn. TFitter keeps the smallest file met so far and
 * stops at the first one that fits. Its progress reports double as cancellation points.
 * ParseByteSize reads target sizes such as "1.5MB".
 */
#include "gif/FitToSize.h"

#include "gif/DIB.h"
#include "gif/Document.h"
#include "gif/Encoders.h"
#include "gif/Extensions.h"
#include "gif/LossyLZW.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"
#include "gif/SteadyPicture.h"
#include "gif/SubImage.h"
#include "gif/WuQuantizer.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace gif {

namespace {

// Remaking frames holds every picture playback shows at once; beyond this the later steps are
// not tried.
constexpr std::int64_t MaxPictureBytes = std::int64_t{1} << 30;
// The frames the lossy level is estimated from.
constexpr int SampleFrames = 8;

// The complete file; its size is what fitting is judged by.
std::vector<std::uint8_t> Encoded(TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// Each trial works on its own copy, so the source and the optimized document stay unchanged
// between trials.
std::unique_ptr<TGIFImage> CopyOf(TGIFImage& document)
{
    auto copy = std::make_unique<TGIFImage>();
    copy->Assign(&document);
    return copy;
}

// Counts the bytes written to it, keeping none.
class TByteCounter final : public platform::TStream {
public:
    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void*, std::int64_t count) override
    {
        FSize += count;
        return count;
    }
    // Ignores its arguments and reports the count, as position and size stay equal in this
    // append-only stream.
    std::int64_t Seek(std::int64_t, platform::TSeekOrigin) override { return FSize; }
    std::int64_t Size() override { return FSize; }
    std::string ClassName() const override { return "TByteCounter"; }

private:
    std::int64_t FSize = 0;
};

// A candidate file and the lossy level that made it, 0 for none.
struct TTrial {
    std::vector<std::uint8_t> File;
    int Lossy = 0;
};

// Holds references to the source and options, which must outlive it.
class TFitter {
public:
    TFitter(TGIFImage& source, const TFitToSizeOptions& options) : FSource(source), FOptions(options) {}

    TFitToSizeResult Run()
    {
        Report(0, "optimizing");
        auto optimized = CopyOf(FSource);
        FOptions.Optimize(*optimized);
        // The optimized document, made lossy if needed, is the first candidate; when it fits,
        // nothing is dropped, scaled or reduced.
        if (Consider(LossySearch(*optimized), {}))
            return FBest;
        // Beyond the picture limit the remaking steps are skipped, and the best so far, which may
        // not fit, is returned.
        if (PicturesTooLarge())
            return FBest;
        TakePictures();
        // Each step keeps the settings of the one before, and tries its own mildest first.
        struct TSetting {
            int KeepPercent, ScalePercent, Colors;
        };
        static constexpr TSetting Settings[] = {
            {75, 100, 256}, {50, 100, 256}, {50, 75, 256}, {50, 50, 256},
            {50, 50, 128},  {50, 50, 64},   {50, 50, 32},
        };
        int step = 0;
        for (const TSetting& setting : Settings) {
            // Progress runs from 20 to 88: step 0 gives 20, step 6 gives 20 + 480 / 7 = 88.
            Report(20 + 80 * step++ / static_cast<int>(std::size(Settings)), "remaking the frames");
            // Every remake starts from the recorded pictures, not from the previous remake.
            std::unique_ptr<TGIFImage> remade = Remake(setting.KeepPercent, setting.ScalePercent, setting.Colors);
            FOptions.Optimize(*remade);
            TFitToSizeResult made;
            made.FramesDropped = FDropped;
            made.ScalePercent = setting.ScalePercent;
            made.Colors = setting.Colors;
            if (Consider(LossySearch(*remade), made))
                return FBest;
        }
        // No setting fit: the smallest file is returned with Met false.
        return FBest;
    }

private:
    void Report(int percent, const std::string& step)
    {
        // A set cancel flag throws EAbort before the callback runs, abandoning the whole search.
        if (FOptions.Cancel != nullptr && FOptions.Cancel->load())
            throw platform::EAbort();
        if (FOptions.Progress)
            FOptions.Progress(percent, step);
    }

    // Keeps the trial when it is the smallest yet; true when it fits.
    bool Consider(TTrial trial, TFitToSizeResult made)
    {
        // The first trial is always taken, later ones only when strictly smaller. Met is computed
        // for the best, and since trials stop once one fits, true means this trial fit.
        if (FBest.File.empty() || trial.File.size() < FBest.File.size()) {
            made.File = std::move(trial.File);
            made.Lossy = trial.Lossy;
            FBest = std::move(made);
        }
        FBest.Met = static_cast<std::int64_t>(FBest.File.size()) <= FOptions.TargetBytes;
        return FBest.Met;
    }

    // The bytes of the sampled frames' image data, their pixels as they are or after the lossy walk.
    static std::int64_t SampleBytes(TGIFImage& document, const std::vector<int>& sample, int level)
    {
        TByteCounter counter;
        for (const int i : sample) {
            TGIFSubImage& frame = *document.Frame(i);
            const TGIFColorMap* map = frame.EffectiveColorMap();
            // Frames with no pixels, no map, or fewer pixel bytes than width times height add
            // nothing.
            if (frame.Pixels() == nullptr || map == nullptr ||
                static_cast<std::int64_t>(frame.PixelBytes()) < static_cast<std::int64_t>(frame.Width()) * frame.Height())
                continue;
            const TGIFGraphicControlExtension* control = frame.ControlExt();
            const int transparent = control != nullptr && control->HasTransparency() ? control->TransparentIndex() : -1;
            const std::vector<std::uint8_t> pixels =
                LossyPixels(frame.Pixels(), frame.Width(), frame.Height(), frame.IsInterlaced(), map->Triples(),
                            map->ColorCount(), transparent, level);
            TLZWEncoder encoder;
            // Encoded with an 8-bit code size and 256 colours whatever the map holds, so the count
            // compares levels rather than giving the frame's real size.
            encoder.EncodeRaster(counter, 8, 256, pixels.data(), frame.IsInterlaced(), frame.Height(), frame.Width());
        }
        return counter.Size();
    }

    // The optimized document as it is, or with the mildest lossy level that fits, up to the cap.
    TTrial LossySearch(TGIFImage& optimized)
    {
        TTrial trial{Encoded(optimized), 0};
        const std::int64_t target = FOptions.TargetBytes;
        // No lossy work when the lossless file fits or the cap is 0 or below.
        if (static_cast<std::int64_t>(trial.File.size()) <= target || FOptions.LossyCap <= 0)
            return trial;
        std::vector<int> sample;
        const int frames = optimized.Frames()->ItemCount();
        // Up to 8 frames spread evenly: 20 frames give 0, 2, 5, 7, 10, 12, 15, 17; 3 frames give
        // 0, 1, 2.
        for (int k = 0; k < std::min(frames, SampleFrames); ++k)
            sample.push_back(static_cast<int>(static_cast<std::int64_t>(k) * frames / std::min(frames, SampleFrames)));
        // Clamped to 1 so the ratio stays defined when no sampled frame counts.
        const double lossless = static_cast<double>(std::max<std::int64_t>(SampleBytes(optimized, sample, 0), 1));
        const double whole = static_cast<double>(trial.File.size());
        // Scales the whole file by the sample's ratio: a 400,000-byte file whose sample drops from
        // 100,000 to 60,000 is estimated at 240,000.
        const auto estimate = [&](int level) { return whole * static_cast<double>(SampleBytes(optimized, sample, level)) / lossless; };
        // The mildest level whose estimate is a little under the target.
        int low = 1, high = FOptions.LossyCap;
        // Binary search over 1 to cap for the smallest level whose estimate is at most 97 % of the
        // target; when none qualifies, low ends at the cap.
        while (low < high) {
            Report(10, "estimating the lossy level");
            const int middle = (low + high) / 2;
            if (estimate(middle) <= 0.97 * static_cast<double>(target))
                high = middle;
            else
                low = middle + 1;
        }
        for (int level = low;;) {
            Report(15, "lossy level " + std::to_string(level));
            auto lossy = CopyOf(optimized);
            MakeLossy(*lossy, level);
            std::vector<std::uint8_t> file = Encoded(*lossy);
            // Only a smaller file replaces the trial, so Lossy names the level of the smallest
            // file.
            if (file.size() < trial.File.size())
                trial = {std::move(file), level};
            if (static_cast<std::int64_t>(trial.File.size()) <= target || level >= FOptions.LossyCap)
                return trial;
            // Steps by at least 10, or a third of the level: 30, 40, 53, 70. Clamping to the cap
            // means the cap is always the last level tried.
            level = std::min(FOptions.LossyCap, level + std::max(10, level / 3));
        }
    }

    bool PicturesTooLarge() const
    {
        // One 24-bit picture per frame: 500 × 500 × 3 × 1500 = 1,125,000,000 exceeds 2^30 =
        // 1,073,741,824.
        return static_cast<std::int64_t>(FSource.Width()) * FSource.Height() * 3 * FSource.Frames()->ItemCount() >
               MaxPictureBytes;
    }

    // What playback shows after each frame, and for how long.
    void TakePictures()
    {
        auto player = CopyOf(FSource);
        player->SetPaintFlags(player->PaintFlags() & static_cast<TPaintFlags>(~paintDither));
        platform::TBitmap screen;
        // Called after each frame is shown. It copies the screen as a 24-bit picture, which Change
        // and Scaled read as 3 bytes a pixel, and gives delay 0 to frames without a control
        // extension.
        PlayOnce(*player, screen, [&](int index) {
            auto picture = std::make_unique<platform::TBitmap>();
            picture->Assign(&screen);
            picture->SetPixelFormat(platform::TPixelFormat::pf24bit);
            FPictures.push_back(std::move(picture));
            const TGIFGraphicControlExtension* control = player->Frame(index)->ControlExt();
            FDelays.push_back(control != nullptr ? control->DelayCentis() : 0);
        });
        const TLoopingBlock loop = FirstLoopingBlock(FSource);
        // -1 marks a source without a looping block, so Remake adds none.
        FLoopCount = loop.Block != nullptr ? loop.Block->LoopCount : -1;
    }

    // The sum of absolute differences over all RGB bytes; both pictures must be 24-bit and the
    // same size.
    static std::int64_t Change(const platform::TBitmap& a, const platform::TBitmap& b)
    {
        std::int64_t sum = 0;
        for (int y = 0; y < a.Height(); ++y) {
            const std::uint8_t* p = a.ScanLine(y);
            const std::uint8_t* q = b.ScanLine(y);
            for (int x = 0; x < a.Width() * 3; ++x)
                sum += std::abs(static_cast<int>(p[x]) - static_cast<int>(q[x]));
        }
        return sum;
    }

    // Frames to keep, the first always, until keepPercent of them are left: each time the one
    // that differs least from the frame kept before it goes, its time given to that frame.
    std::vector<int> KeptFrames(int keepPercent, std::vector<int>& delays)
    {
        const int n = static_cast<int>(FPictures.size());
        std::vector<int> kept(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            kept[static_cast<std::size_t>(i)] = i;
        delays = FDelays;
        // Rounds up, at least 1: 10 frames at 75 % keep 8, 7 frames at 50 % keep 4.
        const int keep = std::max(1, (n * keepPercent + 99) / 100);
        std::vector<std::int64_t> change(static_cast<std::size_t>(n), 0);
        // change[i] compares each picture with the one directly before it; change[0] is never
        // read.
        for (int i = 1; i < n; ++i)
            change[static_cast<std::size_t>(i)] = Change(*FPictures[static_cast<std::size_t>(i)], *FPictures[static_cast<std::size_t>(i - 1)]);
        while (static_cast<int>(kept.size()) > keep) {
            // The search starts at position 1, so the first frame always stays, and a tie goes to
            // the earlier frame.
            std::size_t least = 1;
            for (std::size_t k = 2; k < kept.size(); ++k)
                if (change[static_cast<std::size_t>(kept[k])] < change[static_cast<std::size_t>(kept[least])])
                    least = k;
            const int gone = kept[least], before = kept[least - 1];
            // The delay moves to the frame kept before, and moves on again if that frame goes
            // later.
            delays[static_cast<std::size_t>(before)] += delays[static_cast<std::size_t>(gone)];
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(least));
            // The next kept frame now follows `before`, so its change is recomputed against it.
            if (least < kept.size())
                change[static_cast<std::size_t>(kept[least])] =
                    Change(*FPictures[static_cast<std::size_t>(kept[least])], *FPictures[static_cast<std::size_t>(before)]);
        }
        // Run reads this after Remake to report the dropped frames.
        FDropped = n - static_cast<int>(kept.size());
        return kept;
    }

    static std::unique_ptr<platform::TBitmap> Scaled(const platform::TBitmap& picture, int percent)
    {
        // At least 1 pixel each way: 10 pixels at 75 % give 7.
        const int w = std::max(1, picture.Width() * percent / 100), h = std::max(1, picture.Height() * percent / 100);
        auto scaled = std::make_unique<platform::TBitmap>(w, h, platform::TPixelFormat::pf24bit);
        // Each new pixel is the mean of the source pixels its area covers.
        for (int y = 0; y < h; ++y) {
            const int y0 = y * picture.Height() / h, y1 = std::max(y0 + 1, (y + 1) * picture.Height() / h);
            std::uint8_t* out = scaled->ScanLine(y);
            for (int x = 0; x < w; ++x) {
                // Covers source columns x0 to x1 - 1, at least one: from 10 to 7 wide, x = 1
                // covers column 1 and x = 2 covers columns 2 and 3.
                const int x0 = x * picture.Width() / w, x1 = std::max(x0 + 1, (x + 1) * picture.Width() / w);
                int sum[3] = {0, 0, 0};
                for (int sy = y0; sy < y1; ++sy) {
                    const std::uint8_t* in = picture.ScanLine(sy);
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += in[3 * sx + c];
                }
                const int area = (y1 - y0) * (x1 - x0);
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = static_cast<std::uint8_t>((sum[c] + area / 2) / area);
            }
        }
        return scaled;
    }

    std::unique_ptr<TGIFImage> Remake(int keepPercent, int scalePercent, int colors)
    {
        std::vector<int> delays;
        const std::vector<int> kept = KeptFrames(keepPercent, delays);
        auto document = std::make_unique<TGIFImage>();
        TSteadyOptions steady = SteadyOptionsForQuality(DefaultQuality);
        // A setting of 256 colours asks SteadyPicture for 255.
        steady.MaxColors = std::min(255, colors);
        TIndexedPicture previous;
        for (const int i : kept) {
            Report(50, "remaking the frames");
            std::unique_ptr<platform::TBitmap> picture = Scaled(*FPictures[static_cast<std::size_t>(i)], scalePercent);
            TScreenColors screen;
            // The previous frame's result, as one 0xRRGGBB value per pixel, is passed to
            // SteadyPicture as the screen; the first frame gets none.
            if (!previous.Pixels.empty()) {
                screen.Width = previous.Width;
                screen.Height = previous.Height;
                for (const std::uint8_t p : previous.Pixels) {
                    const platform::TPaletteEntry& e = previous.Table[p];
                    screen.Colors.push_back(static_cast<std::uint32_t>(e.Red) << 16 |
                                            static_cast<std::uint32_t>(e.Green) << 8 | e.Blue);
                }
            }
            previous = SteadyPicture(ColorPictureOf(*picture), previous.Pixels.empty() ? nullptr : &screen, steady);
            platform::TBitmap frameBitmap(previous.Width, previous.Height, platform::TPixelFormat::pf8bit);
            frameBitmap.SetColorTable(previous.Table);
            // The indexed pixels are packed at width bytes a row and copied row by row through
            // ScanLine.
            for (int y = 0; y < previous.Height; ++y)
                std::memcpy(frameBitmap.ScanLine(y), previous.Pixels.data() + static_cast<std::size_t>(y) * previous.Width,
                            static_cast<std::size_t>(previous.Width));
            const int index = document->AddFrame(&frameBitmap);
            TGIFSubImage& frame = *document->Frame(index);
            // Its constructor makes it the frame's control extension, as the frame has none yet.
            // The delay is clamped to the 16-bit field, so 70,000 becomes 65,535.
            auto* control = new TGIFGraphicControlExtension(&frame);
            control->SetDisposalMode(dispKeep);
            control->SetDelayCentis(std::min(delays[static_cast<std::size_t>(i)], 0xFFFF));
            frame.ExtensionItems()->Append(control);
            // The loop extension goes first in frame 0's list and copies the source's count.
            if (index == 0 && FLoopCount >= 0) {
                auto* loop = new TGIFAppExtNSLoop(&frame);
                loop->LoopCount = static_cast<std::uint16_t>(FLoopCount);
                frame.ExtensionItems()->InsertAt(0, loop);
            }
        }
        // The size is taken from the last frame; every kept frame has the same scale.
        document->SetWidth(previous.Width);
        document->SetHeight(previous.Height);
        return document;
    }

    TGIFImage& FSource;
    const TFitToSizeOptions& FOptions;
    TFitToSizeResult FBest;
    // One picture and one delay per frame shown, index-aligned in playback order.
    std::vector<std::unique_ptr<platform::TBitmap>> FPictures;
    std::vector<int> FDelays;
    int FLoopCount = -1;
    int FDropped = 0;
};

} // namespace

std::string TFitToSizeResult::Summary() const
{
    std::vector<std::string> parts;
    // Lossy 40, 3 dropped and scale 50 give "lossy 40, 3 frames dropped, scaled to 50 %".
    if (Lossy > 0)
        parts.push_back("lossy " + std::to_string(Lossy));
    if (FramesDropped > 0)
        parts.push_back(std::to_string(FramesDropped) + " frames dropped");
    if (ScalePercent < 100)
        parts.push_back("scaled to " + std::to_string(ScalePercent) + " %");
    if (Colors < 256)
        parts.push_back(std::to_string(Colors) + " colours a frame");
    if (parts.empty())
        return "optimized without loss";
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

TFitToSizeResult FitToSize(TGIFImage& source, const TFitToSizeOptions& options)
{
    // Every candidate is passed through the optimizer, so it is required.
    if (!options.Optimize)
        throw std::invalid_argument("FitToSize: no optimization given");
    return TFitter(source, options).Run();
}

bool ParseByteSize(const std::string& text, std::int64_t& bytes)
{
    std::string number = text;
    // A trailing B or b is optional; units are binary multiples of 1024.
    if (!number.empty() && (number.back() == 'B' || number.back() == 'b'))
        number.pop_back();
    double unit = 1;
    if (!number.empty()) {
        const char last = number.back();
        if (last == 'K' || last == 'k')
            unit = 1024;
        else if (last == 'M' || last == 'm')
            unit = 1024.0 * 1024;
        else if (last == 'G' || last == 'g')
            unit = 1024.0 * 1024 * 1024;
        if (unit > 1)
            number.pop_back();
    }
    // Only digits and at most one dot remain; a lone "." is rejected and so is an empty number
    // ("KB").
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(number.begin(), number.end(), '.') > 1 || number == ".")
        return false;
    // Fractions need a unit: "1.5M" gives 1,572,864, but "1.5" is rejected.
    if (unit == 1 && number.find('.') != std::string::npos)
        return false;
    const double value = std::stod(number) * unit;
    // Accepts 1 byte up to 1024^4 and truncates: "1.0001K" gives 1024, while "0.0005K", 0.512
    // bytes, is rejected; on failure `bytes` is left untouched.
    if (value < 1 || value > 1099511627776.0)
        return false;
    bytes = static_cast<std::int64_t>(value);
    return true;
}

} // namespace gif

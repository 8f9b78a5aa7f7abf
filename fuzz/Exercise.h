#pragma once
// What the fuzz targets and the hostile-file test do with an untrusted file: load it, render
// each frame (plain and dithered), play it once onto a canvas, save it and load the copy.
// Header-only so the ordinary test build uses it without the fuzzer runtime.
//
// Every step may fail with a library error (the platform::Exception family): that is how a
// damaged file is meant to end. Anything else - another exception, a crash, a sanitizer
// report, a copy that does not load back with the same pixels - is a fault.
#include "gif/GIFImage.h"
#include "gif/Minimize.h"
#include "gif/Optimizer.h"
#include "gif/Painter.h"
#include "platform/Bitmap.h"
#include "platform/Picture.h"
#include "platform/Streams.h"
#include "platform/Threads.h"
#include "tests/gif/ComposedPlayback.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace exercise {

using Bytes = std::vector<std::uint8_t>;

// Set at start-up in every process that includes this: the default bound on a document's
// pixels would let one input take more memory than the sanitizers leave a fuzzer.
inline const bool DocumentBoundLowered = (gif::MaxDocumentPixels = std::int64_t{1} << 29, true);

// Ends a fuzz run on a problem a check found (the fuzzer keeps the input); nothing when the
// text is empty.
inline void AbortOnProblem(const char* check, const std::string& problem)
{
    if (problem.empty())
        return;
    std::fprintf(stderr, "%s: %s\n", check, problem.c_str());
    std::abort();
}

// Loads bytes into document; false when the library refused them with its own error.
// Warnings are collected into *warnings when given.
inline bool Load(gif::TGIFImage& document, const Bytes& bytes, std::vector<std::string>* warnings = nullptr)
{
    if (warnings != nullptr)
        document.OnWarning = [warnings](platform::TObject*, std::uint8_t, const std::string& text) {
            warnings->push_back(text);
        };
    platform::TMemoryStream stream(bytes);
    try {
        document.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        document.OnWarning = nullptr;
        return false;
    }
    document.OnWarning = nullptr;
    return true;
}

// Everything loading shows its caller, in order: each warning with the stream position it was
// raised at, each progress event, the error, where the stream was left, and every frame's
// descriptor, extension count and pixels (as a hash). Two loads that must be alike compare
// these. pauseMicroseconds: how long the loader waits after each progress event (after each
// frame), which gives other threads time without changing what is shown.
inline std::string LoadTranscript(platform::TStream& stream, int pauseMicroseconds = 0)
{
    gif::TGIFImage document;
    std::string out;
    auto line = [&out](const std::string& text) { out += text + '\n'; };
    document.OnWarning = [&](platform::TObject*, std::uint8_t, const std::string& text) {
        line("warning at " + std::to_string(stream.Position()) + ": " + text);
    };
    document.OnProgress = [&](platform::TObject*, platform::TProgressStage stage, std::uint8_t percent, bool,
                              const platform::TRect&, const std::string& message) {
        line("progress " + std::to_string(static_cast<int>(stage)) + ' ' + std::to_string(percent) + " at " +
             std::to_string(stream.Position()) + ' ' + message);
        if (pauseMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    };
    try {
        document.LoadFromStream(stream);
    } catch (const platform::Exception& e) {
        line(std::string("error: ") + e.what());
    }
    line("ends at " + std::to_string(stream.Position()));
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        const gif::TImageDescriptor& d = frame.Descriptor();
        std::uint64_t hash = 1469598103934665603ull; // FNV-1a
        for (int k = 0; k < frame.PixelBytes(); ++k)
            hash = (hash ^ frame.Pixels()[k]) * 1099511628211ull;
        line("frame " + std::to_string(i) + ": " + std::to_string(d.Left) + ',' + std::to_string(d.Top) + ' ' +
             std::to_string(d.Width) + 'x' + std::to_string(d.Height) + " packed " + std::to_string(d.Packed) +
             ", " + std::to_string(frame.ExtensionItems()->ItemCount()) + " extensions, " +
             std::to_string(frame.PixelBytes()) + " pixels " + std::to_string(hash));
    }
    return out;
}

inline std::string LoadTranscript(const Bytes& bytes, int pauseMicroseconds = 0)
{
    platform::TMemoryStream stream(bytes);
    return LoadTranscript(stream, pauseMicroseconds);
}

// Renders every frame whose pixel count is at most maxFramePixels, without dithering and with
// it. The limit only keeps the fuzzers fast; the hostile-file test renders everything.
inline void RenderFrames(gif::TGIFImage& document, std::int64_t maxFramePixels)
{
    for (const bool dither : {false, true}) {
        const gif::TPaintFlags plain = document.PaintFlags() & static_cast<gif::TPaintFlags>(~gif::paintDither);
        document.SetPaintFlags(dither ? plain | gif::paintDither : plain);
        for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
            gif::TGIFSubImage& frame = *document.Frame(i);
            if (std::int64_t{frame.Width()} * frame.Height() > maxFramePixels)
                continue;
            try {
                frame.FrameBitmap();
            } catch (const platform::Exception&) {
                // a frame the library cannot render says so with its own error
            }
        }
    }
}

// Plays the document once onto a bitmap of the logical screen size with a threaded painter
// that never waits, serving its drawing from this thread. Returns the number of frames shown.
// Errors the painter stores are library errors; they are counted into *painterErrors.
inline int Compose(gif::TGIFImage& document, std::int64_t maxScreenPixels, int* painterErrors = nullptr)
{
    if (std::int64_t{document.Width()} * document.Height() > maxScreenPixels)
        return 0;
    int shown = 0;
    const gif::TPainterErrorReceiver receiver([painterErrors](const std::string&) {
        if (painterErrors != nullptr)
            ++*painterErrors;
    });
    try {
        platform::TBitmap screen;
        gif::PlayOnce(document, screen, [&shown](int) { ++shown; });
    } catch (const platform::Exception&) {
        // refused by the library, e.g. a screen beyond the bitmap bound
    }
    return shown;
}

// Why saving may refuse a document that loaded: a document without frames. Pixels past their
// colour table are no reason, since saving pads the table to cover them.
inline bool IsExpectedSaveRefusal(const std::string& message)
{
    return message == gif::msg::UnsupportedVersion;
}

inline std::vector<const gif::TGIFSubImage*> Images(const gif::TGIFImage& document)
{
    std::vector<const gif::TGIFSubImage*> images;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (!document.Frame(i)->IsEmpty())
            images.push_back(document.Frame(i));
    return images;
}

struct RoundTripResult {
    bool saved = false;
    std::string problem; // empty when the copy matched (or the save was refused as expected)
};

// Saves the document and loads the copy; the copy must load and hold the same frames with the
// same geometry and colour indices.
inline RoundTripResult RoundTrip(gif::TGIFImage& document)
{
    RoundTripResult result;
    platform::TMemoryStream out;
    try {
        document.SaveToStream(out);
    } catch (const platform::Exception& e) {
        if (!IsExpectedSaveRefusal(e.what()))
            result.problem = std::string("save failed: ") + e.what();
        return result;
    }
    result.saved = true;
    gif::TGIFImage copy;
    platform::TMemoryStream in(out.Bytes());
    try {
        copy.LoadFromStream(in);
    } catch (const platform::Exception& e) {
        result.problem = std::string("the saved copy does not load: ") + e.what();
        return result;
    }
    // Frames that hold an image must come back in order with the same geometry and indices.
    // A frame of extensions alone (left by a stray byte where a block should start) has no
    // image to write, so its extensions join the next image in the copy: only images count.
    const std::vector<const gif::TGIFSubImage*> original = Images(document);
    const std::vector<const gif::TGIFSubImage*> saved = Images(copy);
    if (saved.size() != original.size()) {
        result.problem = "the copy holds " + std::to_string(saved.size()) + " images, the original " +
                         std::to_string(original.size());
        return result;
    }
    for (std::size_t i = 0; i < original.size(); ++i) {
        const gif::TGIFSubImage& a = *original[i];
        const gif::TGIFSubImage& b = *saved[i];
        const std::string where = "image " + std::to_string(i) + ": ";
        if (a.Left() != b.Left() || a.Top() != b.Top() || a.Width() != b.Width() || a.Height() != b.Height()) {
            result.problem = where + "geometry differs in the copy";
            return result;
        }
        if (a.PixelBytes() != b.PixelBytes() ||
            (a.PixelBytes() > 0 && (a.Pixels() == nullptr || b.Pixels() == nullptr ||
                                    std::memcmp(a.Pixels(), b.Pixels(), static_cast<std::size_t>(a.PixelBytes())) != 0))) {
            result.problem = where + "pixels differ in the copy";
            return result;
        }
    }
    return result;
}

// The image readers of frame import: the first byte picks the reader (BMP, icon, metafile) and
// the reduction method, the second the dither kind and the octree depth, the rest is the file.
// A picture that loads becomes a frame (pictures over maxPixels are skipped, only to keep the
// fuzzer fast), and the document is saved and read back like any other. Returns a problem, or
// an empty text.
inline std::string Import(const Bytes& input, std::int64_t maxPixels)
{
    if (input.size() < 2)
        return {};
    std::unique_ptr<platform::TGraphic> graphic;
    switch (input[0] % 3) {
    case 0: graphic = std::make_unique<platform::TBitmap>(); break;
    case 1: graphic = std::make_unique<platform::TIcon>(); break;
    default: graphic = std::make_unique<platform::TMetafile>(); break;
    }
    platform::TMemoryStream file(Bytes(input.begin() + 2, input.end()));
    try {
        graphic->LoadFromStream(file);
    } catch (const platform::Exception&) {
        return {};
    }
    if (std::int64_t{graphic->Width()} * graphic->Height() > maxPixels)
        return {};
    gif::TGIFImage document;
    document.ReductionMethod = static_cast<gif::TReductionMethod>(input[0] / 3 % 10);
    document.DitherKind = static_cast<gif::TDitherKind>(input[1] % 7);
    try {
        document.SetReductionDepth(3 + input[1] / 7 % 6);
        document.AddFrame(graphic.get());
    } catch (const platform::Exception&) {
        return {};
    }
    return RoundTrip(document).problem;
}

// The pictures a document shows in two passes where it loops, and whether playback
// stopped on an error: an animation's thread reports it and stops, a lone frame's drawing on
// this thread raises it (no colour table at all, say).
struct Playback {
    std::vector<ShownPicture> pictures; // repeats merged
    bool stopped = false;
};

inline Playback PlayTwoPasses(gif::TGIFImage& document)
{
    Playback playback;
    const gif::TPainterErrorReceiver receiver([&playback](const std::string&) { playback.stopped = true; });
    try {
        playback.pictures = MergeRepeats(PlayComposed(document, false, 2));
    } catch (const platform::Exception&) {
        playback.stopped = true;
    }
    return playback;
}

// What the optimizer promises: the file optimized, written and read back plays the same
// pictures for the same time as the file written and read back as it is. The input's last byte
// picks the steps (its low five bits), whether the colour tables are optimized too (0x20) and
// whether the compressed data is minimized after them (unless 0x40); the whole input is the file. Files that do not load as an animation, cannot be written as
// they are, or hold more than maxPixels (document or screen) are skipped. Returns a problem,
// or an empty text.
inline std::string OptimizedPlaysTheSame(const Bytes& file, std::int64_t maxPixels)
{
    if (file.empty())
        return {};
    const auto steps = static_cast<gif::TOptimizeSteps>(file.back() & 0x1F);
    const bool optimizeTables = (file.back() & 0x20) != 0;
    const bool minimize = (file.back() & 0x40) == 0;
    const auto encode = [](gif::TGIFImage& document, Bytes& bytes) {
        platform::TMemoryStream stream;
        try {
            document.SaveToStream(stream);
        } catch (const platform::Exception&) {
            return false;
        }
        bytes = stream.Bytes();
        return true;
    };
    gif::TGIFImage original;
    Bytes written;
    if (!Load(original, file) || original.PixelTotal() > maxPixels ||
        std::int64_t{original.Width()} * original.Height() > maxPixels || !encode(original, written))
        return {};
    // Written as it is, a damaged file may already change: a frame of extensions without an
    // image has none to be written with, and they join the next frame (its disposal, say),
    // which the optimizer, working on the frames as loaded, does not foresee. Such files are
    // left out.
    gif::TGIFImage reference;
    if (!Load(reference, written) || reference.Frames()->ItemCount() != original.Frames()->ItemCount())
        return {};
    const Playback expected = PlayTwoPasses(reference);
    gif::TGIFImage document;
    Load(document, file);
    try {
        gif::OptimizeDocument(document, steps, gif::redKeepAll, 8, gif::ditherNone);
        if (optimizeTables)
            gif::OptimizeColorMaps(document);
        if (minimize)
            gif::MinimizeDocument(document);
    } catch (const platform::Exception& e) {
        return std::string("optimizing failed: ") + e.what();
    }
    Bytes optimized;
    if (!encode(document, optimized))
        return "the optimized document cannot be written";
    gif::TGIFImage reloaded;
    if (!Load(reloaded, optimized))
        return "the optimized file does not load";
    const Playback actual = PlayTwoPasses(reloaded);
    // A single picture stays on screen whatever its delay, so only its look counts. Playback
    // that stopped on an error must show the same pictures up to there. Optimizing may drop
    // the frame that stopped it (one that showed nothing), so playback may go on, and the
    // last picture before the stop may take in the time of the same pictures after it.
    const std::vector<ShownPicture>& want = expected.pictures;
    const std::vector<ShownPicture>& got = actual.pictures;
    const bool still = want.size() == 1;
    const std::size_t compared = expected.stopped ? want.size() : std::max(want.size(), got.size());
    for (std::size_t k = 0; k < compared; ++k) {
        const bool timed = !still && !(expected.stopped && k + 1 == want.size());
        if (k >= want.size() || k >= got.size() || got[k].hash != want[k].hash ||
            (timed && (got[k].delayCentis != want[k].delayCentis || got[k].delayUnits != want[k].delayUnits)))
            return std::to_string(want.size()) + " pictures shown, " + std::to_string(got.size()) +
                   " after optimizing; picture " + std::to_string(k) + " differs";
    }
    if (actual.stopped && !expected.stopped)
        return "the optimized file stops on an error";
    return {};
}

} // namespace exercise

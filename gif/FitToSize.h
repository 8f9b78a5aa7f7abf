#pragma once
// Making an animation fit a size: what people do by hand to get under an upload limit, tried in
// order from what shows least to what shows most, until the file fits.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gif {

class TGIFImage;

struct TFitToSizeOptions {
    std::int64_t TargetBytes = 0;
    // The strongest lossy LZW level tried (gifsicle's scale, gif/LossyLZW.h).
    int LossyCap = 200;
    // Makes a document as small as it goes without changing what it shows (the optimizer's
    // steps and the minimizing stage); run on every document tried.
    std::function<void(TGIFImage&)> Optimize;
    // What is being tried, with how far the search has come (0 to 100).
    std::function<void(int percent, const std::string& step)> Progress;
    // Set from another thread to stop: FitToSize then raises platform::EAbort.
    const std::atomic<bool>* Cancel = nullptr;
};

struct TFitToSizeResult {
    bool Met = false;
    // The file fitted, or when nothing fits, the smallest one reached.
    std::vector<std::uint8_t> File;
    int Lossy = 0;         // the lossy level applied
    int FramesDropped = 0; // frames given up, their time given to the frame kept before them
    int ScalePercent = 100;
    int Colors = 256;      // the most colours a frame's table holds
    // What was done, in a line: "lossy 60, 10 of 40 frames dropped, scaled to 75 %".
    std::string Summary() const;
};

// Tries, each only when what came before is not enough, and each on top of the one before:
// 1. the document optimized without loss;
// 2. lossy LZW, the level estimated from a sample of the frames, then the whole encoded and
//    checked, raised while the file is over the target, up to LossyCap;
// 3. dropping up to half the frames, those that change least first;
// 4. scaling the pictures down to 75 %, then 50 %;
// 5. fewer colours: 128, 64, then 32 a frame.
// Steps 3 to 5 remake the frames from the pictures playback shows (a table of their own each,
// steady where nothing changes: gif/SteadyPicture.h). The source is not changed.
TFitToSizeResult FitToSize(TGIFImage& source, const TFitToSizeOptions& options);

// "256K", "8M", "1.5M", "300000": bytes (K and M of 1024, either case, an optional trailing
// "B"); none for anything else or for sizes below 1 byte or above 1 TiB.
bool ParseByteSize(const std::string& text, std::int64_t& bytes);

} // namespace gif

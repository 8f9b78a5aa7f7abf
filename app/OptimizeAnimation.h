#pragma once
// Making an animation smaller without changing what it shows: the optimization wizard's choices
// and `loopcraft-cli optimize`'s flags, run by one pipeline so that both write the same bytes.
#include "gif/FitToSize.h"
#include "gif/GIFImage.h"

#include <cstdint>

namespace app {

struct TOptimizeChoices {
    bool SortColorMaps = true;           // sort the colour tables by use before the frame steps
    bool TrimFrames = true;              // cut frames to their visible rectangle
    bool DuplicatesToTransparent = true; // pixels repeating the screen become transparent
    bool DropInvisible = false;          // unused transparency, comments, surplus blocks
    bool OptimizeColorMaps = true;       // sort every table again and drop unused entries
    bool UnifyColorMaps = false;         // merge every table into the global one
    bool Minimize = true;                // then shrink the coded data as far as it goes
    // Lossy LZW last (gif/LossyLZW.h), on gifsicle's --lossy scale; 0 keeps every pixel.
    int Lossy = 0;
};

// Runs the choices on document, in the order the wizard offers them. Merging the tables applies
// only where some frame has a table of its own.
void OptimizeAnimation(gif::TGIFImage& document, const TOptimizeChoices& choices);

// Whether some frame has a colour table of its own (the merge has something to do).
bool HasLocalColorMap(const gif::TGIFImage& document);

// The strongest lossy level fitting to a size tries when no level is chosen.
constexpr int DefaultLossyCap = 200;

// Makes document fit targetBytes (gif::FitToSize), each document tried optimized by choices
// without their lossy level; choices.Lossy, when set, is the strongest lossy level tried, else
// DefaultLossyCap. The wizard's "Fit to size" and the command line's --target-size.
gif::TFitToSizeResult FitAnimation(gif::TGIFImage& document, TOptimizeChoices choices, std::int64_t targetBytes,
                                   const std::function<void(int percent, const std::string& step)>& progress = {});

} // namespace app

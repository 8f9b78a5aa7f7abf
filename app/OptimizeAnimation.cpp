#include "app/OptimizeAnimation.h"

#include "gif/LossyLZW.h"
#include "gif/Minimize.h"
#include "gif/Optimizer.h"

namespace app {

bool HasLocalColorMap(const gif::TGIFImage& document)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (document.Frame(i)->LocalMap()->ColorCount() > 0)
            return true;
    return false;
}

void OptimizeAnimation(gif::TGIFImage& document, const TOptimizeChoices& choices)
{
    const bool mergeable = HasLocalColorMap(document);
    gif::TOptimizeSteps steps = 0;
    if (choices.TrimFrames)
        steps |= gif::stepTrimFrames;
    if (choices.DuplicatesToTransparent)
        steps |= gif::stepDuplicatesToTransparent;
    if (choices.DropInvisible)
        steps |= gif::stepDropInvisible;
    if (choices.SortColorMaps)
        steps |= gif::stepSortColorMaps;
    if (steps != 0)
        gif::OptimizeDocument(document, steps, gif::redKeepAll, 8, gif::ditherNone);
    if (choices.OptimizeColorMaps)
        gif::OptimizeColorMaps(document);
    if (choices.UnifyColorMaps && mergeable)
        gif::UnifyColorMaps(document);
    // After the steps, never instead of them: without it, the result is the steps' alone.
    if (choices.Minimize)
        gif::MinimizeDocument(document);
    if (choices.Lossy > 0)
        gif::MakeLossy(document, choices.Lossy);
}

} // namespace app

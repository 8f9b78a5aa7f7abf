/*
 * Turns the optimization choices into calls on the gif library's steps, in a fixed order: the
 * frame steps together in one OptimizeDocument call, then the colour-table passes, the coded-data
 * minimizing, and lossy LZW last. FitAnimation reuses that same pipeline as the optimizer
 * gif::FitToSize runs on each document it tries, with the lossy level lifted out of the choices
 * and given to the fitting as its cap.
 */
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
    // Taken before any step runs, so the merge goes by the tables the document came with.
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

gif::TFitToSizeResult FitAnimation(gif::TGIFImage& document, TOptimizeChoices choices, std::int64_t targetBytes,
                                   const std::function<void(int percent, const std::string& step)>& progress)
{
    gif::TFitToSizeOptions fit;
    fit.TargetBytes = targetBytes;
    // A Lossy of 0 means no level was chosen, so the fitting may go up to DefaultLossyCap (200); a
    // Lossy of 80 caps it at 80.
    fit.LossyCap = choices.Lossy > 0 ? choices.Lossy : DefaultLossyCap;
    // The fitting tries the lossy levels itself.
    choices.Lossy = 0;
    // Captures the by-value copy of choices, with Lossy already zeroed, by reference, so the
    // optimizer must not be called after FitAnimation returns.
    fit.Optimize = [&choices](gif::TGIFImage& tried) { OptimizeAnimation(tried, choices); };
    fit.Progress = progress;
    return gif::FitToSize(document, fit);
}

} // namespace app

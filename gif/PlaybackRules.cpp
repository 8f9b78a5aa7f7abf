/*
 * Works out how playback reads a frame's and a document's extension blocks: the delay a frame asks
 * for, the colour the screen is cleared to, what happens to a frame when the next comes, and which
 * looping block governs the document. Each function reads its answer from the document as it
 * stands and keeps no state of its own.
 */
#include "gif/PlaybackRules.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/SubImage.h"

#include <algorithm>

namespace gif {

int FrameDelayUnits(const TGIFSubImage& frame, bool threaded)
{
    const TGIFGraphicControlExtension* control = frame.ControlExt();
    // A missing graphic control block, or a stored delay of zero or less, both give
    // DefaultDelayUnits.
    if (control == nullptr || control->DelayCentis() <= 0)
        return DefaultDelayUnits;
    // For example, a stored delay of 1 becomes 3 units, while 5000 becomes 1000 for an unthreaded
    // painter but stays 5000 for a threaded one.
    int units = std::max(control->DelayCentis(), MinimumDelayUnits);
    if (!threaded)
        units = std::min(units, MaximumDelayUnits);
    return units;
}

TColor ScreenFillColor(const TGIFImage& document)
{
    if (document.ClearColor != NoColor)
        return document.ClearColor;
    if (document.GlobalColorMap()->ColorCount() > 0)
        return document.BackgroundColor();
    return UntabledScreenColor;
}

int DisposalAfter(const TGIFSubImage& frame)
{
    int disposal = dispKeep;
    // Every graphic control block is visited, so the last one's code wins over any earlier one.
    const TGIFExtensionList& extensions = *frame.ExtensionItems();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* control = dynamic_cast<const TGIFGraphicControlExtension*>(extensions.Extension(i)))
            disposal = control->DisposalMode();
    // Codes past dispPrevious are folded into dispKeep, so callers only ever see the defined
    // range.
    return disposal > dispPrevious ? dispKeep : disposal;
}

const TGIFAppExtNSLoop* LoopingBlockOf(const TGIFSubImage& frame)
{
    const TGIFExtensionList& extensions = *frame.ExtensionItems();
    for (int i = 0; i < extensions.ItemCount(); ++i)
        if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.Extension(i)))
            return loop;
    return nullptr;
}

TLoopingBlock FirstLoopingBlock(const TGIFImage& document)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (const TGIFAppExtNSLoop* loop = LoopingBlockOf(*document.Frame(i)))
            return {i, loop};
    // When no frame has a looping block, the result has Frame -1 and a null Block.
    return {};
}

} // namespace gif

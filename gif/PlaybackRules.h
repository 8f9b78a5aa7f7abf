#pragma once
// How playback reads a document. The painter plays by these rules, and the optimizer may change
// a file only where they say the change cannot be seen: both take them from here, so that they
// cannot drift apart.
#include "gif/GIFTypes.h"

namespace gif {

class TGIFAppExtNSLoop;
class TGIFImage;
class TGIFSubImage;

// Delay units and limits of playback. A unit lasts 12 ms at speed 100, not the 10 ms of the
// hundredths in which files store delays.
constexpr int DelayUnitMs = 12;
constexpr int DefaultDelayUnits = 10; // for frames without a delay
// Smaller stored delays are played as this many units; only delays of this and more add up
// exactly when two frames' times are joined.
constexpr int MinimumDelayUnits = 3;
constexpr int MaximumDelayUnits = 1000; // unthreaded painters only

// Web browsers, unlike this painter, play a stored delay of 0 or 1 hundredths as 10
// hundredths. Exports to formats that keep exact times follow them, so that an animation keeps
// the pace it has on the web.
constexpr int BrowserSlowedDelayCentis = 1; // the longest delay they slow down
constexpr int BrowserRaisedDelayCentis = 10;
constexpr int BrowserDelayCentis(int stored)
{
    return stored <= BrowserSlowedDelayCentis ? BrowserRaisedDelayCentis : stored;
}

// The delay units a frame asks for: its graphic control delay raised to the minimum (cut to
// the maximum for unthreaded painters), or the default without one.
int FrameDelayUnits(const TGIFSubImage& frame, bool threaded);

// The screen's colour where no colour table gives one. An optimization that adds or drops the
// global table changes what the background shows unless it accounts for this colour.
constexpr TColor UntabledScreenColor = 0xFFFFFF;

// The colour playback clears the screen to: the document's ClearColor setting when it has one,
// else the global table's background entry, else UntabledScreenColor.
TColor ScreenFillColor(const TGIFImage& document);

// What playback does with a frame when the next one comes, as one of dispNone .. dispPrevious:
// the code of the frame's last graphic control block, dispKeep without one. The codes 4 to 7,
// which the format leaves undefined, leave the frame in place like dispKeep.
int DisposalAfter(const TGIFSubImage& frame);

// Whether a frame with this disposal stays on screen under the next one, so that the next is
// drawn over it (for the raw codes 4 to 7 as well).
constexpr bool LeavesFrameInPlace(int disposal)
{
    return disposal != dispBackground && disposal != dispPrevious;
}

// The looping block playback obeys in a frame: its first; any later one is ignored.
const TGIFAppExtNSLoop* LoopingBlockOf(const TGIFSubImage& frame);

// The looping block playback obeys in a document: the first in frame order. Later passes start
// at its frame, over the picture the last frame left.
struct TLoopingBlock {
    int Frame = -1;
    const TGIFAppExtNSLoop* Block = nullptr;
};
TLoopingBlock FirstLoopingBlock(const TGIFImage& document);

} // namespace gif

#pragma once
// Timing tools on a run of frames: delays scaled by a speed, delays spread from a frame rate,
// and the frame orders of reversing and of yo-yo. The arithmetic needs no document; the two
// reorderings also come as document edits that keep the loop record on the first frame.
//
// Delays are in hundredths of a second, as a frame's control record holds them (0 to 65535).
// Frame lists are given as ascending, distinct frame indexes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gif {
class TGIFImage;
class TGIFSubImage;
}

namespace app {

// A delay typed in seconds ("0.29", "2.5", "3", ".75") in hundredths, with every digit past the
// second decimal dropped, the way the delay fields convert what they hold: 0.29 gives 29, 1.999
// gives 199. Decimal text is converted digit by digit, so no binary rounding turns 0.29 into
// 28. None for anything but digits with at most one decimal point, and for more than
// 65535 hundredths (655.35 seconds), the most a frame's delay holds.
std::optional<std::uint16_t> DelayFromSeconds(const std::string& text);
// Seconds as a delay field holds them, in hundredths by the same rule: digits past the second
// decimal are dropped (1.999 gives 199), a negative time gives 0 and more than a frame holds
// gives 65535.
std::uint16_t DelayCentisFromSeconds(double seconds);

// Speeds in percent: 100 leaves a delay as it is, 50 is half speed (twice the delay), 200
// double speed (half the delay).
constexpr int MinSpeedPercent = 1;
constexpr int MaxSpeedPercent = 1000;

// The delay at percent speed (clamped to the range above), to the nearest hundredth with halves
// rounded up. A delay of 0 stays 0: it is no time to scale, and viewers show it at a minimum of
// their own choice at any speed. Any other delay stays at least 1 hundredth, so that a speed-up
// never turns it into that viewer-chosen 0, and at most 65535, the most a frame holds.
std::uint16_t ScaleDelay(std::uint16_t delay, int percent);

// Frame rates in hundredths of a frame per second (3000 is 30 frames per second). At most 100
// frames per second, as a delay of less than one hundredth cannot be written.
constexpr int MinFrameRateCentis = 1;
constexpr int MaxFrameRateCentis = 10000;

// The time, in hundredths of a second, at which tick k (from 0) of the rate falls:
// floor(k * 100 / fps), the rate held to the range above. Whole numbers, so that the ticks of a
// rate never drift from it.
std::int64_t FrameRateTick(std::int64_t k, int rateCentis);

// The delays of count frames played at the rate (clamped to the range above). Frame k (from 1)
// ends at floor(k * 100 / fps) hundredths, so the rounding to hundredths is spread over the
// frames and the total is that of the exact rate: 30 fps on 10 frames gives 3, 3, 4, 3, 3, 4,
// 3, 3, 4, 3 (33 hundredths). Every delay is between 1 and 10000.
std::vector<std::uint16_t> FrameRateDelays(int count, int rateCentis);

// The order of count frames after the frames in the slots selected are reversed among
// themselves: order[slot] is the index the frame now in slot had before. The other frames keep
// their slots; reversing the result again gives the identity.
std::vector<int> ReversedSlots(int count, const std::vector<int>& selected);

// The frames a yo-yo appends after the last selected one, in order: the selected frames
// backwards. The turning frame (the last selected) is not repeated, as it would show twice in a
// row. When the copies would end a looping animation (the last selected frame is its last
// frame) that starts with the first selected frame, that frame's copy is left out as well: the
// loop brings the frame itself next.
std::vector<int> YoyoCopies(const std::vector<int>& selected, int count, bool loops);

// Puts the document's frames into order (as ReversedSlots gives it: order[slot] is the frame's
// old index; a list that is not a permutation of the frames changes nothing). The loop record
// stays on whichever frame is first, with its identifier, count and place among the first
// frame's extensions, so that restoring the order restores the file byte for byte.
void ReorderFrames(gif::TGIFImage& document, const std::vector<int>& order);

// Inserts copies of the frames copies (indexes) after frame after, in that order: pixels, colour
// table, delay, disposal, transparency and comments. A copy never carries a loop record. All
// copies are made before any is inserted, so a copy that cannot be made (out of memory, over a
// size limit) throws and leaves the document as it was.
// Moves the loop record, with its value, from one frame to another (the new first frame).
void MoveLoopRecord(gif::TGIFSubImage& from, gif::TGIFSubImage& to);
void InsertFrameCopies(gif::TGIFImage& document, const std::vector<int>& copies, int after);

} // namespace app

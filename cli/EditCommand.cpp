// loopcraft-cli edit: the editor's edits on a file, without a window, through the same edit model.
#include "app/EditModel.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>

namespace cli {

namespace {

// Printed after every usage error below, so the actions listed must match the options RunEdit
// declares.
constexpr const char* EditUsage =
    "Usage: loopcraft-cli edit IN OUT [--frames LIST] ACTION...\n"
    "Actions: --delay SECONDS, --disposal none|keep|background|previous, --remove, --reverse, --yoyo,\n"
    "         --speed PERCENT, --fps N, --loop forever|N, --transparent INDEX|none, --move-to POS,\n"
    "         --duplicate, --unoptimize\n";

constexpr const char* EditHelp =
    "Makes the editor's edits on IN, in the order given, and writes the result to OUT. Each action\n"
    "works on the frames of the last --frames before it, all frames without one:\n"
    "  --frames LIST           frame indices and ranges, from 0: 0,2,5-9\n"
    "  --delay SECONDS         the frames' delay, 0 to 655.35; digits past the second decimal are\n"
    "                          dropped, as the editor's delay field drops them\n"
    "  --disposal none|keep|background|previous\n"
    "                          what happens to the frames before the next is drawn\n"
    "  --remove                removes the frames (not every frame: an animation keeps one)\n"
    "  --reverse               plays the frames backwards, in their places (two frames or more)\n"
    "  --yoyo                  appends the frames backwards after the last of them, so the run goes\n"
    "                          forth and back (two frames or more)\n"
    "  --speed PERCENT         scales the frames' delays: 50 is half speed, 200 double (1 to 1000)\n"
    "  --fps N                 spreads the frames' delays for N frames a second (0.01 to 100; the\n"
    "                          rounding to hundredths spread so the running time is exact)\n"
    "  --loop forever|N        how often a browser plays the animation: forever (0), once (1, no\n"
    "                          loop record) or N times (stored as N - 1 repeats), up to 65536\n"
    "  --transparent INDEX|none\n"
    "                          the frames show through where their pixels take colour INDEX of\n"
    "                          their table, or nowhere\n"
    "  --move-to POS           moves the frames, together and in order, so that the first of them\n"
    "                          is frame POS afterwards\n"
    "  --duplicate             inserts a copy of the frames after the last of them\n"
    "  --unoptimize            makes every frame (whatever --frames says) the whole picture it shows\n"
    "                          when played, so that frames can be removed or moved without changing\n"
    "                          the others; an error when a frame would need more than 256 colours\n"
    "A frame in a list that the animation does not have at that point, a value out of range or an\n"
    "action that cannot apply is a usage error, and nothing is written. OUT is written through a\n"
    "temporary file beside it and replaced only when the whole file was written; - is standard\n"
    "output.\n"
    "Exit codes: 0 written, 1 IN could not be loaded or OUT written, 2 usage error.\n";

// One action of the command line, run in order on the model; the complaint when it cannot apply.
using TAction = std::function<std::string(app::TEditModel& model, const std::vector<int>& frames)>;

// One parsed action. It holds its option name for messages, a copy of the frame list in force when
// it was given, and the closure that runs it on the model.
struct TStep {
    std::string Option;
    std::optional<std::vector<int>> Frames; // none: every frame
    TAction Run;
};

// Used by the actions that reorder frames: reversing or yoyoing fewer than two frames changes
// nothing, so that is refused. An empty result lets the action run.
std::string NotOne(const std::vector<int>& frames)
{
    return frames.size() < 2 ? "needs two frames or more" : std::string();
}

// POS of --move-to as the model's place: before which frame of today's order the frames go, so
// that the first of them ends up at POS.
int MovePlace(int count, const std::vector<int>& frames, int position)
{
    // Walks today's order, skips the moved frames, and returns the index of the kept frame that
    // will follow the block. With 5 frames, frames {1,2} and position 2, the kept frames are 0, 3
    // and 4. The third of them is frame 4, and inserting before it gives 0,3,1,2,4, with frame 1
    // at position 2. binary_search needs frames in ascending order.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (std::binary_search(frames.begin(), frames.end(), i))
            continue;
        if (kept++ == position)
            return i;
    }
    // Position past every kept frame, so the block goes last. Position 3 for frames {1,2} of 5
    // gives 0,3,4,1,2.
    return count;
}

std::optional<int> ParseFramesPerSecond(const std::string& value)
{
    // Hundredths of a frame per second, read digit by digit as the delay is.
    const std::optional<std::uint16_t> centis = app::DelayFromSeconds(value);
    if (!centis || *centis < app::MinFrameRateCentis || *centis > app::MaxFrameRateCentis)
        return std::nullopt;
    return *centis;
}

} // namespace

int RunEdit(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    std::vector<TStep> steps;
    // The list from the last --frames seen; an empty optional means every frame. Each step copies
    // it when added, so --frames affects only the actions after it.
    std::optional<std::vector<int>> frames;
    TOptionParser options(EditUsage, EditHelp);
    // Records an action without running it. The model does not exist until IN is loaded after
    // Parse, so every check that needs the animation runs later, in command-line order.
    const auto add = [&steps, &frames](const std::string& option, TAction run) {
        steps.push_back({option, frames, std::move(run)});
    };
    // A rejected list leaves the earlier selection in place; its complaint ends Parse anyway.
    options.Value("--frames", "a list such as 0,2,5-9", [&frames](const std::string& value) {
        std::vector<int> list;
        const std::string complaint = ParseFrameList(value, list);
        if (complaint.empty())
            frames = std::move(list);
        return complaint;
    });
    // The value is checked now and captured by value, so the stored closure cannot fail.
    options.Value("--delay", "seconds from 0 to 655.35", [&add](const std::string& value) {
        const std::optional<std::uint16_t> centis = app::DelayFromSeconds(value);
        if (!centis)
            return "--delay must be seconds from 0 to 655.35, not '" + value + "'";
        add("--delay", [centis](app::TEditModel& model, const std::vector<int>& frames) {
            model.SetDelay(frames, *centis);
            return std::string();
        });
        return std::string();
    });
    options.Value("--disposal", "none, keep, background or previous", [&add](const std::string& value) {
        const std::pair<const char*, gif::TDisposalKind> names[] = {{"none", gif::dispNone},
                                                                   {"keep", gif::dispKeep},
                                                                   {"background", gif::dispBackground},
                                                                   {"previous", gif::dispPrevious}};
        for (const auto& [name, disposal] : names)
            if (value == name) {
                add("--disposal", [disposal](app::TEditModel& model, const std::vector<int>& frames) {
                    model.SetDisposal(frames, disposal);
                    return std::string();
                });
                return std::string();
            }
        return "unknown disposal '" + value + "': use none, keep, background or previous";
    });
    options.Flag("--remove", [&add] {
        add("--remove", [](app::TEditModel& model, const std::vector<int>& frames) {
            // Refuses when the list has as many entries as the animation has frames, since an
            // animation keeps at least one frame.
            if (static_cast<int>(frames.size()) >= model.FrameCount())
                return std::string("would remove every frame; an animation keeps one");
            model.RemoveFrames(frames);
            return std::string();
        });
    });
    options.Flag("--duplicate", [&add] {
        add("--duplicate", [](app::TEditModel& model, const std::vector<int>& frames) {
            model.DuplicateFrames(frames);
            return std::string();
        });
    });
    options.Flag("--unoptimize", [&add] {
        add("--unoptimize", [](app::TEditModel& model, const std::vector<int>&) {
            // Ignores the frame list and works on the whole animation. Afterwards every non-empty
            // frame is expected to match the document's size. One that keeps a different size is
            // taken to mean it could not be made whole and is reported as needing more colours.
            model.MakeFramesWhole();
            gif::TGIFImage& document = model.Document();
            for (int i = 0; i < document.Frames()->ItemCount(); ++i)
                if (!document.Frame(i)->IsEmpty() &&
                    (document.Frame(i)->Width() != document.Width() || document.Frame(i)->Height() != document.Height()))
                    return std::string("cannot make the frames whole: frame ") + std::to_string(i) +
                           " would need more colours than one table holds";
            return std::string();
        });
    });
    options.Flag("--reverse", [&add] {
        add("--reverse", [](app::TEditModel& model, const std::vector<int>& frames) {
            const std::string complaint = NotOne(frames);
            if (complaint.empty())
                model.ReverseFrames(frames);
            return complaint;
        });
    });
    options.Flag("--yoyo", [&add] {
        add("--yoyo", [](app::TEditModel& model, const std::vector<int>& frames) {
            std::string complaint = NotOne(frames);
            // A false result from YoyoFrames is turned into a usage error rather than a silent
            // no-op.
            if (complaint.empty() && !model.YoyoFrames(frames))
                complaint = "adds nothing: the frames already go forth and back";
            return complaint;
        });
    });
    options.Value("--speed", "a percentage from 1 to 1000", [&add](const std::string& value) {
        int percent = 0;
        // ParseIndex reads a whole number, checked against app::MinSpeedPercent to
        // app::MaxSpeedPercent. The percentage reaches ChangeSpeed unchanged.
        if (!ParseIndex(value, percent) || percent < app::MinSpeedPercent || percent > app::MaxSpeedPercent)
            return "--speed must be a percentage from 1 to 1000, not '" + value + "'";
        add("--speed", [percent](app::TEditModel& model, const std::vector<int>& frames) {
            model.ChangeSpeed(frames, percent);
            return std::string();
        });
        return std::string();
    });
    options.Value("--fps", "frames a second from 0.01 to 100", [&add](const std::string& value) {
        const std::optional<int> rate = ParseFramesPerSecond(value);
        if (!rate)
            return "--fps must be frames a second from 0.01 to 100, not '" + value + "'";
        add("--fps", [rate](app::TEditModel& model, const std::vector<int>& frames) {
            model.SetFrameRate(frames, *rate);
            return std::string();
        });
        return std::string();
    });
    options.Value("--loop", "forever or a number from 0 to 65536", [&add](const std::string& value) {
        int plays = 0;
        // forever leaves plays at 0, the same as --loop 0. The play count applies to the whole
        // animation, so the closure ignores the frame list.
        if (value != "forever" && (!ParseIndex(value, plays) || plays > app::MaxPlayCount))
            return "--loop must be forever or a whole number from 0 to 65536, not '" + value + "'";
        add("--loop", [plays](app::TEditModel& model, const std::vector<int>&) {
            model.SetPlayCount(plays);
            return std::string();
        });
        return std::string();
    });
    options.Value("--transparent", "a colour index from 0 to 255 or none", [&add](const std::string& value) {
        std::optional<int> index;
        int parsed = 0;
        if (value != "none") {
            // 255 is the highest index a GIF colour table can have. Whether each frame's own table
            // reaches the index is checked later, when the step runs.
            if (!ParseIndex(value, parsed) || parsed > 255)
                return "--transparent must be a colour index from 0 to 255 or none, not '" + value + "'";
            index = parsed;
        }
        add("--transparent", [index](app::TEditModel& model, const std::vector<int>& frames) {
            // Every chosen frame is checked before SetTransparentIndex runs, so a frame whose
            // effective table is too short stops the action with no frame changed. "none" skips
            // the check.
            for (const int i : frames)
                if (index && *index >= model.Document().Frame(i)->EffectiveColorMap()->ColorCount())
                    return "frame " + std::to_string(i) + "'s colour table has no colour " + std::to_string(*index);
            model.SetTransparentIndex(frames, index);
            return std::string();
        });
        return std::string();
    });
    options.Value("--move-to", "a frame position from 0", [&add](const std::string& value) {
        int position = 0;
        if (!ParseIndex(value, position))
            return "--move-to must be a frame position from 0, not '" + value + "'";
        add("--move-to", [position](app::TEditModel& model, const std::vector<int>& frames) {
            // The highest position the block can start at: with 5 frames and 2 moving, positions 0
            // to 3 are allowed.
            const int last = model.FrameCount() - static_cast<int>(frames.size());
            if (position > last)
                return "there is no position " + std::to_string(position) + " for " +
                       std::to_string(frames.size()) + " frame(s) of " + std::to_string(model.FrameCount());
            model.MoveFrames(frames, MovePlace(model.FrameCount(), frames, position));
            return std::string();
        });
        return std::string();
    });
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    // A command line with no action would only copy the file, and that is treated as a usage
    // error.
    if (steps.empty()) {
        std::cerr << "loopcraft-cli: edit: no action given\n" << EditUsage;
        return ExitUsage;
    }
    // Refused before IN is loaded, so no work is done for an output that would be refused anyway.
    if (RefuseTerminalOutput(files[1]))
        return ExitFailed;

    auto document = std::make_unique<gif::TGIFImage>();
    if (!LoadDocument(files[0], *document, nullptr) || !HasFrames(*document, files[0]))
        return ExitFailed;
    app::TEditModel model;
    // Each edit is final: nothing is undone here.
    model.SetKeepsHistory(false);
    // The model takes ownership of the loaded document; from here it is reached only through
    // model.Document().
    model.Adopt(std::move(document), files[0]);
    try {
        for (const TStep& step : steps) {
            // The default of every index is rebuilt for each step, because earlier steps such as
            // --remove, --duplicate or --yoyo change the frame count.
            std::vector<int> chosen(static_cast<std::size_t>(model.FrameCount()));
            std::iota(chosen.begin(), chosen.end(), 0);
            if (step.Frames) {
                // Only the last entry is compared with the current count, as the highest of the
                // list. A list naming a frame that an earlier step removed is found here, after
                // earlier steps changed the model. Returning at this point writes nothing, so no
                // half-edited file appears.
                if (!step.Frames->empty() && step.Frames->back() >= model.FrameCount()) {
                    std::cerr << "loopcraft-cli: " << step.Option << ": there is no frame " << step.Frames->back()
                              << " (the animation has " << model.FrameCount() << " there)\n"
                              << EditUsage;
                    return ExitUsage;
                }
                chosen = *step.Frames;
            }
            // A non-empty complaint ends the command with a usage error and no output, even when
            // earlier steps succeeded.
            const std::string complaint = step.Run(model, chosen);
            if (!complaint.empty()) {
                std::cerr << "loopcraft-cli: " << step.Option << ": " << complaint << "\n" << EditUsage;
                return ExitUsage;
            }
        }
    } catch (const std::exception& e) {
        // Exceptions from the model are reported against IN, whose data was being edited.
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    // Reached only when every step ran, so OUT gets either all the edits or nothing.
    return SaveDocument(model.Document(), files[1], files[0]) ? ExitOk : ExitFailed;
}

} // namespace cli

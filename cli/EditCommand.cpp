// loopcraft-cli edit: the editor's edits on a file, without a window, through the same edit model.
#include "app/EditModel.h"
#include "app/FrameTiming.h"
#include "app/GifRoutines.h"
#include "app/ImageGeometry.h"
#include "captions/CaptionText.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>

namespace cli {

namespace {

constexpr const char* EditUsage =
    "Usage: loopcraft-cli edit IN OUT [--frames LIST] ACTION...\n"
    "Actions: --delay SECONDS, --disposal none|keep|background|previous, --remove, --reverse, --yoyo,\n"
    "         --speed PERCENT, --fps N, --loop forever|N, --transparent INDEX|none, --move-to POS,\n"
    "         --duplicate, --unoptimize,\n"
    "         --crop X,Y,W,H, --rotate 90|180|270, --flip horizontal|vertical,\n"
    "         --resize WxH|Wx|xH|P% [--filter lanczos|nearest],\n"
    "         --text TEXT [--font FAMILY] [--size PX] [--color C] [--outline C|none] [--shadow]\n"
    "         [--position top|bottom|center|X,Y]\n";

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
    "These change the whole picture, every frame, whatever --frames says:\n"
    "  --crop X,Y,W,H          keeps the W x H rectangle whose top left corner is at X,Y (from 0);\n"
    "                          it must lie inside the logical screen. Frames with nothing inside it\n"
    "                          keep their time as one transparent pixel\n"
    "  --rotate 90|180|270     turns the picture clockwise\n"
    "  --flip horizontal|vertical\n"
    "                          mirrors the picture left to right, or top to bottom\n"
    "  --resize WxH|Wx|xH|P%   scales the picture to W x H pixels, to W wide or H high with the\n"
    "                          aspect kept, or to P percent (1 to 1000) of its size\n"
    "  --filter lanczos|nearest\n"
    "                          how --resize scales: lanczos (the default) smooths the pictures the\n"
    "                          animation shows and makes its frames and colours anew; nearest takes\n"
    "                          each pixel's nearest pixel and keeps the colours exactly, for pixel art\n"
    "  --text TEXT             writes TEXT (\\n breaks a line) over the frames, which must follow\n"
    "                          each other (5-9); the frames after them show what they showed. Drawn\n"
    "                          as --font (a family; sans-serif), --size (its height in pixels, 1 to\n"
    "                          1000; an eighth of the picture), --color (#RRGGBB or a name; white),\n"
    "                          --outline (a colour or none; black) and --shadow say, at --position\n"
    "                          (top, bottom (the default), center, or X,Y for the text's top left\n"
    "                          corner), wherever those stand on the line; each colour goes into the\n"
    "                          frame's colour table, or its nearest where the table is full\n"
    "A frame in a list that the animation does not have at that point, a value out of range or an\n"
    "action that cannot apply is a usage error, and nothing is written. OUT is written through a\n"
    "temporary file beside it and replaced only when the whole file was written; - is standard\n"
    "output.\n"
    "Exit codes: 0 written, 1 IN could not be loaded or OUT written, 2 usage error.\n";

// One action of the command line, run in order on the model; the complaint when it cannot apply.
using TAction = std::function<std::string(app::TEditModel& model, const std::vector<int>& frames)>;

struct TStep {
    std::string Option;
    std::optional<std::vector<int>> Frames; // none: every frame
    TAction Run;
};

std::string NotOne(const std::vector<int>& frames)
{
    return frames.size() < 2 ? "needs two frames or more" : std::string();
}

// POS of --move-to as the model's place: before which frame of today's order the frames go, so
// that the first of them ends up at POS.
int MovePlace(int count, const std::vector<int>& frames, int position)
{
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (std::binary_search(frames.begin(), frames.end(), i))
            continue;
        if (kept++ == position)
            return i;
    }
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

// "X,Y,W,H" as a rectangle of at least one pixel; none when it is not that.
std::optional<platform::TRect> ParseRectangle(const std::string& value)
{
    int numbers[4] = {};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? value.find(',', start) : value.size();
        if (comma == std::string::npos || !ParseIndex(std::string_view(value).substr(start, comma - start), numbers[k]) ||
            numbers[k] > app::MaxScreenSide)
            return std::nullopt;
        start = comma + 1;
    }
    if (numbers[2] == 0 || numbers[3] == 0)
        return std::nullopt;
    return platform::TRect{numbers[0], numbers[1], numbers[0] + numbers[2], numbers[1] + numbers[3]};
}

// --resize's value: a width and height (either may be left to the aspect), or a percentage.
struct TResizeRequest {
    int Width = 0;  // 0: from the height and the aspect
    int Height = 0; // 0: from the width and the aspect
    int Percent = 0;
};

std::optional<TResizeRequest> ParseResize(const std::string& value)
{
    TResizeRequest request;
    if (!value.empty() && value.back() == '%') {
        if (!ParseIndex(std::string_view(value).substr(0, value.size() - 1), request.Percent) || request.Percent < 1 ||
            request.Percent > 1000)
            return std::nullopt;
        return request;
    }
    const std::size_t x = value.find('x');
    if (x == std::string::npos || value == "x")
        return std::nullopt;
    const std::string_view width = std::string_view(value).substr(0, x);
    const std::string_view height = std::string_view(value).substr(x + 1);
    if ((!width.empty() && (!ParseIndex(width, request.Width) || request.Width < 1 || request.Width > app::MaxScreenSide)) ||
        (!height.empty() &&
         (!ParseIndex(height, request.Height) || request.Height < 1 || request.Height > app::MaxScreenSide)))
        return std::nullopt;
    return request;
}

// The size request asks of a screen of width x height; none when a side falls outside 1 to
// MaxScreenSide.
std::optional<std::pair<int, int>> ResizedTo(const TResizeRequest& request, int width, int height)
{
    const auto scaled = [](int side, int by, int of) {
        return static_cast<int>((std::int64_t{side} * by * 2 + of) / (std::int64_t{of} * 2));
    };
    int toWidth = request.Width;
    int toHeight = request.Height;
    if (request.Percent != 0) {
        toWidth = scaled(width, request.Percent, 100);
        toHeight = scaled(height, request.Percent, 100);
    } else if (toWidth == 0) {
        toWidth = scaled(width, toHeight, height);
    } else if (toHeight == 0) {
        toHeight = scaled(height, toWidth, width);
    }
    toWidth = std::max(toWidth, 1);
    toHeight = std::max(toHeight, 1);
    if (toWidth > app::MaxScreenSide || toHeight > app::MaxScreenSide)
        return std::nullopt;
    return std::pair{toWidth, toHeight};
}

} // namespace

int RunEdit(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    std::vector<TStep> steps;
    std::optional<std::vector<int>> frames;
    TOptionParser options(EditUsage, EditHelp);
    const auto add = [&steps, &frames](const std::string& option, TAction run) {
        steps.push_back({option, frames, std::move(run)});
    };
    options.Value("--frames", "a list such as 0,2,5-9", [&frames](const std::string& value) {
        std::vector<int> list;
        const std::string complaint = ParseFrameList(value, list);
        if (complaint.empty())
            frames = std::move(list);
        return complaint;
    });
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
            if (complaint.empty() && !model.YoyoFrames(frames))
                complaint = "adds nothing: the frames already go forth and back";
            return complaint;
        });
    });
    options.Value("--speed", "a percentage from 1 to 1000", [&add](const std::string& value) {
        int percent = 0;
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
            if (!ParseIndex(value, parsed) || parsed > 255)
                return "--transparent must be a colour index from 0 to 255 or none, not '" + value + "'";
            index = parsed;
        }
        add("--transparent", [index](app::TEditModel& model, const std::vector<int>& frames) {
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
            const int last = model.FrameCount() - static_cast<int>(frames.size());
            if (position > last)
                return "there is no position " + std::to_string(position) + " for " +
                       std::to_string(frames.size()) + " frame(s) of " + std::to_string(model.FrameCount());
            model.MoveFrames(frames, MovePlace(model.FrameCount(), frames, position));
            return std::string();
        });
        return std::string();
    });
    options.Value("--crop", "X,Y,W,H", [&add](const std::string& value) {
        const std::optional<platform::TRect> rect = ParseRectangle(value);
        if (!rect)
            return "--crop must be X,Y,W,H in whole pixels with W and H above 0, not '" + value + "'";
        add("--crop", [rect](app::TEditModel& model, const std::vector<int>&) {
            if (!app::InsideScreen(model.Document(), *rect))
                return "the rectangle " + std::to_string(rect->Left) + "," + std::to_string(rect->Top) + "," +
                       std::to_string(rect->Width()) + "," + std::to_string(rect->Height()) +
                       " is not inside the logical screen of " + std::to_string(model.Document().Width()) + " x " +
                       std::to_string(model.Document().Height());
            model.Crop(*rect);
            return std::string();
        });
        return std::string();
    });
    options.Value("--rotate", "90, 180 or 270", [&add](const std::string& value) {
        int degrees = 0;
        if (!ParseIndex(value, degrees) || (degrees != 90 && degrees != 180 && degrees != 270))
            return "--rotate must be 90, 180 or 270, not '" + value + "'";
        add("--rotate", [degrees](app::TEditModel& model, const std::vector<int>&) {
            model.Rotate(degrees);
            return std::string();
        });
        return std::string();
    });
    options.Value("--flip", "horizontal or vertical", [&add](const std::string& value) {
        if (value != "horizontal" && value != "vertical")
            return "--flip must be horizontal or vertical, not '" + value + "'";
        const app::TFlipDirection direction =
            value == "horizontal" ? app::TFlipDirection::Horizontal : app::TFlipDirection::Vertical;
        add("--flip", [direction](app::TEditModel& model, const std::vector<int>&) {
            model.Flip(direction);
            return std::string();
        });
        return std::string();
    });
    // Read when the resizing runs: --filter may stand before or after --resize.
    app::TResizeFilter filter = app::TResizeFilter::Lanczos;
    options.Choice<app::TResizeFilter>(
        "--filter", "filter",
        {{"lanczos", app::TResizeFilter::Lanczos}, {"nearest", app::TResizeFilter::Nearest}}, filter);
    options.Value("--resize", "WxH, Wx, xH or P%", [&add, &filter](const std::string& value) {
        const std::optional<TResizeRequest> request = ParseResize(value);
        if (!request)
            return "--resize must be WxH, Wx, xH (whole pixels from 1 to 65535) or P% (1 to 1000), not '" + value + "'";
        add("--resize", [request, &filter](app::TEditModel& model, const std::vector<int>&) {
            const std::optional<std::pair<int, int>> size =
                ResizedTo(*request, model.Document().Width(), model.Document().Height());
            if (!size)
                return std::string("the size asked for is outside 1 to 65535 pixels a side");
            model.Resize(size->first, size->second, filter);
            return std::string();
        });
        return std::string();
    });
    captions::TCaptionStyle caption;
    options.Value("--font", "a font family", [&caption](const std::string& value) {
        caption.Font = value;
        return std::string();
    });
    options.Number("--size", 1, 1000, caption.SizePixels);
    options.Value("--color", "#RRGGBB or a colour name", [&caption](const std::string& value) {
        const std::optional<platform::TColor> colour = captions::ParseColor(value);
        if (!colour)
            return "--color must be #RRGGBB or a colour name, not '" + value + "'";
        caption.Color = *colour;
        return std::string();
    });
    options.Value("--outline", "#RRGGBB, a colour name or none", [&caption](const std::string& value) {
        if (value == "none") {
            caption.Outline.reset();
            return std::string();
        }
        const std::optional<platform::TColor> colour = captions::ParseColor(value);
        if (!colour)
            return "--outline must be #RRGGBB, a colour name or none, not '" + value + "'";
        caption.Outline = *colour;
        return std::string();
    });
    options.Flag("--shadow", caption.Shadow);
    options.Value("--position", "top, bottom, center or X,Y", [&caption](const std::string& value) {
        const std::pair<const char*, captions::TCaptionPlace> names[] = {{"top", captions::TCaptionPlace::Top},
                                                                         {"bottom", captions::TCaptionPlace::Bottom},
                                                                         {"center", captions::TCaptionPlace::Center}};
        for (const auto& [name, place] : names)
            if (value == name) {
                caption.Place = place;
                return std::string();
            }
        const std::size_t comma = value.find(',');
        int x = 0;
        int y = 0;
        if (comma == std::string::npos || !ParseIndex(std::string_view(value).substr(0, comma), x) ||
            !ParseIndex(std::string_view(value).substr(comma + 1), y))
            return "--position must be top, bottom, center or X,Y, not '" + value + "'";
        caption.Place = captions::TCaptionPlace::At;
        caption.X = x;
        caption.Y = y;
        return std::string();
    });
    options.Value("--text", "the text to write", [&add, &caption](const std::string& value) {
        std::string text;
        // "\n" on the command line breaks the line.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += value[i];
            }
        }
        add("--text", [text, &caption](app::TEditModel& model, const std::vector<int>& frames) {
            if (frames.empty() || frames.back() - frames.front() + 1 != static_cast<int>(frames.size()))
                return std::string("the frames must follow each other, as in 5-9");
            captions::TCaptionStyle style = caption;
            style.Text = text;
            const app::TOverlay overlay =
                captions::DrawCaption(style, model.Document().Width(), model.Document().Height());
            if (!model.AddCaption(frames.front(), frames.back(), overlay))
                return std::string("the text falls outside the picture");
            return std::string();
        });
        return std::string();
    });
    options.Operands(2, files);
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    if (steps.empty()) {
        std::cerr << "loopcraft-cli: edit: no action given\n" << EditUsage;
        return ExitUsage;
    }
    if (RefuseTerminalOutput(files[1]))
        return ExitFailed;

    auto document = std::make_unique<gif::TGIFImage>();
    if (!LoadDocument(files[0], *document, nullptr) || !HasFrames(*document, files[0]))
        return ExitFailed;
    app::TEditModel model;
    // Each edit is final: nothing is undone here.
    model.SetKeepsHistory(false);
    model.Adopt(std::move(document), files[0]);
    try {
        for (const TStep& step : steps) {
            std::vector<int> chosen(static_cast<std::size_t>(model.FrameCount()));
            std::iota(chosen.begin(), chosen.end(), 0);
            if (step.Frames) {
                if (!step.Frames->empty() && step.Frames->back() >= model.FrameCount()) {
                    std::cerr << "loopcraft-cli: " << step.Option << ": there is no frame " << step.Frames->back()
                              << " (the animation has " << model.FrameCount() << " there)\n"
                              << EditUsage;
                    return ExitUsage;
                }
                chosen = *step.Frames;
            }
            const std::string complaint = step.Run(model, chosen);
            if (!complaint.empty()) {
                std::cerr << "loopcraft-cli: " << step.Option << ": " << complaint << "\n" << EditUsage;
                return ExitUsage;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << files[0] << ": " << e.what() << "\n";
        return ExitFailed;
    }
    return SaveDocument(model.Document(), files[1], files[0]) ? ExitOk : ExitFailed;
}

} // namespace cli

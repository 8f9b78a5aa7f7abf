/*
 * Editing routines on a GIF document for the app layer: loading and saving with warnings to the
 * user, adding a picture as a new frame under a palette policy, making frames whole composed
 * screens, cropping, marking pixels clear, and keeping control and loop records in order. Control
 * records are looked up through FindControlRecord and created through ControlRecordOf.
 * SetFrameDelay and ChangeFrameDelay differ only in the disposal a newly made record starts with.
 * The loop record belongs on the first frame, and MoveFrame, EmptyFrame and NormalizeDocument put
 * it back there when frames move, are cleared or carry a stray copy. Edits that change what the
 * document shows end by freeing its cached document bitmap.
 */
#include "app/GifRoutines.h"

#include "app/FrameOverlay.h"

#include "app/ImageGeometry.h"
#include "gif/Painter.h"
#include "gif/PlaybackRules.h"
#include "gif/SteadyPicture.h"
#include "gif/WuQuantizer.h"

#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "platform/Streams.h"

#include <algorithm>
#include <unordered_map>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace app {

using gif::TGIFAppExtNSLoop;
using gif::TGIFGraphicControlExtension;
using gif::TGIFImage;
using gif::TGIFSubImage;
using platform::TBitmap;
using platform::TPixelFormat;

namespace {

// A name that is there and is not a folder, as the platform's file test sees it.
bool FileExists(const std::string& fileName)
{
    std::error_code error;
    // The error_code overload reports failure through error instead of throwing, so an unreadable
    // path counts as absent.
    const auto status = std::filesystem::status(fileName, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void Warn(const std::string& text)
{
    platform::MessageDlg(text, platform::TMsgDlgType::mtWarning, platform::mbOKOnly);
}

std::string LoadErrorText(const std::string& fileName)
{
    return "Error loading " + fileName +
           "! Loopcraft does not support the file type or it is a corrupted file.";
}

// Puts a loop record at the front of the frame's extension list; none is made on error.
void InsertLoopRecord(TGIFSubImage& frame, std::uint16_t loopCount)
{
    // The record is owned here until the list takes it. If the insertion throws it is deleted and
    // the exception passed on.
    auto* record = new TGIFAppExtNSLoop(&frame);
    record->LoopCount = loopCount;
    try {
        gif::TGIFExtensionList& list = *frame.ExtensionItems();
        // Appends on an empty list, else inserts at index 0, so the record always ends up first.
        if (list.ItemCount() == 0)
            list.Append(record);
        else
            list.InsertAt(0, record);
    } catch (...) {
        delete record;
        throw;
    }
}

// Cuts a frame's pixels to its top-left width x height, keeping its colour table, its
// extensions and its transparency.
void CutFrame(TGIFSubImage& frame, int width, int height)
{
    // A frame without pixels only has its bounds changed.
    if (frame.Pixels() == nullptr) {
        frame.SetFrameBounds(frame.Left(), frame.Top(), width, height);
        return;
    }
    const int oldWidth = frame.Width();
    platform::TPixelMemory kept =
        platform::AllocatePixelMemory(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
    const std::uint8_t* source = frame.Pixels();
    // Source rows are stepped by the old width and kept rows by the new one, so each row keeps its
    // first width pixels. Rows past height are dropped.
    for (int y = 0; y < height; ++y)
        std::memcpy(kept.get() + static_cast<std::size_t>(y) * width,
                    source + static_cast<std::size_t>(y) * oldWidth, static_cast<std::size_t>(width));
    ReplaceFramePixels(frame, {frame.Left(), frame.Top(), frame.Left() + width, frame.Top() + height}, std::move(kept));
}

// A frame with nothing left inside the new size: emptied as a frame trimmed down to nothing,
// and moved to the corner so that it no longer holds the animation's size up.
void EmptyFrame(TGIFSubImage& frame, bool first)
{
    int loopCount = -1;
    // The loop count is read before the frame is cleared and a new record is put back after, so a
    // first frame keeps its loop count.
    if (first) {
        const int loop = FindLoopRecord(frame);
        if (loop >= 0)
            loopCount = static_cast<TGIFAppExtNSLoop*>(frame.ExtensionItems()->Extension(loop))->LoopCount;
    }
    frame.ClearFrame();
    // Zero bounds at the corner leave the frame covering nothing, so it no longer counts toward
    // the screen size.
    frame.SetFrameBounds(0, 0, 0, 0);
    if (loopCount >= 0)
        InsertLoopRecord(frame, static_cast<std::uint16_t>(loopCount));
}

} // namespace

std::int64_t ComposingCost(const gif::TGIFImage& document, int index)
{
    // Sums the areas of frames 0 to index, clipped to the frames there are. Two 100 x 50 frames
    // with index 1 give 10000.
    std::int64_t pixels = 0;
    auto& frames = *const_cast<gif::TGIFImage&>(document).Frames();
    for (int i = 0; i <= index && i < frames.ItemCount(); ++i)
        pixels += std::int64_t{frames.Frame(i)->Width()} * frames.Frame(i)->Height();
    return pixels;
}

std::unique_ptr<platform::TBitmap> ComposedScreen(const gif::TGIFImage& document, int index)
{
    // Composing changes how the document renders, so it plays a copy of the frames it needs.
    gif::TGIFImage copy;
    copy.ScreenHeader()->Assign(document.ScreenHeader());
    copy.ClearColor = document.ClearColor;
    // An index past the end clamps to the last frame; an empty document gives last = -1 and no
    // frames to copy.
    const int last = std::min(index, document.Frames()->ItemCount() - 1);
    for (int i = 0; i <= last; ++i) {
        // The unique pointer frees a frame whose Append throws, and is released once the copy's
        // list holds it.
        auto frame = std::make_unique<gif::TGIFSubImage>(&copy);
        frame->Assign(const_cast<gif::TGIFImage&>(document).Frame(i));
        copy.Frames()->Append(frame.get());
        frame.release();
    }
    auto screen = std::make_unique<platform::TBitmap>();
    // The callback answers true only for frames before last, so composing runs through frame last
    // and no further.
    gif::ComposeAnimation(copy, *screen, [last](int frame) { return frame < last; });
    return screen;
}

namespace {

// One composed screen as colour indices: into the global table where it holds every colour,
// else into a table of its own. Transparent is the index left for undrawn pixels.
struct TWholeFrame {
    std::vector<std::uint8_t> Indices;
    std::vector<gif::TGIFColor> OwnTable; // empty: the global table
    std::optional<int> Transparent;
};

std::optional<TWholeFrame> IndexScreen(const platform::TBitmap& screen, const gif::TGIFColorMap* global)
{
    const int width = screen.Width();
    const int height = screen.Height();
    // One pass gives every pixel the index of its colour in the order met; NoIndex where no
    // frame covers it. More than 256 colours fit no table.
    constexpr std::uint16_t NoIndex = 256;
    // One slot per pixel, holding up to 256 colour numbers or NoIndex, which is why 16 bits are
    // used rather than 8.
    std::vector<std::uint16_t> met(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::unordered_map<std::uint32_t, std::uint16_t> colours;
    bool undrawn = false;
    std::uint16_t* at = met.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = screen.ScanLine(y);
        // Pixels are 4 bytes in blue, green, red order. The fourth byte marks pixels no frame has
        // drawn.
        for (int x = 0; x < width; ++x, in += 4, ++at) {
            if (in[3] == gif::UndrawnMark) {
                undrawn = true;
                *at = NoIndex;
                continue;
            }
            const std::uint32_t rgb = (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
            // A new colour gets the next number in the order met, so numbers run 0 to
            // colours.size() - 1. The 257th distinct colour refuses the screen.
            const auto [entry, added] = colours.emplace(rgb, static_cast<std::uint16_t>(colours.size()));
            if (added && colours.size() > 256)
                return std::nullopt;
            *at = entry->second;
        }
    }
    // The global table serves when it holds every colour, and an entry more for undrawn pixels.
    std::vector<std::uint8_t> index(colours.size());
    // With undrawn pixels the global table needs a free slot below 256 for the transparent entry
    // added later.
    bool inGlobal = global != nullptr && (!undrawn || global->ColorCount() < 256);
    // Stops at the first colour the global table lacks. Any lookups already made are then
    // overwritten by the own-table branch.
    for (const auto& [rgb, own] : colours) {
        if (!inGlobal)
            break;
        const int found = global->FindColor(platform::RGBColor(static_cast<std::uint8_t>(rgb >> 16),
                                                               static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)));
        inGlobal = found >= 0;
        index[own] = static_cast<std::uint8_t>(std::max(found, 0));
    }
    TWholeFrame whole;
    if (!inGlobal) {
        // The own table needs room for every colour plus the undrawn entry. For example, 256
        // colours with undrawn pixels fail.
        if (colours.size() + (undrawn ? 1 : 0) > 256)
            return std::nullopt;
        whole.OwnTable.resize(colours.size());
        for (const auto& [rgb, own] : colours) {
            whole.OwnTable[own] = gif::TGIFColor{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                                 static_cast<std::uint8_t>(rgb)};
            index[own] = static_cast<std::uint8_t>(own);
        }
        // The white entry only fills the transparent slot; its colour is never shown.
        if (undrawn)
            whole.OwnTable.push_back(gif::TGIFColor{255, 255, 255});
    }
    if (undrawn)
        whole.Transparent = inGlobal ? global->ColorCount() : static_cast<int>(colours.size());
    whole.Indices.resize(met.size());
    for (std::size_t i = 0; i < met.size(); ++i)
        whole.Indices[i] = met[i] == NoIndex ? static_cast<std::uint8_t>(*whole.Transparent) : index[met[i]];
    return whole;
}

} // namespace

int MakeFramesWhole(gif::TGIFImage& document)
{
    const int count = document.Frames()->ItemCount();
    // Returns -1 when there is nothing to do, the same value as success. Otherwise it returns the
    // index of the first frame that could not be indexed.
    if (count == 0 || document.Width() <= 0 || document.Height() <= 0)
        return -1;
    // Frames without a picture (a comment at the end, say) are not played and stay as they are.
    std::vector<std::optional<TWholeFrame>> wholes(static_cast<std::size_t>(count));
    int refused = -1;
    // Every screen is indexed before anything is written, so a refused frame returns with the
    // document unchanged.
    ComposeCopy(document, [&](int index, const platform::TBitmap& screen) {
        std::optional<TWholeFrame> whole = IndexScreen(screen, document.GlobalColorMap());
        if (!whole) {
            refused = index;
            return false;
        }
        wholes[static_cast<std::size_t>(index)] = std::move(whole);
        return true;
    });
    if (refused >= 0)
        return refused;
    // A frame with a picture but no screen means composing ended early. That is an error, unlike a
    // refused frame.
    for (int i = 0; i < count; ++i)
        if (!wholes[static_cast<std::size_t>(i)] && !document.Frame(i)->IsEmpty())
            throw platform::EInvalidGraphic("playback stopped before frame " + std::to_string(i + 1));
    // Pixels no frame covers take an entry added after the global table's colours.
    if (std::any_of(wholes.begin(), wholes.end(), [](const std::optional<TWholeFrame>& whole) {
            return whole && whole->OwnTable.empty() && whole->Transparent;
        }))
        document.GlobalColorMap()->AddColor(0);
    // The frame drawn after each one: the next with a picture, round to the first.
    const auto nextShown = [&](int i) -> const TWholeFrame* {
        // Counts up to count steps so that the last frame wraps to the first frame with a picture,
        // as in a loop. A lone picture finds itself.
        for (int k = 1; k <= count; ++k)
            if (const auto& next = wholes[static_cast<std::size_t>((i + k) % count)])
                return &*next;
        return nullptr;
    };
    for (int i = 0; i < count; ++i) {
        if (!wholes[static_cast<std::size_t>(i)])
            continue;
        gif::TGIFSubImage& frame = *document.Frame(i);
        TWholeFrame& whole = *wholes[static_cast<std::size_t>(i)];
        frame.SetFrameBounds(0, 0, document.Width(), document.Height());
        frame.AllocPixelsUncleared();
        std::copy(whole.Indices.begin(), whole.Indices.end(), frame.Pixels());
        frame.LocalMap()->ClearColors();
        if (!whole.OwnTable.empty())
            frame.LocalMap()->ImportTriples(whole.OwnTable.data(), static_cast<int>(whole.OwnTable.size()));
        gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
        const TWholeFrame* after = nextShown(i);
        const bool next = after != nullptr && after->Transparent.has_value();
        // A record is made, with delay 0, only when transparency or disposal has to be written;
        // otherwise a frame without one stays that way.
        if (record == nullptr && (whole.Transparent || next)) {
            ChangeFrameDelay(frame, 0);
            record = FindControlRecord(frame);
        }
        if (record == nullptr)
            continue;
        record->SetHasTransparency(whole.Transparent.has_value());
        if (whole.Transparent)
            record->SetTransparentIndex(*whole.Transparent);
        // The next frame's clear pixels must show the background, not this frame.
        record->SetDisposalMode(next ? gif::dispBackground : gif::dispKeep);
    }
    document.FreeDocumentBitmap();
    return -1;
}

bool DrawsOverEarlierFrames(gif::TGIFImage& document)
{
    // Starts at frame 1, since the first frame has no earlier frames to show through it. A frame
    // smaller than the screen or with transparency leaves earlier pixels visible.
    for (int i = 1; i < document.Frames()->ItemCount(); ++i) {
        gif::TGIFSubImage& frame = *document.Frame(i);
        const gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
        if (frame.Width() != document.Width() || frame.Height() != document.Height() ||
            (record != nullptr && record->HasTransparency()))
            return true;
    }
    return false;
}

std::int64_t BrowserRunningTimeCentis(gif::TGIFImage& document)
{
    std::int64_t centis = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFGraphicControlExtension* record = FindControlRecord(*document.Frame(i));
        // A frame without a control record is counted as delay 0, which BrowserDelayCentis then
        // converts.
        centis += gif::BrowserDelayCentis(record != nullptr ? record->DelayCentis() : 0);
    }
    return centis;
}

int FindLoopRecord(const TGIFSubImage& frame)
{
    const gif::TGIFExtensionList& list = *frame.ExtensionItems();
    // Returns the first loop record's index in the extension list, or -1 when there is none.
    for (int i = 0; i < list.ItemCount(); ++i)
        if (dynamic_cast<TGIFAppExtNSLoop*>(list.Extension(i)) != nullptr)
            return i;
    return -1;
}

int ImageFileType(const std::string& fileName)
{
    // The extension is taken from the file name only, so a dot in a folder name is not read as
    // one.
    const std::string name = std::filesystem::path(fileName).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return ftUnknown;
    std::string extension = name.substr(dot);
    // The extension keeps its dot and is lowercased, so "photo.JPG" is matched as ".jpg". The
    // matching index in ImageFileTypes is the type.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t i = 0; i < ImageFileTypes.size(); ++i)
        if (extension == ImageFileTypes[i])
            return static_cast<int>(i);
    return ftUnknown;
}

TImageReader& SharedImageReader()
{
    // Built on first call and shared by every caller after that.
    static TImageReader reader;
    return reader;
}

std::vector<std::string> PictureFileExtensions()
{
    std::vector<std::string> extensions;
    for (std::size_t type = 0; type < ImageFileTypes.size(); ++type)
        if (static_cast<int>(type) == ftGif || static_cast<int>(type) == ftBmp ||
            TImageReader::Reads(static_cast<int>(type)))
            extensions.emplace_back(ImageFileTypes[type]);
    return extensions;
}

int LoadImageFile(const std::string& fileName, TBitmap& bitmap, int type, TPictureColors colors)
{
    return LoadImageFile(fileName, bitmap, type, SharedImageReader(), colors);
}

int LoadImageFile(const std::string& fileName, TBitmap& bitmap, int type, TImageReader& reader, TPictureColors colors)
{
    // Returns 0 on success and -1 on failure. Only a missing file and an unknown type warn here;
    // the GIF path warns through LoadGifFile.
    if (!FileExists(fileName)) {
        Warn(LoadErrorText(fileName));
        return -1;
    }
    if (type == ftGif) {
        TGIFImage document;
        if (!LoadGifFile(document, fileName))
            return -1;
        // A GIF with two or more frames reports success but leaves the caller's bitmap untouched.
        if (HasSeveralFrames(document))
            return 0;
        TBitmap* picture = document.DocumentBitmap();
        if (picture == nullptr)
            return -1;
        bitmap.Assign(picture);
        return 0;
    }
    if (type == ftBmp) {
        // Loaded aside, so that a file that fails halfway leaves the caller's bitmap alone.
        TBitmap loaded;
        try {
            loaded.LoadFromFile(fileName);
        } catch (const std::exception&) {
            return -1;
        }
        bitmap.Assign(&loaded);
        return 0;
    }
    if (type == ftUnknown) {
        Warn(std::filesystem::path(fileName).filename().string() + " is an unrecognized file type!");
        return -1;
    }
    try {
        // The shared reader's bitmap is copied, so the next load through the reader does not
        // change the caller's bitmap.
        if (!reader.LoadFromFile(fileName, type, colors))
            return -1;
        bitmap.Assign(&reader.Bitmap());
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

bool LoadGifFile(TGIFImage& document, const std::string& fileName)
{
    return LoadGifFileBytes(document, fileName) != nullptr;
}

std::shared_ptr<const std::vector<std::uint8_t>> LoadGifFileBytes(TGIFImage& document, const std::string& fileName,
                                                                   std::string* failure)
{
    // The guard keeps the busy cursor up for the whole load.
    platform::TCursorGuard busy;
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    std::string reason = "The file could not be found.";
    if (FileExists(fileName)) {
        try {
            // The bytes are held in a shared vector that the stream reads from, and the same
            // vector is returned to the caller.
            bytes = std::make_shared<std::vector<std::uint8_t>>(platform::ReadFileBytes(fileName));
            platform::TSharedBytesStream stream(bytes);
            document.LoadFromStream(stream);
        } catch (const std::exception& error) {
            // A failed load returns null, and the exception text becomes the reason.
            bytes.reset();
            reason = error.what();
            platform::Services().Beep();
        }
    }
    if (!bytes) {
        // A caller that asks for the reason gets it instead of the warning dialog.
        if (failure != nullptr)
            *failure = reason;
        else
            Warn(LoadErrorText(fileName));
    }
    return bytes;
}

bool HasSeveralFrames(const TGIFImage& document)
{
    int filled = 0;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (!document.Frame(i)->IsEmpty() && ++filled >= 2)
            return true;
    return false;
}

namespace {

bool IsDeepPicture(const TBitmap& bitmap)
{
    // Pictures of these depths pass through a palette policy. Any other format becomes a frame as
    // it is.
    switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf8bit:
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
    case TPixelFormat::pf24bit:
    case TPixelFormat::pf32bit: return true;
    default: return false;
    }
}

gif::TIndexedPicture IndexedOf(const TBitmap& bitmap)
{
    gif::TIndexedPicture picture;
    picture.Width = bitmap.Width();
    picture.Height = bitmap.Height();
    picture.Table = bitmap.ColorTable();
    picture.Pixels.resize(static_cast<std::size_t>(picture.Width) * static_cast<std::size_t>(picture.Height));
    // Copies one byte per pixel per row, reading the bitmap as 8 bits a pixel.
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(picture.Pixels.data() + static_cast<std::size_t>(y) * picture.Width, bitmap.ScanLine(y),
                    static_cast<std::size_t>(picture.Width));
    // A bitmap's pixels may name entries past its table; they show black.
    std::uint8_t highest = 0;
    for (const std::uint8_t p : picture.Pixels)
        highest = std::max(highest, p);
    // A table of 16 entries with a pixel of 20 grows to 21 entries.
    if (picture.Table.size() <= highest)
        picture.Table.resize(static_cast<std::size_t>(highest) + 1);
    return picture;
}

std::unique_ptr<TBitmap> BitmapOf(const gif::TIndexedPicture& picture)
{
    auto bitmap = std::make_unique<TBitmap>(picture.Width, picture.Height, TPixelFormat::pf8bit);
    bitmap->SetColorTable(picture.Table);
    for (int y = 0; y < picture.Height; ++y)
        std::memcpy(bitmap->ScanLine(y), picture.Pixels.data() + static_cast<std::size_t>(y) * picture.Width,
                    static_cast<std::size_t>(picture.Width));
    return bitmap;
}

// What the frame shows on each pixel of a width x height area at the screen's corner, where it
// paints.
gif::TScreenColors ColorsShownBy(const TGIFSubImage& frame, int width, int height)
{
    gif::TScreenColors screen;
    screen.Width = width;
    screen.Height = height;
    screen.Colors.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                         gif::TScreenColors::NoColor);
    const gif::TGIFColorMap* map = frame.EffectiveColorMap();
    const std::uint8_t* pixels = frame.Pixels();
    if (map == nullptr || pixels == nullptr)
        return screen;
    const gif::TGIFGraphicControlExtension* control = frame.ControlExt();
    // -1 matches no pixel, so without transparency every index inside the table is drawn.
    const int transparent = control != nullptr && control->HasTransparency() ? control->TransparentIndex() : -1;
    // Only the part of the frame inside the area is visited. Pixels that are transparent or name
    // an entry past the table stay NoColor.
    for (int y = std::max(0, frame.Top()); y < std::min(height, frame.Top() + frame.Height()); ++y)
        for (int x = std::max(0, frame.Left()); x < std::min(width, frame.Left() + frame.Width()); ++x) {
            const int p = pixels[static_cast<std::size_t>(y - frame.Top()) * frame.Width() + (x - frame.Left())];
            if (p == transparent || p >= map->ColorCount())
                continue;
            const gif::TGIFColor& c = map->Triples()[p];
            screen.Colors[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
        }
    return screen;
}

// The picture of a new frame on a table of its own, steady against the frame it follows.
std::unique_ptr<TBitmap> OwnTablePicture(TGIFImage& document, TBitmap& bitmap, int position, int quality)
{
    const gif::TColorPicture picture = gif::ColorPictureOf(bitmap);
    const int count = document.Frames()->ItemCount();
    // The frame the new one follows: position 0 gives -1 and no screen, and a position past the
    // end gives the last frame.
    const int before = std::min(position, count) - 1;
    std::optional<gif::TScreenColors> screen;
    if (before >= 0 && !document.Frame(before)->IsEmpty())
        screen = ColorsShownBy(*document.Frame(before), picture.Width, picture.Height);
    return BitmapOf(gif::SteadyPicture(picture, screen ? &*screen : nullptr, gif::SteadyOptionsForQuality(quality)));
}

// The picture of a new frame on the document's one table: the colours of that table as the
// frames use them and the picture's colours are fitted together into one table, the picture is
// dithered to it, and the frames already there take their colours' places in it.
std::unique_ptr<TBitmap> SharedTablePicture(TGIFImage& document, TBitmap& bitmap)
{
    std::unique_ptr<TBitmap> reduced;
    if (bitmap.PixelFormat() != TPixelFormat::pf8bit)
        reduced = gif::ReduceBitmapWu(bitmap, 256, gif::ditherNone);
    const gif::TIndexedPicture picture = IndexedOf(reduced ? *reduced : bitmap);
    std::vector<TGIFSubImage*> frames;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i)
        if (!document.Frame(i)->IsEmpty() && document.Frame(i)->Pixels() != nullptr)
            frames.push_back(document.Frame(i));
    std::vector<gif::TIndexedPicture> parts{picture};
    for (const TGIFSubImage* frame : frames) {
        gif::TIndexedPicture part;
        part.Width = frame->Width();
        part.Height = frame->Height();
        const gif::TGIFColorMap& map = *frame->EffectiveColorMap();
        for (int i = 0; i < map.ColorCount(); ++i)
            part.Table.push_back({map.Triples()[i].Red, map.Triples()[i].Green, map.Triples()[i].Blue, 0});
        part.Pixels.assign(frame->Pixels(), frame->Pixels() + static_cast<std::size_t>(part.Width) * part.Height);
        parts.push_back(std::move(part));
    }
    // One table of at most 255 colours is fitted to the new picture and every frame with pixels.
    const std::vector<platform::TPaletteEntry> shared = gif::SharedPalette(parts, 255);
    gif::TNearestColorLookup nearest(shared);
    const auto moveColors = [&](gif::TGIFColorMap& map) {
        std::vector<gif::TGIFColor> triples(map.Triples(), map.Triples() + map.ColorCount());
        for (gif::TGIFColor& c : triples) {
            // Each table entry is replaced by its nearest shared colour in place, so frame pixels
            // keep their indexes.
            const platform::TPaletteEntry& e = shared[nearest.Nearest(c.Red, c.Green, c.Blue)];
            c = {e.Red, e.Green, e.Blue};
        }
        map.ImportTriples(triples.data(), static_cast<int>(triples.size()));
    };
    bool globalMoved = false;
    for (TGIFSubImage* frame : frames) {
        gif::TGIFColorMap* own = frame->LocalMap();
        if (own->ColorCount() > 0) {
            moveColors(*own);
        } else if (!globalMoved) {
            moveColors(*document.GlobalColorMap());
            globalMoved = true;
        }
        // Drops the frame's cached bitmap, which shows the old colours.
        frame->ReleaseBitmap();
    }
    std::unique_ptr<TBitmap> truecolor = BitmapOf(picture);
    // The new picture is then dithered onto the shared table.
    return gif::MapBitmapToPalette(*truecolor, shared, gif::ditherFloydSteinberg);
}

} // namespace

bool MakePixelsClear(TGIFImage& document, int index, const std::vector<bool>& clear, int clearWidth)
{
    // Returns false, changing nothing, for a bad index, an empty mask, or a mask with no clear
    // pixel inside the frame.
    if (index < 0 || index >= document.Frames()->ItemCount() || clearWidth <= 0 || clear.empty())
        return false;
    TGIFSubImage& frame = *document.Frame(index);
    const int width = std::min(frame.Width(), clearWidth);
    // The mask is row-major, clearWidth wide, and is clipped to the frame; pixels outside it count
    // as not clear.
    const int height = std::min(frame.Height(), static_cast<int>(clear.size() / static_cast<std::size_t>(clearWidth)));
    const auto isClear = [&](int x, int y) {
        return x < width && y < height &&
               clear[static_cast<std::size_t>(y) * static_cast<std::size_t>(clearWidth) + static_cast<std::size_t>(x)];
    };
    std::vector<bool> used(256, false);
    bool any = false;
    std::uint8_t* pixels = frame.Pixels();
    // Marks every index still shown by pixels that stay, so the index chosen for transparency
    // cannot hide them.
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            if (isClear(x, y))
                any = true;
            else
                used[pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.Width()) + static_cast<std::size_t>(x)]] = true;
        }
    gif::TGIFColorMap* table = frame.EffectiveColorMap();
    if (!any || table == nullptr)
        return false;
    int spare = -1;
    // Takes the lowest unused entry. If all are used and the table has room, a white entry is
    // appended; a full, fully used table returns false.
    for (int i = 0; i < table->ColorCount() && spare < 0; ++i)
        if (!used[static_cast<std::size_t>(i)])
            spare = i;
    if (spare < 0 && table->ColorCount() < 256)
        spare = table->AddColor(0xFFFFFF);
    if (spare < 0)
        return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (isClear(x, y))
                pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.Width()) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(spare);
    gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
    if (record == nullptr) {
        // A missing record is made with delay 0, and the disposal below is set either way.
        ChangeFrameDelay(frame, 0);
        record = FindControlRecord(frame);
    }
    record->SetTransparentIndex(spare);
    record->SetHasTransparency(true);
    record->SetDisposalMode(gif::dispBackground);
    frame.ReleaseBitmap();
    frame.ReleaseMask();
    document.FreeDocumentBitmap();
    return true;
}

int AddBitmapFrame(TGIFImage& document, TBitmap& bitmap, int position, int quality)
{
    const TPaletteSettings settings = ReadPaletteSettings();
    // Pictures that are not passed to a policy merge tables only when the stored setting is 0.
    bool merge = settings.PaletteType == 0;
    std::unique_ptr<TBitmap> framePicture;
    if (IsDeepPicture(bitmap)) {
        platform::TCursorGuard busy;
        // The policy decides how a picture of many colours becomes a frame; a stored value the
        // palette settings do not know gives a table of the frame's own, the default.
        const int policy = settings.PaletteType >= 0 && settings.PaletteType <= 2 ? settings.PaletteType : 2;
        // Policy 0 fits a shared table, 1 maps to the web cube, and 2 gives the frame its own
        // table.
        merge = ApplyPalettePolicy(document, policy, 1, 256);
        if (policy == 1) {
            const platform::HPALETTE cube = gif::WebCubePalette();
            std::vector<platform::TPaletteEntry> entries = platform::PaletteEntries(cube);
            platform::DeletePalette(cube);
            framePicture = gif::MapBitmapToPalette(bitmap, std::move(entries), gif::ditherFloydSteinberg);
        } else if (policy == 0) {
            framePicture = SharedTablePicture(document, bitmap);
        } else {
            framePicture = OwnTablePicture(document, bitmap, position, quality);
        }
    }
    auto* frame = new TGIFSubImage(&document);
    int index = 0;
    try {
        // The frame is deleted if assigning or inserting throws; once it is in the list, the list
        // owns it.
        frame->Assign(framePicture ? framePicture.get() : &bitmap);
        gif::TGIFImageList& frames = *document.Frames();
        const int before = frames.ItemCount();
        if (position < before - 1) {
            frames.InsertAt(position, frame);
            index = position;
        } else {
            index = frames.Append(frame);
        }
    } catch (...) {
        delete frame;
        throw;
    }
    // The cached picture of the whole document no longer shows it.
    document.FreeDocumentBitmap();
    // New frames play forever with a 100-hundredth delay, but PrepareNewFrame only applies these
    // when the document has no loop record yet.
    PrepareNewFrame(*frame, 0, 100);
    if (merge && document.Frames()->ItemCount() > 1)
        MergeColorMaps(document);
    return index;
}

bool ApplyPalettePolicy(TGIFImage& document, int policy, int dither, int colours)
{
    const auto setDepthFor = [&document](int count) {
        // Only these exact counts set a depth: 64 colours gives 6 bits, while a count such as 100
        // leaves the depth as it was.
        static constexpr struct {
            int Colours;
            int Depth;
        } depths[] = {{8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 7}, {256, 8}};
        for (const auto& entry : depths)
            if (entry.Colours == count)
                document.SetReductionDepth(entry.Depth);
    };
    bool merge = false;
    switch (policy) {
    case 0:
        document.ReductionMethod = gif::redOctree;
        setDepthFor(colours);
        merge = true;
        break;
    case 1:
        document.ReductionMethod = gif::redWebCube216;
        document.SetReductionDepth(8);
        merge = true;
        break;
    case 2:
        document.ReductionMethod = gif::redOctree;
        setDepthFor(colours);
        break;
    default:
        break;
    }
    // Dither values other than 0 and 1 leave the document's dithering unchanged.
    if (dither == 0)
        document.DitherKind = gif::ditherNone;
    else if (dither == 1)
        document.DitherKind = gif::ditherFloydSteinberg;
    // True for policies 0 and 1, whose frames share colours and are merged after adding.
    return merge;
}

void PrepareNewFrame(TGIFSubImage& frame, int playCount, int delay)
{
    TGIFImage& document = *frame.Document();
    // Setup runs only once per document. Once a loop record exists, later frames keep the delay
    // and tables they have.
    if (HasLoopRecord(document))
        return;
    AddLoopRecord(document, 0, playCount);
    // Goes through SetFrameDelay, so a new control record starts with background disposal.
    SetFrameDelay(frame, static_cast<std::uint16_t>(delay));
    if (frame.LocalMap()->ColorCount() > 0)
        frame.LocalMap()->SortColors();
    gif::TGIFGlobalColorMap& global = *document.GlobalColorMap();
    // An empty global table is taken from the frame's own table, or from the web cube when the
    // frame has none.
    if (global.ColorCount() == 0) {
        if (frame.LocalMap()->ColorCount() > 0) {
            global.Assign(frame.LocalMap());
        } else {
            const platform::HPALETTE cube = gif::WebCubePalette();
            global.ImportPaletteHandle(cube);
            platform::DeletePalette(cube);
        }
    }
}

void MergeColorMaps(TGIFImage& document)
{
    // Sorts every colour table before they are unified into one.
    gif::OptimizeDocument(document, gif::stepSortColorMaps, gif::redKeepAll, 8, gif::ditherNone);
    gif::UnifyColorMaps(document);
}

TGIFGraphicControlExtension* FindControlRecord(TGIFSubImage& frame)
{
    const gif::TGIFExtensionList& list = *frame.ExtensionItems();
    TGIFGraphicControlExtension* first = nullptr;
    for (int i = 0; i < list.ItemCount(); ++i)
        if (auto* record = dynamic_cast<TGIFGraphicControlExtension*>(list.Extension(i))) {
            // Prefers the record the frame uses. Otherwise it returns the first one in the list,
            // or null if there is none.
            if (record == frame.ControlExt())
                return record;
            if (first == nullptr)
                first = record;
        }
    return first;
}

namespace {

TGIFGraphicControlExtension& ControlRecordOf(TGIFSubImage& frame, bool clearsToBackground)
{
    if (TGIFGraphicControlExtension* record = FindControlRecord(frame))
        return *record;
    auto* record = new TGIFGraphicControlExtension(&frame);
    // Only a newly made record takes this disposal; an existing one keeps its own.
    if (clearsToBackground)
        record->SetDisposalMode(gif::dispBackground);
    try {
        frame.ExtensionItems()->Append(record);
    } catch (...) {
        delete record;
        throw;
    }
    return *record;
}

} // namespace

void SetFrameDelay(TGIFSubImage& frame, std::uint16_t delay)
{
    ControlRecordOf(frame, true).SetDelayCentis(delay);
}

void ChangeFrameDelay(TGIFSubImage& frame, std::uint16_t delay)
{
    ControlRecordOf(frame, false).SetDelayCentis(delay);
}

bool AllFramesTransparent(const TGIFImage& document)
{
    const int count = document.Frames()->ItemCount();
    if (count == 0)
        return false;
    for (int i = 0; i < count; ++i) {
        // Returns true only when every frame has a record with transparency; an empty document
        // returns false.
        const TGIFGraphicControlExtension* record = document.Frame(i)->ControlExt();
        if (record == nullptr || !record->HasTransparency())
            return false;
    }
    return true;
}

bool SetImageTransparency(TGIFImage& document, bool on)
{
    bool changed = false;
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        try {
            TGIFSubImage& frame = *document.Frame(i);
            // A frame without a record is given one with delay 100 and background disposal.
            if (FindControlRecord(frame) == nullptr)
                SetFrameDelay(frame, 100);
            gif::TGIFGraphicControlExtension* record = FindControlRecord(frame);
            record->SetHasTransparency(on);
            record->SetDisposalMode(gif::dispBackground);
            // True when at least one frame was changed, even if others failed.
            changed = true;
        } catch (const std::exception&) {
            // One frame that cannot be changed leaves the others to be.
        }
    }
    document.SetTransparent(on);
    return changed;
}

void SetFrameDisposal(TGIFSubImage& frame, gif::TDisposalKind disposal)
{
    ControlRecordOf(frame, false).SetDisposalMode(disposal);
}

void AddComment(TGIFSubImage& frame, const std::string& text)
{
    auto* comment = new gif::TGIFCommentExtension(&frame);
    // Lines end at CR, LF or CR LF; a break at the very end starts no further line.
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // "a\r\nb\n" gives lines "a" and "b", and "a\n\nb" keeps the empty middle line.
            comment->Lines().push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Empty text still appends a comment, with no lines in it.
    if (!line.empty())
        comment->Lines().push_back(line);
    try {
        frame.ExtensionItems()->Append(comment);
    } catch (...) {
        delete comment;
        throw;
    }
}

bool HasLoopRecord(const TGIFImage& document)
{
    if (document.Frames()->ItemCount() == 0)
        return false;
    return FindLoopRecord(*document.Frame(0)) >= 0;
}

void AddLoopRecord(TGIFImage& document, int frameIndex, int playCount)
{
    // A play count of 1 needs no record. Out-of-range counts are ignored. Count 0 (forever) is
    // stored as 0 and count 3 as 2.
    if (playCount == 1 || playCount < 0 || playCount > MaxPlayCount)
        return;
    try {
        TGIFSubImage& frame = *document.Frame(frameIndex);
        InsertLoopRecord(frame, static_cast<std::uint16_t>(playCount >= 2 ? playCount - 1 : 0));
    } catch (const std::exception&) {
        // A loop record that cannot be made is left out.
    }
}

int GetPlayCount(const TGIFImage& document)
{
    if (document.Frames()->ItemCount() == 0)
        return 1;
    const gif::TGIFExtensionList& list = *document.Frame(0)->ExtensionItems();
    // Scans from the end, so the last loop record on the first frame decides. No record means 1
    // play; a stored 0 means 0 (forever), and a stored 2 means 3.
    for (int i = list.ItemCount() - 1; i >= 0; --i)
        if (const auto* record = dynamic_cast<const TGIFAppExtNSLoop*>(list.Extension(i)))
            return record->LoopCount == 0 ? 0 : record->LoopCount + 1;
    return 1;
}

void SetPlayCount(TGIFImage& document, int playCount)
{
    if (document.Frames()->ItemCount() == 0 || playCount < 0 || playCount > MaxPlayCount)
        return;
    gif::TGIFExtensionList& list = *document.Frame(0)->ExtensionItems();
    const auto stored = static_cast<std::uint16_t>(playCount == 0 ? 0 : playCount - 1);
    bool found = false;
    // Every loop record on the first frame is updated, or deleted for one play. Walking backwards
    // keeps the indexes valid across deletions.
    for (int i = list.ItemCount() - 1; i >= 0; --i)
        if (auto* record = dynamic_cast<TGIFAppExtNSLoop*>(list.Extension(i))) {
            found = true;
            // One play needs no record; a browser meeting any loop record would repeat.
            if (playCount == 1)
                list.DeleteAt(i);
            else
                record->LoopCount = stored;
        }
    if (!found)
        AddLoopRecord(document, 0, playCount);
}

void MoveFrame(int from, int to, TGIFImage* document)
{
    if (from == -1 || document == nullptr)
        return;
    gif::TGIFImageList& frames = *document->Frames();
    int loopCount = -1;
    // Only moves that involve slot 0 can change which frame is first. Only the loop count is
    // carried over, and the record goes first among the new first frame's extensions.
    if ((from == 0 || to == 0) && frames.ItemCount() > 0) {
        gif::TGIFExtensionList& list = *frames.Frame(0)->ExtensionItems();
        const int loop = FindLoopRecord(*frames.Frame(0));
        if (loop >= 0) {
            loopCount = static_cast<TGIFAppExtNSLoop*>(list.Extension(loop))->LoopCount;
            list.DeleteAt(loop);
        }
    }
    try {
        frames.MoveItem(from, to);
    } catch (const std::exception&) {
        // The list stays as it was; the loop record still goes back on the first frame.
    }
    if (loopCount >= 0)
        InsertLoopRecord(*frames.Frame(0), static_cast<std::uint16_t>(loopCount));
    document->FreeDocumentBitmap();
}

platform::TColor AnimationTransparentColor(const TGIFImage& document)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        TGIFGraphicControlExtension* record = frame.ControlExt();
        if (record != nullptr && record->HasTransparency())
            return TransparentColorOf(*record);
    }
    return gif::NoColor;
}

platform::TColor TransparentColorOf(const TGIFGraphicControlExtension& record)
{
    try {
        return record.TransparentRGB();
    } catch (const std::exception&) {
        return gif::NoColor; // no colour table to take it from
    }
}

void NormalizeDocument(TGIFImage& document, bool fillBackground, platform::TColor transparentColor)
{
    const int count = document.Frames()->ItemCount();
    if (count == 0)
        return;
    platform::TCursorGuard busy;
    gif::TGIFGlobalColorMap& global = *document.GlobalColorMap();
    if (global.ColorCount() == 0) {
        const platform::HPALETTE cube = gif::WebCubePalette();
        global.ImportPaletteHandle(cube);
        platform::DeletePalette(cube);
    }
    bool strayLoop = false;
    for (int i = 0; i < count; ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        if (i == 0 && fillBackground && document.HasTransparentFrame() &&
            (frame.Height() < document.Height() || frame.Width() < document.Width())) {
            const platform::TColor colour =
                transparentColor != gif::NoColor ? transparentColor : AnimationTransparentColor(document);
            if (colour != gif::NoColor)
                document.ScreenHeader()->SetBackgroundRGB(colour);
        }
        gif::TGIFExtensionList& list = *frame.ExtensionItems();
        TGIFGraphicControlExtension* kept = nullptr;
        for (int j = list.ItemCount() - 1; j >= 0; --j) {
            // Walking backwards keeps indexes valid across deletions and keeps the last control
            // record in each list.
            gif::TGIFExtension* extension = list.Extension(j);
            // Loop records on later frames are deleted; if the first frame then has none, one
            // playing forever is added at the end.
            if (i > 0 && dynamic_cast<TGIFAppExtNSLoop*>(extension) != nullptr) {
                list.DeleteAt(j);
                strayLoop = true;
                continue;
            }
            auto* record = dynamic_cast<TGIFGraphicControlExtension*>(extension);
            if (record == nullptr)
                continue;
            // Without a background fill, a later full-size frame with transparency is set to clear
            // to the background.
            if (!fillBackground && i > 0 && record->HasTransparency() && frame.Width() == document.Width() &&
                frame.Height() == document.Height())
                record->SetDisposalMode(gif::dispBackground);
            if (kept == nullptr)
                kept = record;
            else
                list.DeleteAt(j);
        }
        // Removing a record the frame used leaves it without one; the kept record decides.
        if (kept != nullptr) {
            frame.SetControlExt(kept);
            frame.SetIsTransparent(kept->HasTransparency());
        }
    }
    if (strayLoop && !HasLoopRecord(document))
        AddLoopRecord(document, 0, 0);
}

bool SaveGifFile(TGIFImage& document, const std::string& fileName)
{
    bool saved = false;
    // Only a name that already exists as a file is written; any other name ends in the warning
    // below.
    if (FileExists(fileName)) {
        // Normalizes with the background fill before writing, so the saved file differs from the
        // document as edited.
        NormalizeDocument(document, true);
        try {
            platform::WriteFileSafely(fileName, [&document](platform::TStream& stream) { document.SaveToStream(stream); });
            saved = true;
        } catch (const std::exception&) {
            saved = false;
        }
    }
    if (!saved)
        Warn("Error saving file! Unable to save " + fileName + " to disk.");
    return saved;
}

void ResolveFrameSize(TGIFImage& document, TBitmap& bitmap, bool trim)
{
    if (document.Frames()->ItemCount() == 0)
        return;
    platform::TCursorGuard busy;
    if (trim) {
        // Trimming cuts the bitmap to at most the document's size. Otherwise the frames are cut
        // and the document is resized to the bitmap.
        CropBitmap(bitmap, std::min(bitmap.Width(), document.Width()), std::min(bitmap.Height(), document.Height()));
        return;
    }
    CropFramesTo(document, bitmap.Width(), bitmap.Height());
    document.SetWidth(bitmap.Width());
    document.SetHeight(bitmap.Height());
}

void CropFramesTo(TGIFImage& document, int width, int height)
{
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        TGIFSubImage& frame = *document.Frame(i);
        int newWidth = frame.Width();
        int newHeight = frame.Height();
        // Only frames that reach past the new size shrink. For a frame at left 30 and 50 wide, a
        // width of 60 gives 30.
        if (width < frame.Left() + frame.Width())
            newWidth = width - frame.Left();
        if (height < frame.Top() + frame.Height())
            newHeight = height - frame.Top();
        if (newWidth == frame.Width() && newHeight == frame.Height())
            continue;
        // A frame starting at or past the new edge keeps nothing and is emptied. On the first
        // frame its loop count is kept.
        if (newWidth <= 0 || newHeight <= 0)
            EmptyFrame(frame, i == 0);
        else
            CutFrame(frame, newWidth, newHeight);
    }
    document.FreeDocumentBitmap();
}

void CropBitmap(TBitmap& bitmap, int width, int height)
{
    bitmap.SetSize(width, height);
}

std::uint32_t EncodedSize(TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    // The whole document is encoded in memory, so this costs a full save. The size is cut to 32
    // bits.
    return static_cast<std::uint32_t>(stream.Size());
}

void SuspendRedraw(IScrollBox* scrollBox, bool suspend)
{
    if (scrollBox == nullptr)
        return;
    if (suspend) {
        scrollBox->SetRedraw(false);
        return;
    }
    // Resuming repaints everything, showing the changes made while painting was suspended.
    scrollBox->SetRedraw(true);
    scrollBox->RedrawAll();
}

void CenterInScrollBox(IScrollBox& scrollBox, IPlacedControl& image)
{
    scrollBox.SetHorzScrollPosition(0);
    scrollBox.SetVertScrollPosition(0);
    const platform::TRect bounds = image.Bounds();
    const int width = bounds.Width();
    const int height = bounds.Height();
    const int clientWidth = scrollBox.ClientWidth();
    const int clientHeight = scrollBox.ClientHeight();
    // A fitting image is centred: a client 400 wide with an image 100 wide gives left 150. A wider
    // image starts at the scroll margin.
    const int left = clientWidth < width ? scrollBox.HorzScrollMargin() : (clientWidth - width) / 2;
    const int top = clientHeight < height ? scrollBox.VertScrollMargin() : (clientHeight - height) / 2;
    image.SetBounds({left, top, left + width, top + height});
}

} // namespace app

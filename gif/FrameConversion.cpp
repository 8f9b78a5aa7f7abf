// Frames to bitmaps and back: rendering, import of pictures, drawing, trimming and merging.
#include "gif/ColorReduction.h"
#include "gif/DIB.h"
#include "gif/Dither.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/PlaybackRules.h"
#include "gif/SubImage.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/Streams.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>

namespace gif {

using platform::TBitmap;
using platform::TPixelFormat;
using platform::TProgressStage;
using platform::TRect;

namespace {

// Pictures larger than this start as 1-bit bitmaps, so that no full-colour surface of their
// size is held before their final contents arrive.
constexpr std::int64_t LargeBitmapPixels = 500000;

// Scales a row to a percentage of the height for progress reports. For example, row 64 of 256
// gives 25. Callers pass a positive height, since they only call it from inside a loop over rows.
std::uint8_t RowPercent(int row, int height)
{
    return static_cast<std::uint8_t>(platform::MulDiv(row, 100, height));
}

// The colours of a table's entries, black past its end.
std::array<TGIFColor, 256> ColorsOf(const TGIFColorMap& map)
{
    // Zero-initialised, so every entry past the table's count reads as black. Indexing with any
    // pixel byte from 0 to 255 therefore stays in range and gives a defined colour.
    std::array<TGIFColor, 256> colors{};
    std::copy(map.Triples(), map.Triples() + map.ColorCount(), colors.begin());
    return colors;
}

// A 1-bit bitmap from rows of mask bits, most significant bit first.
std::unique_ptr<TBitmap> MaskBitmap(const std::vector<std::uint8_t>& bits, int rowBytes, int width, int height)
{
    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    // Copies at most the bitmap's stride for each row, so a source row padded wider than the
    // scanline does not write past it.
    for (int y = 0; y < height; ++y)
        std::memcpy(mask->ScanLine(y), bits.data() + static_cast<std::size_t>(y) * rowBytes,
                    static_cast<std::size_t>(std::min(rowBytes, mask->Stride())));
    return mask;
}

} // namespace

void TGIFSubImage::Progress(TProgressStage stage, std::uint8_t percent, bool redrawNow, const char* message)
{
    // A frame outside a document has no one to report to, so its progress is dropped; the empty
    // rectangle marks no particular region.
    if (Document() != nullptr)
        Document()->Progress(this, stage, percent, redrawNow, TRect{}, message);
}

// --- rendering

void TGIFSubImage::RenderRows(TBitmap& bitmap, bool dither)
{
    const int width = Width();
    const int height = Height();
    // Every rendering writes 8-bit indices through the frame's palette, whatever format the bitmap
    // had on entry.
    TDIBWriter writer(bitmap, FramePaletteQuery(), height, width, TPixelFormat::pf8bit);

    // A mask is built only when one is pending, the frame is transparent and a control extension
    // supplies the index. Without all three, rendering never touches FFrameMask.
    const bool buildMask = FMaskPending && FIsTransparent && FControlExt != nullptr;
    // A rendering given up half-way has built no mask; the next one must.
    struct PendingOnFailure {
        bool& pending;
        bool value;
        // Recording the count of exceptions in flight at construction lets the destructor tell
        // unwinding from a normal return, even when rendering itself runs during another unwind.
        int exceptions = std::uncaught_exceptions();
        ~PendingOnFailure()
        {
            // Only on unwinding is the flag set back to its entry value; a finished rendering
            // leaves it cleared.
            if (std::uncaught_exceptions() > exceptions)
                pending = value;
        }
    } restoreOnFailure{FMaskPending, FMaskPending};
    // Cleared before the rows are written. A successful rendering with no transparent pixel
    // therefore settles the mask as absent rather than pending.
    FMaskPending = false;
    // The value -1 keeps the comparisons with pixel bytes from ever matching when no mask is
    // built.
    const int t = buildMask ? FControlExt->TransparentIndex() : -1;
    // Mask rows are padded to whole 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4
    // bytes, and a width of 1 gives 2.
    const int maskRowBytes = (width + 15) / 16 * 2;
    std::vector<std::uint8_t> maskBits;
    if (buildMask)
        maskBits.assign(static_cast<std::size_t>(maskRowBytes) * static_cast<std::size_t>(height), 0);
    bool anyTransparent = false;
    // The pixel store holds one index byte per pixel, in rows of exactly Width bytes with no
    // padding, as the offsets below assume.
    const std::uint8_t* pixels = FPixels.get();

    std::unique_ptr<TColorLookup> lookup;
    std::unique_ptr<TDitherEngine> engine;
    std::array<TGIFColor, 256> colors{};
    std::uint8_t filler = 0;
    // Dithering maps each frame colour through Floyd–Steinberg onto the lookup's palette, instead
    // of copying the frame's own indices.
    if (dither) {
        lookup = std::make_unique<TNetscapeColorLookup>();
        engine = CreateDitherEngine(ditherFloydSteinberg, width, *lookup);
        colors = ColorsOf(*EffectiveColorMap());
        if (buildMask) {
            const TGIFColor c = colors[static_cast<std::size_t>(t)];
            // The filler is worked from the transparent colour's channels. White (255, 255, 255)
            // gives 180 + 30 + 5 + 1 = 216, and black gives 1.
            filler = static_cast<std::uint8_t>(
                (platform::MulDiv(36, c.Red, 51) + platform::MulDiv(6, c.Green, 51) + c.Blue / 51 + 1) % 256);
        }
    }

    for (int y = 0; y < height; ++y) {
        // Progress is reported every 32 rows, so a tall frame does not flood the handler.
        if (y % 32 == 0)
            Progress(TProgressStage::psRunning, RowPercent(y, height), false, "Rendering...");
        std::uint8_t* out = writer.RowAt(y);
        const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * width;
        std::uint8_t* maskRow = buildMask ? maskBits.data() + static_cast<std::size_t>(y) * maskRowBytes : nullptr;
        if (!dither) {
            std::memcpy(out, in, static_cast<std::size_t>(width));
            if (buildMask)
                for (int x = 0; x < width; ++x)
                    if (in[x] == t) {
                        // Mask bits go most significant bit first: x = 10 sets byte 1, bit 0x80 >>
                        // 2 = 0x20.
                        maskRow[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                        anyTransparent = true;
                    }
            continue;
        }
        // Transparent pixels are skipped by the engine. Prefilling the row with the filler gives
        // them a defined index under the mask.
        if (buildMask)
            std::memset(out, filler, static_cast<std::size_t>(width));
        // The engine decides the column order. Each column is either mapped or skipped with
        // AdvanceColumn, so its position moves on either way.
        while (engine->InRow()) {
            const int x = engine->ScanColumn();
            const std::uint8_t i = in[x];
            if (buildMask && i == t) {
                maskRow[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                anyTransparent = true;
                engine->AdvanceColumn();
            } else {
                out[x] = engine->MapPixel(colors[i].Red, colors[i].Green, colors[i].Blue);
            }
        }
        // Closes the row in the engine before the next row begins.
        engine->EndRow();
    }
    // When no pixel matched the transparent index, no mask bitmap is made.
    if (buildMask && anyTransparent)
        FFrameMask = MaskBitmap(maskBits, maskRowBytes, width, height);
    // The engine was created over the lookup, so it is released first, and both go before the
    // writer hands the bitmap back.
    engine.reset();
    lookup.reset();
    writer.Release();
}

std::unique_ptr<TBitmap> TGIFSubImage::Render(bool dither)
{
    auto bitmap = std::make_unique<TBitmap>();
    // For example, a 1000 x 600 frame has 600000 pixels, over the limit, so it starts at 1 bit
    // until RenderRows fills it.
    if (static_cast<std::int64_t>(Width()) * Height() > LargeBitmapPixels)
        bitmap->SetPixelFormat(TPixelFormat::pf1bit);
    RenderRows(*bitmap, dither);
    return bitmap;
}

TBitmap* TGIFSubImage::FrameBitmap()
{
    // A cached bitmap is returned as is; an empty frame has nothing to render and yields null.
    if (FFrameBitmap != nullptr || IsEmpty())
        return FFrameBitmap.get();
    // The palette flag is read when each report is made, because rendering itself can change it.
    const auto paletteModified = [this] { return Document() != nullptr && Document()->PaletteModified(); };
    try {
        Progress(TProgressStage::psStarting, 0, false, "Rendering...");
        try {
            // Dithering follows the document's setting; a frame without a document renders its
            // indices undithered.
            FFrameBitmap = Render(Document() != nullptr && Document()->DoDither());
        } catch (...) {
            // A failed rendering still closes the progress it opened, at 0 %, before the exception
            // goes on.
            Progress(TProgressStage::psEnding, 0, paletteModified(), "Rendering...");
            throw;
        }
        Progress(TProgressStage::psEnding, 100, paletteModified(), "Rendering...");
    } catch (const platform::EAbort&) {
        // A progress handler gave up on the rendering: the frame shows nothing, silently.
        FFrameBitmap.reset();
        return nullptr;
    }
    // The document hears of the change only after a rendering that modified the palette has
    // finished.
    if (paletteModified())
        Document()->Changed(this);
    return FFrameBitmap.get();
}

void TGIFSubImage::SetFrameBitmap(TBitmap* bitmap)
{
    // A bitmap this frame already holds must not be released before it is read, so it takes the
    // copying path in Assign.
    if (OwnsBitmap(bitmap)) {
        Assign(bitmap); // from a copy: releasing the bitmap would free what is to be read
        return;
    }
    // Any other bitmap replaces the frame's picture. Null only drops the cached rendering and
    // leaves the pixels as they are.
    ReleaseBitmap();
    if (bitmap != nullptr)
        Assign(bitmap);
}

void TGIFSubImage::SetHasBitmap(bool value)
{
    // True renders the bitmap now; false drops the cache. Neither changes the pixels.
    if (value)
        FrameBitmap();
    else
        ReleaseBitmap();
}

void TGIFSubImage::ReleaseBitmap()
{
    FFrameBitmap.reset();
}

void TGIFSubImage::ReleaseMask()
{
    FFrameMask.reset();
    // Marks the mask for rebuilding by the next rendering; RenderRows is the only place that
    // builds it.
    FMaskPending = true;
}

bool TGIFSubImage::HasMaskNow()
{
    // A pending mask is only built while rendering, so the cached bitmap is dropped and rendered
    // anew. A transparent frame whose pixels never use the transparent index still ends with no
    // mask.
    if (FMaskPending && FIsTransparent) {
        ReleaseBitmap();
        FrameBitmap();
    }
    return FFrameMask != nullptr;
}

void TGIFSubImage::AssignTo(platform::TPersistent* dest) const
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        // Rendering fills a cache, hence the const_cast; a null result (empty frame or aborted
        // rendering) leaves the destination at 0 x 0.
        TBitmap* rendered = const_cast<TGIFSubImage*>(this)->FrameBitmap();
        if (rendered != nullptr)
            bitmap->Assign(rendered);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    // Destinations other than bitmaps go to the base class.
    TGIFItem::AssignTo(dest);
}

// --- import

void TGIFSubImage::Assign(const platform::TPersistent* source)
{
    // Assigning a frame to itself would clear it before reading it.
    if (source == this)
        return;
    if (source == nullptr) {
        ClearFrame();
        return;
    }
    // The source types are tried in this order and the first match decides. Anything unrecognised
    // goes to the base class.
    if (const auto* frame = dynamic_cast<const TGIFSubImage*>(source)) {
        ImportFrame(*frame);
        return;
    }
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
        if (OwnsBitmap(bitmap)) {
            // Importing starts by freeing the frame's bitmaps, this one among them.
            TBitmap copy;
            copy.Assign(bitmap);
            ImportBitmap(copy);
            return;
        }
        // The import may switch the bitmap's format in place, as the caller's bitmap is.
        ImportBitmap(*const_cast<TBitmap*>(bitmap));
        return;
    }
    if (const auto* graphic = dynamic_cast<const platform::TGraphic*>(source)) {
        ImportGraphic(*const_cast<platform::TGraphic*>(graphic));
        return;
    }
    if (const auto* picture = dynamic_cast<const platform::TPicture*>(source)) {
        // A picture holding no graphic leaves the frame cleared.
        if (picture->Graphic() != nullptr)
            ImportGraphic(*picture->Graphic());
        else
            ClearFrame();
        return;
    }
    TGIFItem::Assign(source);
}

void TGIFSubImage::TakeFrame(TGIFSubImage& source)
{
    if (&source == this)
        return;
    // Without pixels to move, the ordinary copy costs nothing extra.
    if (source.IsEmpty() || source.FPixels == nullptr) {
        ImportFrame(source);
        return;
    }
    // The source's accounting goes as its pixels do; the copy of everything but the pixels is
    // ImportFrame's, without the one pass over them.
    platform::TPixelMemory pixels = std::move(source.FPixels);
    // The source is left with no pixels and a byte count of 0, and its document is credited with
    // the bytes it gave up.
    source.FPixels = nullptr;
    const std::int64_t taken = source.FPixelBytes;
    if (source.Document() != nullptr)
        source.Document()->AccountPixels(-taken);
    source.FPixelBytes = 0;
    // Clearing first drops whatever this frame held before the source's extensions and pixels
    // arrive.
    ClearFrame();
    platform::TMemoryStream extensions;
    // The extensions go through a stream, so this frame gets items of its own, loaded with itself
    // as owner.
    source.ExtensionItems()->SaveToStream(extensions);
    extensions.SetPosition(0);
    FExtensionItems->LoadFromStream(extensions, this);
    FDescriptor.Left = source.FDescriptor.Left;
    FDescriptor.Top = source.FDescriptor.Top;
    FDescriptor.Width = source.FDescriptor.Width;
    FDescriptor.Height = source.FDescriptor.Height;
    FDescriptor.Packed = source.FDescriptor.Packed;
    FIsTransparent = source.FIsTransparent;
    // The cached bitmap does not travel with the pixels: this frame renders its own on demand.
    AdoptPixels(std::move(pixels));
    FLocalMap->Assign(source.FLocalMap);
}

void TGIFSubImage::ImportFrame(const TGIFSubImage& source)
{
    // The frame is emptied first, so a source with no image leaves only its extensions here.
    ClearFrame();
    // Extensions travel even with a frame that has no image: a trailing comment is one.
    platform::TMemoryStream extensions;
    source.ExtensionItems()->SaveToStream(extensions);
    extensions.SetPosition(0);
    FExtensionItems->LoadFromStream(extensions, this);
    if (source.IsEmpty())
        return;
    const TImageDescriptor descriptor = source.FDescriptor;
    FDescriptor.Left = descriptor.Left;
    FDescriptor.Top = descriptor.Top;
    FDescriptor.Width = descriptor.Width;
    FDescriptor.Height = descriptor.Height;
    FDescriptor.Packed = descriptor.Packed;
    FIsTransparent = source.FIsTransparent;
    // The buffer is sized from the descriptor just copied, so FPixelBytes matches the source's
    // count for the memcpy.
    AllocPixels();
    std::memcpy(FPixels.get(), source.FPixels.get(), static_cast<std::size_t>(FPixelBytes));
    FLocalMap->Assign(source.FLocalMap);
    // A cached rendering is copied too, sparing this frame a new rendering.
    if (source.FFrameBitmap != nullptr) {
        FFrameBitmap = std::make_unique<TBitmap>();
        FFrameBitmap->Assign(source.FFrameBitmap.get());
    }
}

void TGIFSubImage::ImportBitmap(TBitmap& bitmap)
{
    ClearFrame();
    // An empty bitmap leaves the frame cleared, with no pixels allocated.
    if (bitmap.Empty())
        return;
    // The file keeps a frame's size in 16 bits: a larger picture would wrap to another size.
    if (bitmap.Width() > 0xFFFF || bitmap.Height() > 0xFFFF)
        throw GIFException("A picture of " + std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height()) +
                           " pixels is larger than a GIF frame can be (65535 pixels a side)",
                           platform::TErrorKind::ekRefusedBound);
    SetWidth(bitmap.Width());
    SetHeight(bitmap.Height());
    // Indexed pictures keep their own indices and palette. Any other format is first reduced with
    // the document's method, dithering and depth, or the defaults when there is no document.
    const bool indexed = bitmap.PixelFormat() == TPixelFormat::pf1bit || bitmap.PixelFormat() == TPixelFormat::pf4bit ||
                         bitmap.PixelFormat() == TPixelFormat::pf8bit;
    if (indexed) {
        FFrameBitmap = std::make_unique<TBitmap>();
        FFrameBitmap->Assign(&bitmap);
    } else {
        TGIFImage* document = Document();
        FFrameBitmap = ReduceBitmap(bitmap, document != nullptr ? document->ReductionMethod : DefaultReductionMethod,
                                    document != nullptr ? document->DitherKind : DefaultDitherKind, nullptr,
                                    document != nullptr ? document->ReductionDepth() : DefaultReductionDepth);
    }
    // Allocated after SetWidth and SetHeight, so the buffer matches the new size.
    AllocPixels();
    Progress(TProgressStage::psStarting, 0, false, "Converting...");
    try {
        TBitmap& source = *FFrameBitmap;
        const TPixelFormat own = source.PixelFormat();
        // Indexed bitmaps are read in their own format; every other format is read as 24-bit
        // colour.
        const TPixelFormat format =
            own == TPixelFormat::pf1bit || own == TPixelFormat::pf4bit || own == TPixelFormat::pf8bit ? own
                                                                                                      : TPixelFormat::pf24bit;
        TDIBReader reader(source, format);
        const int width = Width();
        // Not bounded by the bitmap's height: a reduction that found no colours (a fixed palette
        // without one) leaves no picture, and the frame must fail rather than come out blank.
        const int height = Height();
        if (format != TPixelFormat::pf24bit)
            FLocalMap->ImportPaletteHandle(source.Palette());
        struct TRecent {
            TColor Color = 0;
            int Index = -1;
        };
        // Holds the eight colours most recently met with their table indices, so runs of a colour
        // skip the table search. A slot with index -1 has never been used.
        std::array<TRecent, 8> recent{};
        int cursor = 0;
        for (int y = 0; y < height; ++y) {
            if (y % 32 == 0)
                Progress(TProgressStage::psRunning, RowPercent(y, Height()), false, "Converting...");
            const std::uint8_t* in = reader.RowAt(y);
            std::uint8_t* out = FPixels.get() + static_cast<std::size_t>(y) * width;
            // A bitmap narrower than the frame fills only its own columns of each row.
            const int columns = std::min(width, source.Width());
            switch (format) {
            case TPixelFormat::pf8bit: std::memcpy(out, in, static_cast<std::size_t>(columns)); break;
            case TPixelFormat::pf4bit:
                for (int x = 0; x < columns; ++x)
                    out[x] = (x & 1) != 0 ? in[x >> 1] & 0x0F : in[x >> 1] >> 4;
                break;
            case TPixelFormat::pf1bit:
                for (int x = 0; x < columns; ++x)
                    out[x] = (in[x >> 3] >> (7 - (x & 7))) & 1;
                break;
            default:
                for (int x = 0; x < columns; ++x) {
                    // Memory order is blue, green, red: the table is built swapped and put
                    // right at the end.
                    const TColor color = platform::RGBColor(in[3 * x], in[3 * x + 1], in[3 * x + 2]);
                    // The search walks back from the last slot used, since (slot + 7) % 8 is slot
                    // - 1. From cursor 3 it checks 3, 2, 1, 0, 7, 6, 5, 4. Slots fill forward from
                    // slot 1, so reaching an unused slot means no older entry exists.
                    int slot = cursor;
                    int found = -1;
                    for (int n = 0; n < 8; ++n) {
                        if (recent[static_cast<std::size_t>(slot)].Index < 0)
                            break;
                        if (recent[static_cast<std::size_t>(slot)].Color == color) {
                            found = slot;
                            break;
                        }
                        slot = (slot + 7) % 8;
                    }
                    if (found >= 0) {
                        out[x] = static_cast<std::uint8_t>(recent[static_cast<std::size_t>(found)].Index);
                        // A hit becomes the new starting point, so the next pixel of the same
                        // colour is found at once.
                        cursor = found;
                    } else {
                        // AddColorUnique returns the entry already holding the colour, or adds
                        // one. The new pair goes into the next slot, overwriting the oldest once
                        // all eight are used.
                        const int index = FLocalMap->AddColorUnique(color);
                        out[x] = static_cast<std::uint8_t>(index);
                        cursor = (cursor + 1) % 8;
                        recent[static_cast<std::size_t>(cursor)] = {color, index};
                    }
                }
                break;
            }
        }
        if (format == TPixelFormat::pf24bit) {
            // The table was built with red and blue swapped, so both are exchanged in a copy and
            // the copy replaces the table.
            std::vector<TGIFColor> swapped(FLocalMap->Triples(), FLocalMap->Triples() + FLocalMap->ColorCount());
            for (TGIFColor& c : swapped)
                std::swap(c.Red, c.Blue);
            FLocalMap->ImportTriples(swapped.data(), static_cast<int>(swapped.size()));
        }
        if (bitmap.Transparent()) {
            // The mask is taken from the caller's bitmap, which carries the transparency setting,
            // not from the reduced copy.
            const auto mask = bitmap.CreateMask();
            ApplyMask(*mask);
        }
    } catch (...) {
        // The copied picture is not what the frame holds now.
        ReleaseBitmap();
        // A failed import still closes its progress, at 0 %, before the exception goes on.
        Progress(TProgressStage::psEnding, 0, Document() != nullptr && Document()->PaletteModified(), "Converting...");
        throw;
    }
    Progress(TProgressStage::psEnding, 100, Document() != nullptr && Document()->PaletteModified(), "Converting...");
}

namespace {

// A metafile's own transparency: the pixels its drawing leaves alone, found by drawing it on
// white and on black and keeping where the two differ.
std::unique_ptr<TBitmap> MetafileMask(platform::TMetafile& metafile)
{
    const int width = metafile.Width();
    const int height = metafile.Height();
    // Two 24-bit surfaces of the metafile's size are filled with opposite backgrounds, white and
    // black, before the same drawing is made on each.
    TBitmap onWhite(width, height, TPixelFormat::pf24bit);
    TBitmap onBlack(width, height, TPixelFormat::pf24bit);
    onWhite.Canvas().BrushColor = 0xFFFFFF;
    onWhite.Canvas().FillRect({0, 0, width, height});
    onBlack.Canvas().BrushColor = 0;
    onBlack.Canvas().FillRect({0, 0, width, height});
    onWhite.Canvas().Draw(0, 0, metafile);
    onBlack.Canvas().Draw(0, 0, metafile);
    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* w = onWhite.ScanLine(y);
        const std::uint8_t* b = onBlack.ScanLine(y);
        std::uint8_t* m = mask->ScanLine(y);
        // Pixels the drawing covered are equal on both surfaces and XOR to 0. Uncovered ones
        // differ, white against black, and give 0xFF, the non-zero mark ApplyMask takes as
        // transparent.
        for (int i = 0; i < 3 * width; ++i)
            m[i] = static_cast<std::uint8_t>(w[i] ^ b[i]);
    }
    return mask;
}

} // namespace

void TGIFSubImage::ImportGraphic(platform::TGraphic& graphic)
{
    ClearFrame();
    if (graphic.Empty())
        return;
    // Icons and metafiles are drawn first, with assignment as the fallback. Other graphics are
    // assigned first and drawn only if that throws.
    auto* icon = dynamic_cast<platform::TIcon*>(&graphic);
    auto* metafile = dynamic_cast<platform::TMetafile*>(&graphic);
    TBitmap bitmap;
    auto drawInto = [&] {
        bitmap.SetHeight(graphic.Height());
        bitmap.SetWidth(graphic.Width());
        bitmap.SetPixelFormat(TPixelFormat::pf24bit);
        bitmap.Canvas().Draw(0, 0, graphic);
    };
    if (icon != nullptr || metafile != nullptr) {
        try {
            drawInto();
        } catch (const platform::Exception&) {
            bitmap.Assign(&graphic);
        }
    } else {
        try {
            bitmap.Assign(&graphic);
        } catch (const platform::Exception&) {
            drawInto();
        }
    }
    ImportBitmap(bitmap);
    // The icon's own mask, or the metafile's uncovered area, is applied after the colours are
    // imported.
    if (icon != nullptr && icon->Mask() != nullptr) {
        TBitmap mask;
        mask.Assign(icon->Mask());
        ApplyMask(mask);
    } else if (metafile != nullptr) {
        ApplyMask(*MetafileMask(*metafile));
    }
}

void TGIFSubImage::ApplyMask(TBitmap& mask)
{
    FLocalMap->SortColors();
    const int count = FLocalMap->ColorCount();
    // The transparent colour needs a table entry of its own, so a table that is empty or already
    // holds 256 colours gets no mask.
    if (count < 1 || count > 255)
        return;
    // A black entry is added to the table as the transparent index; any non-zero value read from
    // the mask moves a pixel onto it.
    const int t = FLocalMap->AddColor(0);
    TDIBReader reader(mask, TPixelFormat::pf8bit);
    bool changed = false;
    // Only the area the frame and the mask share is tested.
    const int height = std::min(Height(), mask.Height());
    const int width = std::min(Width(), mask.Width());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = reader.RowAt(y);
        std::uint8_t* out = FPixels.get() + static_cast<std::size_t>(y) * Width();
        for (int x = 0; x < width; ++x)
            if (in[x] != 0) {
                out[x] = static_cast<std::uint8_t>(t);
                changed = true;
            }
    }
    // When no pixel turned transparent, the added entry is removed, leaving the table as the sort
    // left it.
    if (!changed) {
        FLocalMap->DeleteColor(t);
        return;
    }
    auto* control = new TGIFGraphicControlExtension(this);
    FExtensionItems->Append(control);
    control->SetHasTransparency(true);
    control->SetTransparentIndex(t);
    // The cached bitmap and mask are dropped, so the next drawing renders them with the new
    // transparency.
    ReleaseBitmap();
    ReleaseMask();
}

// --- drawing

TRect TGIFSubImage::ScaleRect(const TRect& dest) const
{
    const int screenWidth = Document() != nullptr ? Document()->Width() : Width();
    const int screenHeight = Document() != nullptr ? Document()->Height() : Height();
    // Maps the frame's place on the logical screen onto the destination. With a 200-wide screen
    // and a frame at left 50, width 100, a destination 0 to 400 wide gives 100 to 300.
    return {dest.Left + platform::MulDiv(Left(), dest.Width(), screenWidth),
            dest.Top + platform::MulDiv(Top(), dest.Height(), screenHeight),
            dest.Left + platform::MulDiv(Left() + Width(), dest.Width(), screenWidth),
            dest.Top + platform::MulDiv(Top() + Height(), dest.Height(), screenHeight)};
}

void TGIFSubImage::Draw(platform::TCanvas& canvas, const TRect& rect, bool tile, bool transparent)
{
    // Tiling repeats the frame over the whole rectangle, so only an untiled drawing is placed by
    // the frame's position.
    StretchDraw(canvas, tile ? rect : ScaleRect(rect), tile, transparent);
}

void TGIFSubImage::StretchDraw(platform::TCanvas& canvas, const TRect& rect, bool tile, bool transparent)
{
    TBitmap* bitmap = FrameBitmap();
    if (bitmap == nullptr)
        return;
    const bool masked = transparent && FIsTransparent && HasMaskNow();
    bitmap = FrameBitmap(); // HasMaskNow may have rendered it anew
    if (bitmap == nullptr)
        return;
    const TRect source{0, 0, bitmap->Width(), bitmap->Height()};
    auto copy = [&](const TRect& dest) {
        if (masked)
            canvas.CopyMasked(dest, *bitmap, *FFrameMask, source);
        else
            canvas.CopyRect(dest, *bitmap, source);
    };
    if (!tile) {
        copy(rect);
    } else {
        // Tiles repeat at the screen's size, or at the frame's own size when there is no document
        // or the screen size is 0. Each tile is offset by the frame's position.
        const int stepX = Document() != nullptr && Document()->Width() > 0 ? Document()->Width() : Width();
        const int stepY = Document() != nullptr && Document()->Height() > 0 ? Document()->Height() : Height();
        for (int top = rect.Top + Top(); top < rect.Bottom; top += stepY)
            for (int left = rect.Left + Left(); left < rect.Right; left += stepX)
                copy({left, top, left + Width(), top + Height()});
    }
    // The canvas is told of the change only after a masked copy.
    if (masked)
        canvas.Changed();
}

// --- trim and merge

void TGIFSubImage::Trim()
{
    // Only a transparent frame with a control extension has a known index to trim away.
    if (IsEmpty() || !FIsTransparent || FControlExt == nullptr)
        return;
    const std::uint8_t t = static_cast<std::uint8_t>(FControlExt->TransparentIndex());
    const int width = Width();
    const std::uint8_t* p = FPixels.get();
    auto at = [&](int x, int y) { return p[static_cast<std::size_t>(y) * width + x]; };
    int left = 0, right = width - 1, top = 0, bottom = Height() - 1;
    auto columnClear = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (at(x, y) != t)
                return false;
        return true;
    };
    auto rowClear = [&](int y) {
        for (int x = left; x <= right; ++x)
            if (at(x, y) != t)
                return false;
        return true;
    };
    // Columns are trimmed first; rows are then tested only across the columns that remain. When
    // every column is clear, the rows are never tested.
    while (left <= right && columnClear(left))
        ++left;
    while (left <= right && columnClear(right))
        --right;
    if (left <= right) {
        while (top <= bottom && rowClear(top))
            ++top;
        while (top <= bottom && rowClear(bottom))
            --bottom;
    }
    // A frame that is transparent everywhere is cleared completely.
    if (left > right || top > bottom) {
        ClearFrame();
        return;
    }
    // A frame reaching past the last position a descriptor can name keeps its place: its
    // visible part may start beyond it, and the position would wrap to the screen's top.
    if (FDescriptor.Left + left > 0xFFFF || FDescriptor.Top + top > 0xFFFF)
        return;
    const int newWidth = right - left + 1;
    const int newHeight = bottom - top + 1;
    // For example, trimming 2 columns on the left and 3 rows on the top of a frame at (10, 20)
    // copies the rest into a new buffer and moves the frame to (12, 23).
    platform::TPixelMemory kept = platform::AllocatePixelMemory(static_cast<std::size_t>(newWidth) * newHeight, false);
    for (int y = 0; y < newHeight; ++y)
        std::memcpy(kept.get() + static_cast<std::size_t>(y) * newWidth,
                    p + static_cast<std::size_t>(top + y) * width + left, static_cast<std::size_t>(newWidth));
    const std::int64_t newBytes = static_cast<std::int64_t>(newWidth) * newHeight;
    // The document's pixel count changes by the difference, which is negative, as trimming only
    // shrinks.
    if (Document() != nullptr)
        Document()->AccountPixels(newBytes - FPixelBytes);
    FPixels = std::move(kept);
    FPixelBytes = static_cast<int>(newBytes);
    FDescriptor.Left = static_cast<std::uint16_t>(FDescriptor.Left + left);
    FDescriptor.Top = static_cast<std::uint16_t>(FDescriptor.Top + top);
    FDescriptor.Width = static_cast<std::uint16_t>(newWidth);
    FDescriptor.Height = static_cast<std::uint16_t>(newHeight);
    // The cached rendering and mask describe the old size, so both are dropped.
    ReleaseBitmap();
    ReleaseMask();
}

bool TGIFSubImage::CanAddTransparentColor() const
{
    // When the frame has its own table, only that table counts, and it must have room for a 256th
    // entry.
    const int local = FLocalMap->ColorCount();
    if (local > 0)
        return local <= 255;
    const int global = Document() != nullptr ? Document()->GlobalColorMap()->ColorCount() : 0;
    // Without a local table, the global one must exist with at least one colour and still have
    // room.
    return global >= 1 && global <= 255;
}

const TGIFSubImage* TGIFSubImage::TransparencyLender() const
{
    const TGIFImage* document = Document();
    if (document == nullptr)
        return nullptr;
    for (int i = 0; i < document->Frames()->ItemCount(); ++i) {
        // A transparent frame drawing from the global table already has a transparent index there,
        // which another frame can reuse without adding a colour.
        const TGIFSubImage* other = document->Frame(i);
        if (other != this && other->FIsTransparent && other->FLocalMap->ColorCount() == 0 &&
            other->FControlExt != nullptr)
            return other;
    }
    return nullptr;
}

int TGIFSubImage::AllocateTransparentColor(std::optional<const TGIFSubImage*> lender)
{
    // With a local table, a black entry is added to it. Otherwise the lender's index is reused,
    // and only as a last resort is black added to the global table.
    if (FLocalMap->ColorCount() > 0)
        return FLocalMap->AddColor(0);
    // An absent lender means search the document; a lender given as null means none, so a new
    // global entry is made.
    const TGIFSubImage* other = lender ? *lender : TransparencyLender();
    if (other != nullptr)
        return other->FControlExt->TransparentIndex();
    return Document()->GlobalColorMap()->AddColor(0);
}

void TGIFSubImage::Merge(TGIFSubImage* previous)
{
    // Passes no lender, so a merge searches the document for one.
    MergeOver(previous, std::nullopt);
}

void TGIFSubImage::Merge(TGIFSubImage* previous, const TGIFSubImage* lender)
{
    // Passes the lender as given; null forces a new entry rather than a search.
    MergeOver(previous, lender);
}

void TGIFSubImage::MergeOver(TGIFSubImage* previous, std::optional<const TGIFSubImage*> lender)
{
    // Pixels may turn transparent only over a previous frame that playback leaves on screen.
    if (previous == nullptr || IsEmpty() || previous->IsEmpty() || !LeavesFrameInPlace(DisposalAfter(*previous)))
        return;
    const TRect mine = FrameRect();
    const TRect theirs = previous->FrameRect();
    // Both rectangles are in screen coordinates. Only their intersection can hold pixels shown on
    // top of the previous frame.
    const TRect overlap{std::max(mine.Left, theirs.Left), std::max(mine.Top, theirs.Top),
                        std::min(mine.Right, theirs.Right), std::min(mine.Bottom, theirs.Bottom)};
    if (overlap.Left >= overlap.Right || overlap.Top >= overlap.Bottom)
        return;
    const bool wasTransparent = FIsTransparent && FControlExt != nullptr;
    // An existing transparent index is reused. Otherwise the table needs room for one, tested
    // before any pixel is changed.
    int d = wasTransparent ? FControlExt->TransparentIndex() : -1;
    if (!wasTransparent && !CanAddTransparentColor())
        return;
    const bool previousTransparent = previous->FIsTransparent && previous->FControlExt != nullptr;
    const int previousT = previousTransparent ? previous->FControlExt->TransparentIndex() : -1;
    const TGIFColorMap* myMap = DrawingColorMap();
    // Colours are compared by value, so frames with different tables can still match. With the
    // same table, equal indices decide at once.
    const TGIFColorMap* theirMap = previous->DrawingColorMap();
    const auto myColors = ColorsOf(*myMap);
    const auto theirColors = ColorsOf(*theirMap);
    for (int y = overlap.Top; y < overlap.Bottom; ++y) {
        std::uint8_t* row = FPixels.get() + static_cast<std::size_t>(y - Top()) * Width();
        // Each frame's row is found from its own origin. For y = 30, a frame at top 10 reads its
        // row 20.
        const std::uint8_t* prevRow = previous->FPixels.get() + static_cast<std::size_t>(y - previous->Top()) * previous->Width();
        for (int x = overlap.Left; x < overlap.Right; ++x) {
            std::uint8_t& pixel = row[x - Left()];
            const std::uint8_t before = prevRow[x - previous->Left()];
            // Pixels already transparent stay as they are.
            if (d >= 0 && pixel == d)
                continue;
            // Where the previous frame was transparent, what shows there is not its pixel, so no
            // match can be claimed.
            if (previousTransparent && before == previousT)
                continue;
            // A pixel of the colour already on screen changes nothing visible, so it can become
            // transparent.
            const bool same = (myMap == theirMap && pixel == before) || myColors[pixel] == theirColors[before];
            if (!same)
                continue;
            // The transparent colour is allocated only at the first match, so a frame with no
            // match gains no table entry.
            if (d < 0)
                d = AllocateTransparentColor(lender);
            pixel = static_cast<std::uint8_t>(d);
        }
    }
    // The value of d is non-negative here only if a colour was allocated. The frame then becomes
    // transparent, gaining a control extension if it had none.
    if (!wasTransparent && d >= 0) {
        if (FControlExt == nullptr)
            FExtensionItems->Append(new TGIFGraphicControlExtension(this));
        FControlExt->SetHasTransparency(true);
        FControlExt->SetTransparentIndex(d);
    }
    // The cached bitmap and mask no longer match the pixels, so both are dropped.
    ReleaseBitmap();
    ReleaseMask();
}

} // namespace gif

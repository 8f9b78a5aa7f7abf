/*
 * Runs a frame's life from construction to storage: it is built with its own local colour map and
 * extension list, loads as extensions, a 10-byte descriptor, an optional local table and image
 * data (decoded inline or taken from a decode-ahead), and saves in the same order through SaveHead
 * and EncodeFrame. Pixel memory passes through ReservePixels, which checks the size against
 * MaxFramePixels and adds only the change in bytes to the document's count; ReleasePixels takes it
 * back off. SetFrameBounds swaps the buffer when the size changes and widens the document's screen
 * to hold the frame. A palette handle made for the frame is cached in FFramePalette and deleted
 * when the frame is cleared or destroyed.
 */
#include "gif/SubImage.h"
#include "gif/BlockScanner.h"
#include "gif/ColorReduction.h"
#include "gif/Document.h"
#include "gif/Encoders.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/DecodeAhead.h"
#include "gif/LZWDecoder.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

namespace gif {

using platform::GetWord;
using platform::PutWord;

TGIFSubImage::TGIFSubImage(TGIFImage* document)
    : TGIFItem(document), FLocalMap(new TGIFLocalColorMap(this)), FExtensionItems(new TGIFExtensionList(document))
{
}

TGIFSubImage::~TGIFSubImage()
{
    // The frame leaves the document's frame list before any of its parts are freed.
    if (Document() != nullptr)
        Document()->Frames()->Detach(this);
    // Clearing through the bounds setter could try to grow the screen, which may fail; a dying
    // frame only lets go of what it holds.
    FExtensionItems->ClearItems();
    FLocalMap->ClearColors();
    // ReleasePixels subtracts FPixelBytes from the document's count, so it runs while Document()
    // still answers.
    ReleasePixels();
    FFrameBitmap.reset();
    FFrameMask.reset();
    delete FExtensionItems;
    FExtensionItems = nullptr;
    delete FLocalMap;
    FLocalMap = nullptr;
    // The handle came from FramePaletteQuery or SetFramePalette, and the frame deletes it.
    if (FFramePalette != nullptr)
        platform::DeletePalette(FFramePalette);
}

void TGIFSubImage::ClearFrame()
{
    FExtensionItems->ClearItems();
    FLocalMap->ClearColors();
    ReleasePixels();
    // Both calls keep Left and Top, and each changes the size, so AllocPixels runs for an area of
    // zero: FPixels is left empty, FPixelBytes 0, and the bitmap and mask are released.
    SetFrameBounds(Left(), Top(), Width(), 0);
    SetFrameBounds(Left(), Top(), 0, 0);
    FIsTransparent = false;
    FControlExt = nullptr;
    ReleaseBitmap();
    ReleaseMask();
    // A new frame has no palette of its own yet. Left cached, the colour table's next change
    // would count as visible and release the bitmap an import is reading from.
    if (FFramePalette != nullptr) {
        platform::DeletePalette(FFramePalette);
        FFramePalette = nullptr;
    }
}

bool TGIFSubImage::IsEmpty() const
{
    // A frame with a buffer but a zero width or height also counts as empty.
    return FPixels == nullptr || FPixelBytes == 0 || Width() == 0 || Height() == 0;
}

TGIFColorMap* TGIFSubImage::EffectiveColorMap() const
{
    // A local table with colours wins, then a global one with colours; with neither, the empty
    // local map is returned, so callers never get null.
    if (FLocalMap->ColorCount() > 0)
        return FLocalMap;
    if (Document() != nullptr && Document()->GlobalColorMap()->ColorCount() > 0)
        return Document()->GlobalColorMap();
    return FLocalMap;
}

const TGIFColorMap* TGIFSubImage::DrawingColorMap() const
{
    const TGIFColorMap* map = EffectiveColorMap();
    // The fallback applies only when no table has colours; Frame(0) may be this frame, which then
    // returns its own empty map.
    if (map->ColorCount() > 0 || Document() == nullptr || Document()->Frames()->ItemCount() == 0)
        return map;
    return Document()->Frame(0)->LocalMap();
}

TFormatVersion TGIFSubImage::RequiredVersion() const
{
    // A sort flag on the local table, or any extension that needs 89a, makes the frame need 89a;
    // otherwise 87a is enough.
    if (FLocalMap->Sorted())
        return ver89a;
    for (int i = 0; i < FExtensionItems->ItemCount(); ++i)
        if (FExtensionItems->Extension(i)->RequiredVersion() == ver89a)
            return ver89a;
    return ver87a;
}

void TGIFSubImage::SetFrameBounds(int left, int top, int width, int height)
{
    // Measured before the descriptor changes: a move that keeps the size keeps the pixels and the
    // rendered bitmap.
    const bool sizeChanged = width != Width() || height != Height();
    const TImageDescriptor previous = FDescriptor;
    // Each value is cut to the descriptor's 16 bits.
    FDescriptor.Left = static_cast<std::uint16_t>(left);
    FDescriptor.Top = static_cast<std::uint16_t>(top);
    FDescriptor.Width = static_cast<std::uint16_t>(width);
    FDescriptor.Height = static_cast<std::uint16_t>(height);
    if (sizeChanged) {
        try {
            // The new buffer is cleared; the old pixels are dropped, not resized.
            AllocPixels();
        } catch (...) {
            FDescriptor = previous; // a size refused leaves the frame as it was, pixels and all
            throw;
        }
        // The bitmap and mask are released only once the new buffer exists, so a refused size
        // leaves them as they were.
        ReleaseBitmap();
        ReleaseMask();
    }
    TGIFImage* document = Document();
    if (document == nullptr)
        return;
    bool grown = false;
    // The warning comes only when the screen already had a width; a screen of 0 takes the frame's
    // extent silently. Example: a frame at left 10, 100 wide, on a screen 80 wide warns and makes
    // the screen 110 wide.
    if (document->Width() < Left() + Width()) {
        if (document->Width() > 0) {
            ReportWarning(WarningSeverity, msg::WidthTooSmall);
            grown = true;
        }
        document->SetWidth(Left() + Width());
    }
    if (document->Height() < Top() + Height()) {
        if (document->Height() > 0) {
            ReportWarning(WarningSeverity, msg::HeightTooSmall);
            grown = true;
        }
        document->SetHeight(Top() + Height());
    }
    // One ExceedsScreen warning follows either kind of growth.
    if (grown)
        ReportWarning(WarningSeverity, msg::ExceedsScreen);
}

platform::TRect TGIFSubImage::FrameRect() const
{
    return {Left(), Top(), Left() + Width(), Top() + Height()};
}

void TGIFSubImage::AllocPixels()
{
    AllocatePixelBuffer(true);
}

void TGIFSubImage::AllocPixelsUncleared()
{
    AllocatePixelBuffer(false);
}

std::int64_t TGIFSubImage::ReservePixels()
{
    // Counted in 64 bits, since 65535 x 65535 does not fit an int.
    const std::int64_t count = static_cast<std::int64_t>(Width()) * Height();
    if (count > MaxFramePixels)
        throw GIFException("A frame of " + std::to_string(Width()) + " x " + std::to_string(Height()) +
                           " pixels is larger than Loopcraft accepts (" + std::to_string(MaxFramePixels) +
                           " pixels)",
                           platform::TErrorKind::ekRefusedBound);
    // Only the difference is added: resizing 100 x 100 to 200 x 100 adds 10000. A throw above
    // comes before any change to the count.
    if (Document() != nullptr)
        Document()->AccountPixels(count - FPixelBytes);
    return count;
}

void TGIFSubImage::AllocatePixelBuffer(bool cleared)
{
    const std::int64_t count = ReservePixels();
    platform::TPixelMemory pixels;
    // For an area of zero, pixels stays empty, so FPixels ends up null.
    if (count > 0) {
        try {
            // Clearing is a pass over the whole buffer of its own; the decoder does not need it.
            pixels = platform::AllocatePixelMemory(static_cast<std::size_t>(count), cleared);
        } catch (...) {
            // Takes back what ReservePixels added, so a failed allocation leaves the document's
            // count as it was.
            if (Document() != nullptr)
                Document()->AccountPixels(FPixelBytes - count);
            throw;
        }
    }
    FPixels = std::move(pixels);
    FPixelBytes = static_cast<int>(count);
}

void TGIFSubImage::AdoptPixels(platform::TPixelMemory pixels)
{
    // If ReservePixels throws, the frame keeps its buffer, and the given one is freed along with
    // the parameter.
    const std::int64_t count = ReservePixels();
    FPixels = std::move(pixels);
    FPixelBytes = static_cast<int>(count);
}

void TGIFSubImage::EnsurePixels()
{
    // The buffer is made on first use; for a frame of area zero no buffer can hold pixels, so
    // ImageEmpty is thrown.
    if (FPixels == nullptr)
        AllocPixels();
    if (FPixelBytes == 0)
        throw GIFException(msg::ImageEmpty);
}

void TGIFSubImage::ReleasePixels()
{
    if (Document() != nullptr)
        Document()->AccountPixels(-static_cast<std::int64_t>(FPixelBytes));
    FPixels.reset();
    FPixelBytes = 0;
}

std::uint8_t* TGIFSubImage::FrameRow(int y)
{
    // The row is checked before EnsurePixels, so a bad coordinate never allocates.
    if (y < 0 || y >= Height())
        throw GIFException(msg::InvalidPixelCoordinates);
    EnsurePixels();
    // Rows lie end to end, Width() bytes each, with no padding.
    return FPixels.get() + static_cast<std::size_t>(y) * Width();
}

std::uint8_t TGIFSubImage::PixelAt(int x, int y)
{
    if (x < 0 || x >= Width())
        throw GIFException(msg::InvalidPixelCoordinates);
    return FrameRow(y)[x];
}

platform::HPALETTE TGIFSubImage::FramePaletteQuery()
{
    // Tried in order: the rendered bitmap's palette, the cached handle, the web cube when the
    // document dithers, the document's palette when there are no local colours, and last the local
    // map exported and cached.
    if (FFrameBitmap != nullptr && FFrameBitmap->Palette() != nullptr)
        return FFrameBitmap->Palette();
    if (FFramePalette != nullptr)
        return FFramePalette;
    if (Document() != nullptr && Document()->DoDither()) {
        FFramePalette = WebCubePalette();
        return FFramePalette;
    }
    if (FLocalMap->ColorCount() == 0)
        return Document() != nullptr ? Document()->Palette() : nullptr;
    FFramePalette = FLocalMap->ExportPaletteHandle();
    return FFramePalette;
}

void TGIFSubImage::SetFramePalette(platform::HPALETTE handle)
{
    // Without this, passing the cached handle would delete it and then keep it.
    if (handle == FFramePalette)
        return;
    if (FFramePalette != nullptr)
        platform::DeletePalette(FFramePalette);
    // The change counts as visible only when a rendered bitmap uses another palette; the bitmap is
    // then dropped so the next rendering takes the new one.
    const bool visible = FFrameBitmap != nullptr && FFrameBitmap->Palette() != handle;
    FFramePalette = handle;
    if (visible) {
        ReleaseBitmap();
        if (Document() != nullptr) {
            Document()->SetPaletteModified(true);
            Document()->Changed(this);
        }
    }
}

void TGIFSubImage::LoadFromStream(platform::TStream& stream)
{
    LoadFromStream(stream, nullptr);
}

void TGIFSubImage::LoadFromStream(platform::TStream& stream, TDecodeAhead* ahead)
{
    // A reused frame drops its old extensions, table, pixels and cached palette before reading.
    ClearFrame();
    FExtensionItems->LoadFromStream(stream, this);
    // When no image follows the extensions, the frame stays empty.
    if (!HasImage(NextFramePart(stream)))
        return;

    std::uint8_t bytes[10];
    // The bytes are the separator, four little-endian words (left, top, width, height) and the
    // packed byte.
    ReadChecked(stream, bytes, 10);
    FDescriptor.Separator = bytes[0];
    FDescriptor.Left = GetWord(bytes + 1);
    FDescriptor.Top = GetWord(bytes + 3);
    FDescriptor.Width = GetWord(bytes + 5);
    FDescriptor.Height = GetWord(bytes + 7);
    FDescriptor.Packed = bytes[9];
    // A zero dimension takes the screen's size; the warning is given even without a document.
    if (FDescriptor.Width == 0 || FDescriptor.Height == 0) {
        if (Document() != nullptr) {
            FDescriptor.Height = static_cast<std::uint16_t>(Document()->Height());
            FDescriptor.Width = static_cast<std::uint16_t>(Document()->Width());
        }
        ReportWarning(WarningSeverity, msg::ExceedsScreen);
    }
    if ((FDescriptor.Packed & 0x80) != 0)
        FLocalMap->ReadTriples(stream, 2 << (FDescriptor.Packed & 7));
    // The decode-ahead may already hold this frame's data; when there is none, or Take declines,
    // the data is decoded here.
    if (ahead == nullptr || !ahead->Take(stream, *this))
        DecodeFrame(stream, *this);
    // With DecodeBitmapOnLoad set, the rendering is made now rather than on first request.
    if (DecodeBitmapOnLoad)
        FrameBitmap();
}

void TGIFSubImage::SaveToStream(platform::TStream& stream)
{
    if (const std::optional<TFrameCoding> coding = SaveHead(stream))
        EncodeFrame(*this, stream, *coding);
}

std::optional<TFrameCoding> TGIFSubImage::SaveHead(platform::TStream& stream)
{
    // Extensions are written even for an empty frame, which then writes nothing more.
    FExtensionItems->SaveToStream(stream);
    if (IsEmpty())
        return std::nullopt;
    const TFrameCoding coding = FrameCoding(*this);
    const auto localPacked = [this](int count) {
        // Sets bit 7 (local table), bit 5 from the sort flag and bits 0-2 to entry bits minus 1: a
        // table of 8 entry bits gives 7, which is 256 entries.
        return static_cast<std::uint8_t>(0x80 | (FLocalMap->Sorted() ? 0x20 : 0) | ((EntryBitsOf(count) - 1) & 7));
    };
    // The frame keeps the packed byte of its own table; the file gets that of the table as
    // written, which may be padded.
    std::uint8_t written = 0;
    if (coding.LocalCount > 0) {
        FDescriptor.Packed = localPacked(FLocalMap->ColorCount());
        written = localPacked(coding.LocalCount);
    } else {
        // 0x58 keeps bit 6 (interlace) and the reserved bits 3 and 4, and clears the table flag,
        // the sort flag and the size.
        FDescriptor.Packed &= 0x58;
        written = FDescriptor.Packed;
    }
    std::uint8_t bytes[10];
    // Loading keeps whatever byte stood where the separator belongs (after an extension it may
    // be any). Written back, any other byte than the separator makes the file end there for
    // every reader, ours included, once nothing stands before it to make it look like a
    // damaged extension: the optimizer drops such extensions.
    bytes[0] = ImageSeparator;
    PutWord(bytes + 1, FDescriptor.Left);
    PutWord(bytes + 3, FDescriptor.Top);
    PutWord(bytes + 5, FDescriptor.Width);
    PutWord(bytes + 7, FDescriptor.Height);
    bytes[9] = written;
    stream.WriteBuffer(bytes, 10);
    // Writes coding.LocalCount entries, which may run past the map's own colours when the table is
    // padded.
    WriteTableEntries(*FLocalMap, coding.LocalCount, stream);
    return coding;
}

} // namespace gif

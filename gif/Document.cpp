/*
 * Holds a GIF document: a screen header with its global colour map, and a list of frames. It loads
 * and saves them in order, header then frames then trailer, and works out one write layout for
 * each save. Drawing takes one of three paths: it draws the first frame directly, it blits a
 * cached document bitmap, or it starts a painter that plays the frames into that bitmap or
 * straight onto the canvas. The document bitmap, the global palette handle and the painter list
 * are shared state, so changes to size, palette, flags or frames drop the bitmap and call Changed.
 * Frames and caches are freed only after StopOwnPainter or StopAllPainters has stopped the
 * painters that walk them.
 */
#include "gif/Document.h"
#include "gif/ColorReduction.h"
#include "gif/Encoders.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/Optimizer.h"
#include "gif/Painter.h"
#include "gif/SubImage.h"
#include "platform/Exceptions.h"
#include "platform/Picture.h"
#include "platform/Streams.h"

#include <algorithm>

namespace gif {

using platform::TProgressStage;
using platform::TRect;

// Settings start from their defaults. The frame list and header are created with this document as
// owner before EmptyDocument runs, because it clears both.
TGIFImage::TGIFImage()
    : ReductionMethod(DefaultReductionMethod),
      DitherKind(DefaultDitherKind),
      EncoderKind(DefaultEncoderKind),
      PainterPriority(DefaultPainterPriority),
      PlaybackSpeed(DefaultPlaybackSpeed),
      ClearColor(NoColor),
      FPaintFlags(DefaultPaintFlags),
      FFrames(new TGIFImageList(this)),
      FScreenHeader(new TGIFHeader(this)),
      FReductionDepth(DefaultReductionDepth)
{
    EmptyDocument();
}

TGIFImage::~TGIFImage()
{
    // Painters walk the frames and draw into the document bitmap, so they stop before anything
    // below is freed.
    StopAllPainters();
    {
        platform::TListLock<TGIFPainter> lock(FPainterList);
        // Unlinks each painter still listed, newest first, so none points back at a document that
        // is going away.
        for (auto it = lock.Items().rbegin(); it != lock.Items().rend(); ++it)
            (*it)->Unlink();
    }
    // Emptying also releases the owned global palette through SetPalette(nullptr), before the
    // frame list and header are deleted.
    EmptyDocument();
    delete FFrames;
    FFrames = nullptr;
    delete FScreenHeader;
    FScreenHeader = nullptr;
    if (FGlobalPaletteHandle != nullptr)
        platform::DeletePalette(FGlobalPaletteHandle);
}

TGIFSubImage* TGIFImage::Frame(int index) const
{
    return FFrames->Frame(index);
}

// Painters stop first because they walk the frame list cleared next. The screen becomes 0 by 0
// with no global colours, and RebuildPacked runs after those descriptor fields change.
void TGIFImage::EmptyDocument()
{
    StopAllPainters();
    FreeDocumentBitmap();
    FFrames->ClearItems();
    FScreenHeader->GlobalMap()->ClearColors();
    FScreenHeader->ScreenDescriptor().Width = 0;
    FScreenHeader->ScreenDescriptor().Height = 0;
    FScreenHeader->RebuildPacked();
    // The document bitmap is already gone, so this only deletes the owned palette handle and fires
    // no Changed.
    SetPalette(nullptr);
}

// A failed load rewinds the stream to where reading began and reports progress ending at 0 before
// rethrowing. A successful one reports 100.
void TGIFImage::LoadFromStream(platform::TStream& stream)
{
    Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Loading...");
    bool succeeded = false;
    try {
        EmptyDocument();
        const std::int64_t start = stream.Position();
        try {
            FScreenHeader->LoadFromStream(stream);
            FFrames->LoadFromStream(stream, this);
            TGIFTrailer trailer(this);
            trailer.LoadFromStream(stream);
        } catch (...) {
            stream.SetPosition(start);
            throw;
        }
        succeeded = true;
    } catch (...) {
        Progress(this, TProgressStage::psEnding, 0, true, TRect{}, "Loading...");
        throw;
    }
    if (succeeded)
        Progress(this, TProgressStage::psEnding, 100, true, TRect{}, "Loading...");
}

// The scope fixes one write layout for the whole save, so the header and every frame are written
// against the same bits and colour count.
void TGIFImage::SaveToStream(platform::TStream& stream)
{
    Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Saving...");
    try {
        const SavingLayoutScope scope(*this);
        FScreenHeader->SaveToStream(stream);
        FFrames->SaveToStream(stream);
        TGIFTrailer trailer(this);
        trailer.SaveToStream(stream);
    } catch (...) {
        Progress(this, TProgressStage::psEnding, 0, true, TRect{}, "Saving...");
        throw;
    }
    Progress(this, TProgressStage::psEnding, 100, true, TRect{}, "Saving...");
}

// A handler that saves the document again gets a layout of its own, and the save it interrupted
// then gets its own back.
TGIFImage::SavingLayoutScope::SavingLayoutScope(TGIFImage& document)
    : FDocument(document), FPrevious(document.FSavingLayout)
{
    // The layout is computed from the document as it is now; the layout of any save already
    // running is kept in FPrevious.
    document.FSavingLayout = document.WriteLayout();
}

TGIFImage::SavingLayoutScope::~SavingLayoutScope() { FDocument.FSavingLayout = FPrevious; }

// Saves the header as one piece and each frame as another, with no trailer. A frame's digest
// covers its head bytes and coding; when the finder returns a saved frame for that digest, it is
// reused and its image data is never encoded. A frame with no coding keeps only its head bytes.
TSavedDocument TGIFImage::SaveInPieces(const TSavedFrameFinder& find)
{
    const SavingLayoutScope scope(*this);
    TSavedDocument saved;
    platform::TMemoryStream piece;
    FScreenHeader->SaveToStream(piece);
    saved.Head = piece.Bytes();
    saved.Frames.reserve(static_cast<std::size_t>(FFrames->ItemCount()));
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        TGIFSubImage* frame = Frame(i);
        // One stream is reused, so it is emptied before each frame's head is written.
        piece.Clear();
        // The head is cheap to write and its bytes are part of the digest; the image data is
        // what a found frame saves encoding.
        const std::optional<TFrameCoding> coding = frame->SaveHead(piece);
        const TFrameDigest digest = FrameDigest(*frame, piece.Bytes(), coding);
        if (find) {
            if (TSavedFramePtr found = find(digest)) {
                saved.Frames.push_back(std::move(found));
                continue;
            }
        }
        if (coding)
            EncodeFrame(*frame, piece, *coding);
        auto made = std::make_shared<TSavedFrame>();
        made->Digest = digest;
        made->Bytes = piece.Bytes();
        saved.Frames.push_back(std::move(made));
    }
    return saved;
}

// The screen must still contain every frame: a frame at Left 10 with Width 50 needs a width of at
// least 60, or the call throws. Only a real change drops the cached bitmap and fires Changed.
void TGIFImage::SetWidth(int value)
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Frame(i);
        if (value < frame->Left() + frame->Width())
            throw GIFException(msg::WidthTooSmall);
    }
    if (value != Width()) {
        FScreenHeader->ScreenDescriptor().Width = static_cast<std::uint16_t>(value);
        FreeDocumentBitmap();
        Changed(this);
    }
}

// Same rule as SetWidth, on Top plus Height.
void TGIFImage::SetHeight(int value)
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Frame(i);
        if (value < frame->Top() + frame->Height())
            throw GIFException(msg::HeightTooSmall);
    }
    if (value != Height()) {
        FScreenHeader->ScreenDescriptor().Height = static_cast<std::uint16_t>(value);
        FreeDocumentBitmap();
        Changed(this);
    }
}

bool TGIFImage::HasTransparentFrame() const
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Frame(i);
        if (frame->ControlExt() != nullptr && frame->ControlExt()->HasTransparency())
            return true;
    }
    return false;
}

// Takes the highest version any frame requires and stops scanning once a frame needs ver89a. An
// empty document gives verUnknown.
TFormatVersion TGIFImage::RequiredVersion() const
{
    TFormatVersion version = verUnknown;
    for (int i = 0; i < FFrames->ItemCount() && version != ver89a; ++i)
        version = std::max(version, Frame(i)->RequiredVersion());
    return version;
}

// The deepest colour table entry size among the header and all frames.
int TGIFImage::DocumentBits() const
{
    int bits = FScreenHeader->EntryBits();
    for (int i = 0; i < FFrames->ItemCount(); ++i)
        bits = std::max(bits, Frame(i)->EntryBits());
    return bits;
}

int TGIFImage::DocumentResolution() const
{
    int resolution = FScreenHeader->ResolutionField();
    for (int i = 0; i < FFrames->ItemCount(); ++i)
        resolution = std::max(resolution, Frame(i)->ResolutionField());
    return resolution;
}

// Starts from the global count, the deepest entry bits and the highest resolution. Only frames
// that use the global map and are not empty are counted. If one of them uses more colours than 1
// << DocumentBits, the bits grow to EntryBitsOf(used). For example, with 4 bits (16 entries) and a
// frame using 20 colours, 20 > 16, so the bits become EntryBitsOf(20). A global table then grows
// to 20 entries, and the resolution is raised to at least bits - 1.
TGIFImage::TWriteLayout TGIFImage::WriteLayout() const
{
    TWriteLayout layout;
    layout.GlobalCount = GlobalColorMap()->ColorCount();
    layout.DocumentBits = DocumentBits();
    layout.DocumentResolution = DocumentResolution();
    // With 8 bits, 256 entries cover every byte value.
    if (layout.DocumentBits >= 8)
        return layout; // every pixel value is within reach
    int used = 0;
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage& frame = *Frame(i);
        if (frame.LocalMap()->ColorCount() == 0 && !frame.IsEmpty())
            used = std::max(used, ColorsUsed(frame));
    }
    if (used <= (1 << layout.DocumentBits))
        return layout;
    layout.DocumentBits = EntryBitsOf(used);
    // Without a global table there is none to pad: the deeper code size is all the file needs.
    if (layout.GlobalCount > 0) {
        layout.GlobalCount = used;
        layout.DocumentResolution = std::max(layout.DocumentResolution, layout.DocumentBits - 1);
    }
    return layout;
}

// Dithers when paintDither is set, and either paintAutoDither is clear or the display is palette
// based.
bool TGIFImage::DoDither() const
{
    return (FPaintFlags & paintDither) != 0 && ((FPaintFlags & paintAutoDither) == 0 || PaletteDisplay);
}

// A second call while one is running, for example one reached through the frame palette query,
// throws rather than recursing. The guard is cleared on every return and throw. Preference order:
// the document bitmap's palette, the cached global handle, the web cube when dithering, the
// exported global map, then the first frame's palette.
platform::HPALETTE TGIFImage::Palette()
{
    if (FPaletteBusy)
        throw GIFException(msg::NoColorTable);
    FPaletteBusy = true;
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } reset{FPaletteBusy};

    if (FDocumentBitmap != nullptr && FDocumentBitmap->Palette() != nullptr)
        return FDocumentBitmap->Palette();
    if (FGlobalPaletteHandle != nullptr)
        return FGlobalPaletteHandle;
    if (DoDither()) {
        // Handles created here are stored and owned by the document; the first frame's handle
        // below is returned without being stored.
        FGlobalPaletteHandle = WebCubePalette();
        return FGlobalPaletteHandle;
    }
    if (GlobalColorMap()->ColorCount() > 0) {
        FGlobalPaletteHandle = GlobalColorMap()->ExportPaletteHandle();
        return FGlobalPaletteHandle;
    }
    if (FFrames->ItemCount() > 0)
        return Frame(0)->FramePaletteQuery();
    return nullptr;
}

// Takes ownership of palette and deletes the old handle; passing the current handle does nothing,
// so it is never deleted while still in use.
void TGIFImage::SetPalette(platform::HPALETTE palette)
{
    if (palette == FGlobalPaletteHandle)
        return;
    if (FGlobalPaletteHandle != nullptr)
        platform::DeletePalette(FGlobalPaletteHandle);
    // Decided before the swap. Only a document bitmap that uses another palette is dropped, marked
    // modified and reported through Changed.
    const bool visible = FDocumentBitmap != nullptr && FDocumentBitmap->Palette() != palette;
    FGlobalPaletteHandle = palette;
    if (visible) {
        FreeDocumentBitmap();
        SetPaletteModified(true);
        Changed(this);
    }
}

// Keeps a running pixel total over all frames. Only growth is checked, so shrinking is always
// accepted, and on refusal the total stays as it was.
void TGIFImage::AccountPixels(std::int64_t delta)
{
    if (delta > 0 && FPixelTotal + delta > MaxDocumentPixels)
        throw GIFException("The frames of the document would hold more than " + std::to_string(MaxDocumentPixels) +
                           " pixels in all, more than Loopcraft accepts",
                           platform::TErrorKind::ekRefusedBound);
    FPixelTotal += delta;
}

void TGIFImage::SetReductionDepth(int value)
{
    // Accepts 3 to 8 bits inclusive.
    if (value < 3 || value > 8)
        throw GIFException(msg::InvalidBitsPerPixel);
    FReductionDepth = value;
}

void TGIFImage::Warning(platform::TObject* sender, std::uint8_t severity, const std::string& message)
{
    if (OnWarning)
        OnWarning(sender, severity, message);
}

void TGIFImage::Progress(platform::TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                         const TRect& r, const std::string& msg)
{
    TGraphic::Progress(sender, stage, percentDone, redrawNow, r, msg);
}

// --- copying

void TGIFImage::Assign(const platform::TPersistent* source)
{
    // Assigning a document to itself does nothing, and a null source empties it.
    if (source == this)
        return;
    if (source == nullptr) {
        EmptyDocument();
        return;
    }
    if (const auto* other = dynamic_cast<const TGIFImage*>(source)) {
        // The source's handlers are copied first, so progress while copying reaches them.
        // HandlerReset clears both at scope exit, whether the copy returns or throws.
        EmptyDocument();
        OnProgress = other->OnProgress;
        OnWarning = other->OnWarning;
        // A copy never keeps a progress or warning handler, whatever happens on the way.
        struct HandlerReset {
            TGIFImage& document;
            ~HandlerReset()
            {
                document.OnProgress = nullptr;
                document.OnWarning = nullptr;
            }
        } reset{*this};
        Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Copying...");
        try {
            FScreenHeader->Assign(other->FScreenHeader);
            PainterPriority = other->PainterPriority;
            ClearColor = other->ClearColor;
            FPaintFlags = other->FPaintFlags;
            ReductionMethod = other->ReductionMethod;
            DitherKind = other->DitherKind;
            MinimalCoding = other->MinimalCoding;
            OnWarning = other->OnWarning;
            OnPlayStart = other->OnPlayStart;
            OnFrameShow = other->OnFrameShow;
            OnPlayEnd = other->OnPlayEnd;
            OnFrameShown = other->OnFrameShown;
            OnLoopRestart = other->OnLoopRestart;
            const int count = other->FFrames->ItemCount();
            for (int i = 0; i < count; ++i) {
                // Each new frame is deleted if copying or appending it throws, because the list
                // takes a frame only once AppendFrame succeeds.
                auto* frame = new TGIFSubImage(this);
                try {
                    frame->Assign(other->Frame(i));
                    AppendFrame(frame);
                } catch (...) {
                    delete frame;
                    throw;
                }
                // Reports (i + 1) * 100 / count: for 4 frames that is 25, 50, 75, 100.
                Progress(this, TProgressStage::psRunning, static_cast<std::uint8_t>(platform::MulDiv(i + 1, 100, count)),
                         false, TRect{}, "Copying...");
            }
        } catch (...) {
            Progress(this, TProgressStage::psEnding, 0, false, TRect{}, "Copying...");
            throw;
        }
        Progress(this, TProgressStage::psEnding, 100, false, TRect{}, "Copying...");
        return;
    }
    // Emptying frees the frames, their bitmaps and the document bitmap (stopping the painters
    // already does): a source among them has to outlive it. A frame leaves the list only once
    // the painters, which walk it, have stopped.
    std::unique_ptr<TGIFSubImage> detached;
    platform::TBitmap bitmapCopy;
    // A bitmap this document owns would be freed by EmptyDocument, so a copy becomes the source.
    if (const auto* bitmap = dynamic_cast<const platform::TBitmap*>(source); OwnsBitmap(bitmap)) {
        bitmapCopy.Assign(bitmap);
        source = &bitmapCopy;
    }
    StopAllPainters();
    // A frame of this very document is taken out of the list, so emptying skips it. The unique_ptr
    // frees it when the function returns, after the new frame has copied it.
    if (const auto* own = dynamic_cast<const TGIFSubImage*>(source); own != nullptr && FFrames->IndexOf(own) >= 0) {
        detached.reset(const_cast<TGIFSubImage*>(own));
        FFrames->Detach(detached.get());
    }
    EmptyDocument();
    auto* frame = new TGIFSubImage(this);
    try {
        frame->Assign(source);
        AddFrame(frame);
    } catch (const platform::EConvertError&) {
        delete frame;
        TGraphic::Assign(source);
    } catch (...) {
        delete frame;
        throw;
    }
}

void TGIFImage::AssignTo(platform::TPersistent* dest) const
{
    // A bitmap target gets the composed document bitmap, or becomes 0 by 0 when there is nothing
    // to compose.
    if (auto* bitmap = dynamic_cast<platform::TBitmap*>(dest)) {
        platform::TBitmap* picture = const_cast<TGIFImage*>(this)->DocumentBitmap();
        if (picture != nullptr)
            bitmap->Assign(picture);
        else
            bitmap->SetSize(0, 0);
        return;
    }
    TGraphic::AssignTo(dest);
}

int TGIFImage::AddFrame(platform::TPersistent* source)
{
    TGIFSubImage* frame = nullptr;
    // Any graphic is converted into a new frame. An existing frame is taken over only if it
    // belongs to this document and is not already in the list.
    if (auto* graphic = dynamic_cast<platform::TGraphic*>(source)) {
        frame = new TGIFSubImage(this);
        try {
            frame->Assign(graphic);
        } catch (...) {
            delete frame;
            throw;
        }
    } else if (auto* own = dynamic_cast<TGIFSubImage*>(source)) {
        // A frame lives in one list, its document's: twice listed, it would be freed twice.
        if (own->Document() != this || FFrames->IndexOf(own) >= 0)
            throw GIFException(msg::UnsupportedObject);
        frame = own;
    } else {
        throw GIFException(msg::UnsupportedObject);
    }
    return AppendFrame(frame);
}

// Appending changes the composed picture, so the cached document bitmap is dropped.
int TGIFImage::AppendFrame(TGIFSubImage* frame)
{
    const int index = FFrames->Append(frame);
    FreeDocumentBitmap();
    Changed(this);
    return index;
}

// True for the document bitmap or any frame's bitmap; false for null.
bool TGIFImage::OwnsBitmap(const platform::TBitmap* bitmap) const
{
    if (bitmap == nullptr)
        return false;
    if (bitmap == FDocumentBitmap.get())
        return true;
    for (int i = 0; i < FFrames->ItemCount(); ++i)
        if (FFrames->Frame(i)->OwnsBitmap(bitmap))
            return true;
    return false;
}

// --- drawing

void TGIFImage::Draw(platform::TCanvas& canvas, const TRect& rect)
{
    // FDrawBusy stops a redraw nested inside this one, for example one fired from a Changed
    // handler.
    if (FDrawBusy || Empty())
        return;
    FDrawBusy = true;
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } reset{FDrawBusy};
    // A single frame, or animation switched off, shows only the first frame.
    if (FFrames->ItemCount() == 1 || (FPaintFlags & paintAnimate) == 0) {
        Frame(0)->Draw(canvas, rect, (FPaintFlags & paintTile) != 0, (FPaintFlags & paintTransparent) != 0);
        return;
    }
    // Unless painting directly, a bitmap already composed or played is just blitted.
    if (FDocumentBitmap != nullptr && (FPaintFlags & paintDirect) == 0) {
        DrawDocumentBitmap(canvas, rect);
        return;
    }
    platform::TListLock<TGIFPainter> lock(FPainterList);
    // A painter already playing on this canvas and rect keeps running, so nothing is started.
    if (FOwnPainter != nullptr && FOwnPainter->Canvas() == &canvas && FOwnPainter->Rect() == rect)
        return; // it keeps going
    StopOwnPainter();
    platform::TCanvas* target = &canvas;
    TRect targetRect = rect;
    // The painter plays into the document bitmap, seeded with the canvas contents under rect, so
    // parts the frames leave uncovered show that background. The target rect then covers the whole
    // bitmap.
    if ((FPaintFlags & paintDirect) == 0) {
        platform::TBitmap* bitmap = NewDocumentBitmap();
        // Played in the canvas's own 32-bit layout, copies keep what the canvas marked in the
        // fourth byte of its pixels (the painter's buffers follow the same layout).
        if (canvas.Bitmap().PixelFormat() == platform::TPixelFormat::pf32bit)
            bitmap->SetPixelFormat(platform::TPixelFormat::pf32bit);
        targetRect = TRect{0, 0, bitmap->Width(), bitmap->Height()};
        bitmap->Canvas().CopyRect(targetRect, canvas.Bitmap(), rect);
        target = &bitmap->Canvas();
    }
    TGIFPainter* painter = StartPainter(&FOwnPainter, target, FPaintFlags, targetRect);
    if (painter == nullptr)
        return;
    painter->Start();
    if ((FPaintFlags & paintDirect) != 0)
        return;
    // Pumps synchronized calls until the threaded painter has started or terminated, so the first
    // blit shows what it drew.
    while (FOwnPainter != nullptr && !FOwnPainter->Terminated() && !FOwnPainter->Started()) {
        if (!platform::CheckSynchronize())
            platform::YieldProcessor();
    }
    DrawDocumentBitmap(canvas, rect);
}

void TGIFImage::DrawDocumentBitmap(platform::TCanvas& canvas, const TRect& rect)
{
    platform::TBitmap* bitmap = DocumentBitmap();
    if (bitmap == nullptr)
        return;
    if ((FPaintFlags & paintTile) == 0) {
        canvas.StretchDraw(rect, *bitmap);
        return;
    }
    // Clamped to 1 so the tiling loops always advance. A 100-wide bitmap over a 250-wide rect is
    // drawn at offsets 0, 100 and 200.
    const int width = std::max(Width(), 1);
    const int height = std::max(Height(), 1);
    for (int top = rect.Top; top < rect.Bottom; top += height)
        for (int left = rect.Left; left < rect.Right; left += width)
            canvas.Draw(left, top, *bitmap);
}

std::unique_ptr<platform::TBitmap> TGIFImage::MakeDocumentBitmap()
{
    auto bitmap = std::make_unique<platform::TBitmap>();
    // Changes to the bitmap are reported as changes to the document.
    bitmap->OnChange = [this](platform::TObject*) { Changed(this); };
    return bitmap;
}

// Built lazily. A first frame that covers the whole screen gives its rendered bitmap. Otherwise a
// screen-sized bitmap gets its own copy of the palette, and the first frame is drawn at its
// offset.
platform::TBitmap* TGIFImage::DocumentBitmap()
{
    if (Empty())
        return nullptr;
    if (FDocumentBitmap != nullptr)
        return FDocumentBitmap.get();
    auto bitmap = MakeDocumentBitmap();
    TGIFSubImage* first = Frame(0);
    if (first->Width() == Width() && first->Height() == Height()) {
        if (platform::TBitmap* rendered = first->FrameBitmap())
            bitmap->Assign(rendered);
    } else {
        if (platform::HPALETTE palette = Palette())
            bitmap->SetPalette(platform::CreatePalette(platform::PaletteEntries(palette)));
        bitmap->SetSize(Width(), Height());
        first->Draw(bitmap->Canvas(), TRect{0, 0, Width(), Height()}, false, false);
    }
    FDocumentBitmap = std::move(bitmap);
    return FDocumentBitmap.get();
}

// A blank, screen-sized canvas for a painter to play into; an existing bitmap is reused as it is.
platform::TBitmap* TGIFImage::NewDocumentBitmap()
{
    if (FDocumentBitmap != nullptr)
        return FDocumentBitmap.get();
    auto bitmap = MakeDocumentBitmap();
    if (platform::HPALETTE palette = Palette())
        bitmap->SetPalette(platform::CreatePalette(platform::PaletteEntries(palette)));
    bitmap->SetSize(Width(), Height());
    FDocumentBitmap = std::move(bitmap);
    return FDocumentBitmap.get();
}

void TGIFImage::FreeDocumentBitmap()
{
    {
        // Only asks the own painter to stop, without waiting; StopOwnPainter is the variant that
        // waits.
        platform::TListLock<TGIFPainter> lock(FPainterList);
        if (FOwnPainter != nullptr)
            FOwnPainter->Stop();
    }
    FDocumentBitmap.reset();
}

// --- playback

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** ownerSlot, platform::TCanvas* canvas, TPaintFlags flags,
                                     const TRect& rect)
{
    // There is nothing to play, so no painter is made and the owner's slot is cleared.
    if (Empty() || rect.Width() <= 0 || rect.Height() <= 0) {
        if (ownerSlot != nullptr)
            *ownerSlot = nullptr;
        return nullptr;
    }
    // One frame has nothing to animate, so it never gets a thread.
    if (FFrames->ItemCount() == 1)
        flags &= static_cast<TPaintFlags>(~(paintThreaded | paintAnimate));
    auto* painter = new TGIFPainter(this, flags, rect, canvas, ownerSlot);
    // Listed so that StopOwnPainter and StopAllPainters can find it.
    FPainterList.Add(painter);
    painter->OnPlayStart = OnPlayStart;
    painter->OnFrameShow = OnFrameShow;
    painter->OnFrameShown = OnFrameShown;
    painter->OnLoopRestart = OnLoopRestart;
    painter->OnPlayEnd = OnPlayEnd;
    // A threaded painter frees itself when it terminates, and the caller starts it.
    if (painter->Threaded()) {
        painter->Priority = PainterPriority;
        painter->FreeOnTerminate = true;
        return painter;
    }
    // An unthreaded painter plays to the end right here. It is cleaned up and the slot cleared
    // before any stored error is rethrown, and the call always returns null.
    std::unique_ptr<TGIFPainter> owned(painter);
    owned->Run();
    owned->Cleanup();
    if (ownerSlot != nullptr)
        *ownerSlot = nullptr;
    owned->RaiseStoredError();
    return nullptr;
}

namespace {

// Unthreaded painters end in their own call. The main thread cannot wait for a painter whose
// event it is running (the painter goes on only when that event returns); any other thread
// must, or it would free and change what the painter is still drawing.
bool MustWaitFor(const TGIFPainter& painter)
{
    return painter.Threaded() && !(platform::IsMainThread() && painter.InMainThreadCall());
}

} // namespace

void TGIFImage::StopOwnPainter()
{
    // Each pass asks the painter to stop under the list lock, then releases the lock while
    // waiting. On the main thread, pending synchronized calls run so the painter can reach its
    // end. Passes repeat until FOwnPainter is null or no wait is needed.
    for (;;) {
        {
            platform::TListLock<TGIFPainter> lock(FPainterList);
            if (FOwnPainter == nullptr)
                break;
            FOwnPainter->Stop();
            if (!MustWaitFor(*FOwnPainter))
                break;
        }
        if (platform::IsMainThread())
            while (platform::CheckSynchronize()) {
            }
        platform::YieldProcessor();
    }
    FDocumentBitmap.reset();
}

void TGIFImage::StopAllPainters()
{
    // The same waiting loop as StopOwnPainter, over every listed painter, newest first. It ends
    // once the list is empty or no painter needs waiting for.
    for (;;) {
        int threaded = 0;
        {
            platform::TListLock<TGIFPainter> lock(FPainterList);
            if (lock.Items().empty())
                break;
            for (auto it = lock.Items().rbegin(); it != lock.Items().rend(); ++it) {
                (*it)->Stop();
                if (MustWaitFor(**it))
                    ++threaded;
            }
        }
        if (threaded == 0)
            break;
        if (platform::IsMainThread())
            while (platform::CheckSynchronize()) {
            }
        platform::YieldProcessor();
    }
    FDocumentBitmap.reset();
}

bool TGIFImage::LocalTableBecomesGlobal() const
{
    // True for a one-frame document without a global table.
    return GlobalColorMap()->ColorCount() == 0 && FFrames->ItemCount() == 1;
}

void TGIFImage::SetPaintFlags(TPaintFlags flags)
{
    if (flags == FPaintFlags)
        return;
    // Waits for the own painter: its worker may be rendering a frame whose caches go below.
    StopOwnPainter();
    // Renderings depend on the flags, so the document bitmap, the global palette and each frame's
    // bitmap and palette are dropped.
    FPaintFlags = flags;
    FDocumentBitmap.reset();
    SetPalette(nullptr);
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        Frame(i)->ReleaseBitmap();
        Frame(i)->SetFramePalette(nullptr);
    }
    // A single frame's local table moves to the global map and the local one is emptied.
    if (LocalTableBecomesGlobal()) {
        TGIFColorMap* local = Frame(0)->LocalMap();
        GlobalColorMap()->Assign(local);
        local->ClearColors();
    }
    Changed(this);
}

// --- clipboard and property data

void TGIFImage::SaveToClipboardFormat(unsigned& format, std::vector<std::uint8_t>& data, platform::HPALETTE& palette)
{
    if (Empty())
        return;
    // Places the bitmap form first, then the GIF bytes under their own format. Running out of
    // memory while copying the bytes skips only the GIF form.
    DocumentBitmap()->SaveToClipboardFormat(format, data, palette);
    platform::TMemoryStream stream;
    SaveToStream(stream);
    std::vector<std::uint8_t> bytes;
    try {
        bytes = stream.Bytes();
    } catch (const std::bad_alloc&) {
        return;
    }
    if (!platform::Clipboard().SetData(GifClipboardFormat(), std::move(bytes)))
        throw GIFException(msg::ClipboardStoreFailed);
}

void TGIFImage::LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data,
                                        platform::HPALETTE palette)
{
    // Without data passed in, the bytes are read from the clipboard. Empty bytes, or any format
    // other than these two, throw.
    std::vector<std::uint8_t> bytes = data;
    if (bytes.empty())
        bytes = platform::Clipboard().GetData(format).value_or(std::vector<std::uint8_t>{});
    if (!bytes.empty() && format == GifClipboardFormat()) {
        platform::TMemoryStream stream(std::move(bytes));
        LoadFromStream(stream);
        return;
    }
    if (!bytes.empty() && format == platform::CF_BITMAP) {
        platform::TBitmap bitmap;
        bitmap.LoadFromClipboardFormat(format, bytes, palette);
        Assign(&bitmap);
        return;
    }
    throw GIFException(msg::UnsupportedClipboardFormat);
}

void TGIFImage::WriteData(platform::TStream& stream)
{
    // The optimizer changes this document itself before it is saved.
    if (OptimizeOnPropertyStore)
        OptimizeDocument(*this,
                         stepTrimFrames | stepDuplicatesToTransparent | stepDropInvisible | stepSortColorMaps |
                             stepReduceColors,
                         redKeepAll, 8, ditherNone);
    SaveToStream(stream);
}

// --- registration

platform::TClipboardFormat GifClipboardFormat()
{
    // Registered on the first call and reused afterwards.
    static const platform::TClipboardFormat format = platform::RegisterClipboardFormat("GIF Image");
    return format;
}

void RegisterGIFImage()
{
    // Unregistering first keeps a repeated call from registering the class twice.
    platform::TPicture::UnregisterGraphicClass("TGIFImage");
    const auto factory = [] { return std::unique_ptr<platform::TGraphic>(new TGIFImage); };
    platform::TPicture::RegisterFileFormat("GIF", "GIF Image", "TGIFImage", factory);
    platform::TPicture::RegisterClipboardFormat(GifClipboardFormat(), "TGIFImage", factory);
    // The screens Loopcraft runs on are true-colour.
    PaletteDisplay = false;
}

void UnregisterGIFImage()
{
    platform::TPicture::UnregisterGraphicClass("TGIFImage");
    // Also frees the extension registries, which the startup object's destructor leaves alone.
    FreeExtensionRegistries();
}

namespace {

// The library registers itself once per process, as soon as it is loaded.
struct TStartup {
    // Constructed once at load, so the format is registered before any code can ask for it.
    TStartup() { RegisterGIFImage(); }
    ~TStartup() { platform::TPicture::UnregisterGraphicClass("TGIFImage"); }
} startup;

} // namespace

} // namespace gif

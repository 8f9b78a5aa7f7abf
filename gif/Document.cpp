#include "gif/Document.h"
#include "gif/ColorReduction.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/SubImage.h"
#include "platform/Streams.h"

#include <algorithm>

namespace gif {

using platform::TProgressStage;
using platform::TRect;

TGIFImage::TGIFImage()
    : PaintFlags(DefaultPaintFlags),
      ReductionMethod(DefaultReductionMethod),
      DitherKind(DefaultDitherKind),
      EncoderKind(DefaultEncoderKind),
      PainterPriority(DefaultPainterPriority),
      PlaybackSpeed(DefaultPlaybackSpeed),
      ClearColor(NoColor),
      FFrames(new TGIFImageList(this)),
      FScreenHeader(new TGIFHeader(this)),
      FReductionDepth(DefaultReductionDepth)
{
    EmptyDocument();
}

TGIFImage::~TGIFImage()
{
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

void TGIFImage::EmptyDocument()
{
    FFrames->ClearItems();
    FScreenHeader->GlobalMap()->ClearColors();
    FScreenHeader->ScreenDescriptor().Width = 0;
    FScreenHeader->ScreenDescriptor().Height = 0;
    FScreenHeader->RebuildPacked();
    SetPalette(nullptr);
}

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

void TGIFImage::SaveToStream(platform::TStream& stream)
{
    Progress(this, TProgressStage::psStarting, 0, false, TRect{}, "Saving...");
    try {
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

void TGIFImage::SetWidth(int value)
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Frame(i);
        if (value < frame->Left() + frame->Width())
            throw GIFException(msg::WidthTooSmall);
    }
    if (value != Width()) {
        FScreenHeader->ScreenDescriptor().Width = static_cast<std::uint16_t>(value);
        Changed(this);
    }
}

void TGIFImage::SetHeight(int value)
{
    for (int i = 0; i < FFrames->ItemCount(); ++i) {
        const TGIFSubImage* frame = Frame(i);
        if (value < frame->Top() + frame->Height())
            throw GIFException(msg::HeightTooSmall);
    }
    if (value != Height()) {
        FScreenHeader->ScreenDescriptor().Height = static_cast<std::uint16_t>(value);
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

TFormatVersion TGIFImage::RequiredVersion() const
{
    TFormatVersion version = verUnknown;
    for (int i = 0; i < FFrames->ItemCount() && version != ver89a; ++i)
        version = std::max(version, Frame(i)->RequiredVersion());
    return version;
}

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

bool TGIFImage::DoDither() const
{
    return (PaintFlags & paintDither) != 0 && ((PaintFlags & paintAutoDither) == 0 || PaletteDisplay);
}

platform::HPALETTE TGIFImage::Palette()
{
    if (FPaletteBusy)
        throw GIFException(msg::NoColorTable);
    FPaletteBusy = true;
    struct BusyReset {
        bool& flag;
        ~BusyReset() { flag = false; }
    } reset{FPaletteBusy};

    if (FGlobalPaletteHandle != nullptr)
        return FGlobalPaletteHandle;
    if (DoDither()) {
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

void TGIFImage::SetPalette(platform::HPALETTE palette)
{
    if (palette == FGlobalPaletteHandle)
        return;
    if (FGlobalPaletteHandle != nullptr)
        platform::DeletePalette(FGlobalPaletteHandle);
    FGlobalPaletteHandle = palette;
}

void TGIFImage::AccountPixels(std::int64_t delta)
{
    if (delta > 0 && FPixelTotal + delta > MaxDocumentPixels)
        throw GIFException("The frames of the document would hold more than " + std::to_string(MaxDocumentPixels) +
                           " pixels in all, more than Loopcraft accepts");
    FPixelTotal += delta;
}

void TGIFImage::SetReductionDepth(int value)
{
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

} // namespace gif

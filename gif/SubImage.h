#pragma once
// One frame: image descriptor, local colour table, pixels and the extensions before it.
#include "gif/BlockCodes.h"
#include "gif/ColorMap.h"
#include "gif/Encoders.h"
#include "gif/Items.h"
#include "platform/Bitmap.h"
#include "platform/Geometry.h"
#include "platform/Palette.h"
#include "platform/PixelMemory.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace gif {

class TDecodeAhead;
class TGIFGraphicControlExtension;

// The 10-byte image descriptor, held exactly as in the file.
struct TImageDescriptor {
    std::uint8_t Separator = ImageSeparator;
    std::uint16_t Left = 0;
    std::uint16_t Top = 0;
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    // bit 7 local table present; bit 6 interlaced; bit 5 sort flag; bits 3-4 reserved;
    // bits 0-2 N, the table holding 2^(N+1) entries
    std::uint8_t Packed = 0;
};

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* document);
    ~TGIFSubImage() override;

    TFormatVersion RequiredVersion() const override;
    void SaveToStream(platform::TStream& stream) override;
    // Writes all SaveToStream does but the image data: the extensions and, unless the frame is
    // empty, the descriptor and local table. Returns how the image data is to be encoded;
    // nothing for an empty frame, which has none.
    std::optional<TFrameCoding> SaveHead(platform::TStream& stream);
    void LoadFromStream(platform::TStream& stream) override;
    // Loading as a frame of a list whose image data may be decoded ahead (or nullptr).
    void LoadFromStream(platform::TStream& stream, TDecodeAhead* ahead);

    void ClearFrame();
    bool IsEmpty() const;
    TGIFColorMap* EffectiveColorMap() const;
    // The table playback draws the frame's pixels with: EffectiveColorMap, but for a frame
    // without a table when there is no global one either, the first frame's own table, as the
    // painter takes the document's palette from it.
    const TGIFColorMap* DrawingColorMap() const;
    bool IsInterlaced() const { return (FDescriptor.Packed & 0x40) != 0; }
    int EntryBits() const { return FLocalMap->EntryBits(); }
    int ResolutionField() const { return EntryBits() - 1; }

    int Left() const { return FDescriptor.Left; }
    int Top() const { return FDescriptor.Top; }
    int Width() const { return FDescriptor.Width; }
    int Height() const { return FDescriptor.Height; }
    void SetLeft(int value) { SetFrameBounds(value, Top(), Width(), Height()); }
    void SetTop(int value) { SetFrameBounds(Left(), value, Width(), Height()); }
    void SetWidth(int value) { SetFrameBounds(Left(), Top(), value, Height()); }
    void SetHeight(int value) { SetFrameBounds(Left(), Top(), Width(), value); }
    void SetFrameBounds(int left, int top, int width, int height);
    platform::TRect FrameRect() const;

    void AllocPixels();
    // As AllocPixels, but the bytes are left as they come: for a caller that writes them all.
    void AllocPixelsUncleared();
    void EnsurePixels();
    void ReleasePixels();
    // Takes a buffer of Width() x Height() pixels filled elsewhere, with the checks and the
    // accounting of allocating one.
    void AdoptPixels(platform::TPixelMemory pixels);
    std::uint8_t* Pixels() { return FPixels.get(); }
    const std::uint8_t* Pixels() const { return FPixels.get(); }
    int PixelBytes() const { return FPixelBytes; }
    std::uint8_t* FrameRow(int y);
    std::uint8_t PixelAt(int x, int y);

    platform::HPALETTE FramePaletteQuery();
    void SetFramePalette(platform::HPALETTE handle);

    TImageDescriptor& Descriptor() { return FDescriptor; }
    const TImageDescriptor& Descriptor() const { return FDescriptor; }
    TGIFLocalColorMap* LocalMap() const { return FLocalMap; }
    TGIFExtensionList* ExtensionItems() const { return FExtensionItems; }

    bool IsTransparent() const { return FIsTransparent; }
    void SetIsTransparent(bool value) { FIsTransparent = value; }
    TGIFGraphicControlExtension* ControlExt() const { return FControlExt; }
    void SetControlExt(TGIFGraphicControlExtension* ext) { FControlExt = ext; }
    bool MaskPending() const { return FMaskPending; }

    // Rendering and import (FrameConversion.cpp).
    // The rendered 8-bit bitmap, made on first request; none for an empty frame or when a
    // progress handler aborted the rendering.
    platform::TBitmap* FrameBitmap();
    // Frees the cached rendering; a given bitmap is then imported.
    void SetFrameBitmap(platform::TBitmap* bitmap);
    bool HasBitmap() const { return FFrameBitmap != nullptr; }
    void SetHasBitmap(bool value);
    // 1 bit per pixel, set where the frame is transparent; none until a rendering decided it.
    platform::TBitmap* FrameMask() const { return FFrameMask.get(); }
    // Whether bitmap is this frame's bitmap or mask, which importing frees.
    bool OwnsBitmap(const platform::TBitmap* bitmap) const
    {
        return bitmap != nullptr && (bitmap == FFrameBitmap.get() || bitmap == FFrameMask.get());
    }
    bool HasMaskNow();
    void ReleaseBitmap();
    void ReleaseMask();
    // Imports a frame, a bitmap, an icon, a metafile, any other graphic or a picture.
    void Assign(const platform::TPersistent* source) override;
    // As Assign of a frame, but taking the source's pixels instead of copying them: the source
    // is left without pixels. A frame of one document becomes a frame of another at no cost for
    // its pixels (undo puts back the frames an edit left alone this way).
    void TakeFrame(TGIFSubImage& source);
    // Makes the transparent pixels of mask (any depth, frame size, non-zero = transparent)
    // transparent in the frame, with a new local colour entry.
    void ApplyMask(platform::TBitmap& mask);
    void Draw(platform::TCanvas& canvas, const platform::TRect& rect, bool tile, bool transparent);
    void StretchDraw(platform::TCanvas& canvas, const platform::TRect& rect, bool tile, bool transparent);
    // The frame's rectangle mapped from the logical screen into dest.
    platform::TRect ScaleRect(const platform::TRect& dest) const;
    // Crops a transparent frame to its smallest rectangle of visible pixels.
    void Trim();
    // Turns pixels that repeat what previous leaves on screen into transparent pixels.
    void Merge(TGIFSubImage* previous);
    // As Merge, for a caller that already knows the frame a new transparency of this frame would
    // share its index with: the first other frame that uses the global table and is transparent,
    // or none. Merging every frame of a long document in turn then needs no walk over all
    // frames for each.
    void Merge(TGIFSubImage* previous, const TGIFSubImage* lender);

    std::string ClassName() const override { return "TGIFSubImage"; }

protected:
    void AssignTo(platform::TPersistent* dest) const override;

private:
    // The frame as an 8-bit bitmap: its own indices, or dithered to the web cube.
    std::unique_ptr<platform::TBitmap> Render(bool dither);
    void RenderRows(platform::TBitmap& bitmap, bool dither);
    void ImportFrame(const TGIFSubImage& source);
    void ImportBitmap(platform::TBitmap& bitmap);
    void ImportGraphic(platform::TGraphic& graphic);
    void AllocatePixelBuffer(bool cleared);
    // Accounts for a buffer of the frame's size, which it returns, in place of the one it has;
    // throws, changing nothing, where the frame or its document would hold more than is
    // accepted.
    std::int64_t ReservePixels();
    void Progress(platform::TProgressStage stage, std::uint8_t percent, bool redrawNow, const char* message);
    bool CanAddTransparentColor() const;
    // The frame a new transparency shares its index with, looked up.
    const TGIFSubImage* TransparencyLender() const;
    int AllocateTransparentColor(std::optional<const TGIFSubImage*> lender);
    void MergeOver(TGIFSubImage* previous, std::optional<const TGIFSubImage*> lender);

    std::unique_ptr<platform::TBitmap> FFrameBitmap;
    std::unique_ptr<platform::TBitmap> FFrameMask;
    platform::HPALETTE FFramePalette = nullptr;
    bool FMaskPending = true;
    platform::TPixelMemory FPixels;
    int FPixelBytes = 0;
    TGIFLocalColorMap* FLocalMap;
    TImageDescriptor FDescriptor;
    TGIFExtensionList* FExtensionItems;
    bool FIsTransparent = false;
    TGIFGraphicControlExtension* FControlExt = nullptr;
};

} // namespace gif

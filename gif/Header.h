#pragma once
// The logical screen: signature, screen descriptor and global colour table; and the trailer.
#include "gif/ColorMap.h"
#include "gif/Items.h"

#include <cstdint>

namespace gif {

// The 7-byte logical screen descriptor, held exactly as in the file.
struct TLogicalScreenDescriptor {
    std::uint16_t Width = 0;
    std::uint16_t Height = 0;
    // bit 7 global table present; bits 4-6 colour resolution - 1; bit 3 sort flag;
    // bits 0-2 N, the table holding 2^(N+1) entries
    std::uint8_t Packed = 0;
    std::uint8_t BackgroundIndex = 0;
    // Pixel aspect ratio: 0 for none, else (ratio * 64) - 15.
    std::uint8_t AspectRatio = 0;
};

class TGIFHeader : public TGIFItem {
public:
    explicit TGIFHeader(TGIFImage* document);
    ~TGIFHeader() override;

    void Assign(const platform::TPersistent* source) override;
    TFormatVersion RequiredVersion() const override;
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

    void Clear();
    TLogicalScreenDescriptor& ScreenDescriptor() { return FScreenDescriptor; }
    const TLogicalScreenDescriptor& ScreenDescriptor() const { return FScreenDescriptor; }
    TGIFGlobalColorMap* GlobalMap() const { return FGlobalMap; }

    int BackgroundIndex() const { return FScreenDescriptor.BackgroundIndex; }
    void SetBackgroundIndex(int index);
    TColor BackgroundRGB() const;
    void SetBackgroundRGB(TColor color);
    int EntryBits() const;
    int ResolutionField() const { return EntryBits() - 1; }
    // Rebuilds the packed byte from the colour tables before the header is written.
    void RebuildPacked();

    std::string ClassName() const override { return "TGIFHeader"; }

private:
    TLogicalScreenDescriptor FScreenDescriptor;
    TGIFGlobalColorMap* FGlobalMap;
};

// The closing byte 0x3B; exists only while a file is read or written.
class TGIFTrailer : public TGIFItem {
public:
    using TGIFItem::TGIFItem;
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
    std::string ClassName() const override { return "TGIFTrailer"; }
};

} // namespace gif

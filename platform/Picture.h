#pragma once
// Icons, metafiles and the picture container with its registries of graphic types.
#include "platform/Bitmap.h"
#include "platform/Clipboard.h"
#include "platform/Graphics.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An icon: a colour image and an AND mask (1 bit per pixel, set = transparent).
class TIcon : public TGraphic {
public:
    TIcon() = default;
    // Takes copies of the image and mask (the mask must have the image's size).
    TIcon(const TBitmap& image, const TBitmap& mask);

    void Assign(const TPersistent* source) override;
    // The .ico layout: the first image of the directory, an uncompressed DIB of 1 to 32 bits
    // with its AND mask.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return FImage == nullptr; }
    int Width() const override { return FImage ? FImage->Width() : 0; }
    int Height() const override { return FImage ? FImage->Height() : 0; }

    const TBitmap* Image() const { return FImage.get(); }
    const TBitmap* Mask() const { return FMask.get(); }
    std::string ClassName() const override { return "TIcon"; }

private:
    std::unique_ptr<TBitmap> FImage;
    std::unique_ptr<TBitmap> FMask;
};

// A vector picture: filled rectangles in its own coordinate space, drawn scaled. What no
// record covers is left untouched when it is drawn.
class TMetafile : public TGraphic {
public:
    struct TRecord {
        TRect Rect;
        TColor Color;
    };

    void Assign(const TPersistent* source) override;
    // Our own record layout: "LCMF", width, height, record count, then the records.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override { return FWidth == 0 || FHeight == 0; }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }
    void SetSize(int width, int height);
    void AddRect(const TRect& rect, TColor color);
    const std::vector<TRecord>& Records() const { return FRecords; }
    std::string ClassName() const override { return "TMetafile"; }

private:
    int FWidth = 0;
    int FHeight = 0;
    std::vector<TRecord> FRecords;
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Holds one graphic; loads and saves it by file extension or clipboard format.
class TPicture : public TPersistent {
public:
    TGraphic* Graphic() const { return FGraphic.get(); }
    void SetGraphic(std::unique_ptr<TGraphic> graphic) { FGraphic = std::move(graphic); }
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    void Assign(const TPersistent* source) override;
    // Chooses the graphic type from the extension (case does not matter).
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    void LoadFromClipboardFormat(TClipboardFormat format, const std::vector<std::uint8_t>& data);

    // Registries shared by every picture. A later registration of the same key wins.
    static void RegisterFileFormat(const std::string& extension, const std::string& description,
                                   const std::string& className, TGraphicFactory factory);
    static void RegisterClipboardFormat(TClipboardFormat format, const std::string& className,
                                        TGraphicFactory factory);
    // Withdraws every registration of the class.
    static void UnregisterGraphicClass(const std::string& className);
    static bool SupportsClipboardFormat(TClipboardFormat format);
    // "Description (*.ext)" of every registered file format, in registration order.
    static std::vector<std::string> FileFormatDescriptions();

    std::string ClassName() const override { return "TPicture"; }

private:
    std::unique_ptr<TGraphic> FGraphic;
};

} // namespace platform

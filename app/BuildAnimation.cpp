#include "app/BuildAnimation.h"

#include "app/GifRoutines.h"
#include "app/ImageFileTypes.h"
#include "app/Settings.h"
#include "gif/WuQuantizer.h"
#include "platform/SafeFile.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace app {

using gif::TGIFImage;
using platform::TBitmap;

namespace {

// The settings as stored, except that the palette policy reads as the one chosen for this run;
// whatever is written still reaches the store underneath.
class TPalettePolicyOverlay : public platform::TSettingsStore {
public:
    TPalettePolicyOverlay(platform::TSettingsStore& stored, int paletteType) : FStored(stored), FPaletteType(paletteType) {}

    std::unique_ptr<platform::TSettingsKey> OpenKey(const std::string& path, bool canCreate) override
    {
        std::unique_ptr<platform::TSettingsKey> key = FStored.OpenKey(path, canCreate);
        if (path != SettingsKeyPath)
            return key;
        return std::make_unique<TKey>(std::move(key), FPaletteType);
    }

private:
    class TKey : public platform::TSettingsKey {
    public:
        TKey(std::unique_ptr<platform::TSettingsKey> stored, int paletteType)
            : FStored(std::move(stored)), FPaletteType(paletteType)
        {
        }
        std::optional<std::string> ReadString(const std::string& name) override
        {
            if (name == "PaletteType")
                return std::to_string(FPaletteType);
            return FStored ? FStored->ReadString(name) : std::nullopt;
        }
        bool WriteString(const std::string& name, const std::string& value) override
        {
            return FStored && FStored->WriteString(name, value);
        }

    private:
        std::unique_ptr<platform::TSettingsKey> FStored;
        int FPaletteType;
    };

    platform::TSettingsStore& FStored;
    int FPaletteType;
};

std::string LoadErrorText(const std::string& fileName)
{
    return "Error loading " + fileName + "! Loopcraft does not support the file type or it is a corrupted file.";
}

std::optional<int> PaletteType(TBuildPalette palette)
{
    switch (palette) {
    case TBuildPalette::Global: return 0;
    case TBuildPalette::Web: return 1;
    case TBuildPalette::Local: return 2;
    case TBuildPalette::Stored: break;
    }
    return std::nullopt;
}

// Widens and heightens the animation as far as the picture needs; shrinking it would cut frames.
void GrowToFit(TGIFImage& document, const TBitmap& picture)
{
    if (document.Frames()->ItemCount() == 0)
        return;
    document.SetWidth(std::max(document.Width(), picture.Width()));
    document.SetHeight(std::max(document.Height(), picture.Height()));
}

// Appends the picture as a frame, fitted as fit says (grown into without it); false when it was
// left out.
bool AppendPicture(TGIFImage& document, TBitmap& picture, int quality, const TAskFitPicture& fit)
{
    if (!fit) {
        GrowToFit(document, picture);
    } else if (document.Frames()->ItemCount() > 0 &&
               (picture.Width() > document.Width() + 1 || picture.Height() > document.Height() + 1)) {
        const std::optional<bool> trim = fit();
        if (!trim)
            return false;
        ResolveFrameSize(document, picture, *trim);
    }
    AddBitmapFrame(document, picture, document.Frames()->ItemCount(), quality);
    return true;
}

// A GIF file whose frames all go in; false when it holds fewer than two non-empty frames, and
// it is added as one picture like any other file.
bool AddAnimatedGif(TGIFImage& document, const std::string& fileName, int quality, bool& failed,
                    const TAskFitPicture& fit)
{
    TGIFImage probe;
    probe.SetPaintFlags(0);
    if (!LoadGifFile(probe, fileName)) {
        failed = true;
        return false;
    }
    if (!HasSeveralFrames(probe))
        return false;
    if (document.Frames()->ItemCount() == 0) {
        document.Assign(&probe);
        return true;
    }
    for (int i = 0; i < probe.Frames()->ItemCount(); ++i) {
        TBitmap* picture = probe.Frame(i)->FrameBitmap();
        if (picture != nullptr)
            AppendPicture(document, *picture, quality, fit);
    }
    return true;
}

void AddFile(TGIFImage& document, const std::string& fileName, TBitmap& work, const TBuildOptions& options,
             const TAskFitPicture& fit)
{
    const int quality = options.Quality;
    const int type = ImageFileType(fileName);
    if (type == ftGif) {
        bool failed = false;
        if (AddAnimatedGif(document, fileName, quality, failed, fit) || failed)
            return;
    }
    // The frame chooses the picture's colours itself (AddBitmapFrame): it takes them in full.
    if (LoadImageFile(fileName, work, type, TPictureColors::Full) != 0) {
        // A picture file that is there but cannot be read fails without a word in the editor,
        // where the frame list shows what came in; a build without a window would drop it unseen.
        std::error_code error;
        if (type != ftGif && type != ftUnknown && std::filesystem::exists(fileName, error))
            platform::MessageDlg(LoadErrorText(fileName), platform::TMsgDlgType::mtWarning, platform::mbOKOnly);
        return;
    }
    const int clearWidth = work.Width();
    // Only the image reader keeps a picture's alpha: a GIF or BMP file comes without one.
    if (AppendPicture(document, work, quality, fit) && options.ImageTransparency && TImageReader::Reads(type))
        MakePixelsClear(document, document.Frames()->ItemCount() - 1, SharedImageReader().ClearPixels(), clearWidth);
}

} // namespace

int BuildDocument(TGIFImage& document, const std::vector<std::string>& images, const TBuildOptions& options,
                  const TAskFitPicture& fit, std::vector<std::string>* sources)
{
    std::optional<TPalettePolicyOverlay> overlay;
    std::optional<platform::TScopedSettingsStore> overlaid;
    if (const auto type = PaletteType(options.Palette)) {
        overlay.emplace(platform::SettingsStore(), *type);
        overlaid.emplace(*overlay);
    }
    TBitmap work;
    for (const std::string& fileName : images) {
        AddFile(document, fileName, work, options, fit);
        if (sources != nullptr)
            sources->resize(static_cast<std::size_t>(document.Frames()->ItemCount()), fileName);
    }
    const int count = document.Frames()->ItemCount();
    if (count == 0)
        return 0;
    SetPlayCount(document, options.PlayCount);
    for (int i = 0; i < count; ++i)
        SetFrameDelay(*document.Frame(i), options.DelayCentis);
    return count;
}

int BuildAnimation(const std::vector<std::string>& images, const std::string& out, const TBuildOptions& options)
{
    TGIFImage document;
    const int count = BuildDocument(document, images, options);
    if (count == 0)
        return 0;
    NormalizeDocument(document, false);
    platform::WriteFileSafely(out, [&document](platform::TStream& stream) { document.SaveToStream(stream); });
    return count;
}

TPictureFrames::TPictureFrames(TGIFImage& document, int quality)
    : FDocument(document), FQuality(std::clamp(quality, 1, 100))
{
}

void TPictureFrames::Add(TBitmap& picture, std::uint16_t delayCentis)
{
    TPalettePolicyOverlay overlay(platform::SettingsStore(), *PaletteType(TBuildPalette::Local));
    const platform::TScopedSettingsStore overlaid(overlay);
    const int index = AddBitmapFrame(FDocument, picture, FDocument.Frames()->ItemCount(), FQuality);
    gif::TGIFSubImage& frame = *FDocument.Frame(index);
    SetFrameDelay(frame, delayCentis);
    // The import leaves the frame's picture beside its pixels, as large again; a frame is drawn
    // again when shown, and a long video or recording would otherwise be held twice.
    frame.SetHasBitmap(false);
}

void TPictureFrames::Finish()
{
    if (FDocument.Frames()->ItemCount() > 0)
        SetPlayCount(FDocument, 0);
}

} // namespace app

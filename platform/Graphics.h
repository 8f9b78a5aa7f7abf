#pragma once
// The abstract graphic: a picture type that the picture container can load, save and copy.
#include "platform/Geometry.h"
#include "platform/Object.h"
#include "platform/Palette.h"
#include "platform/Streams.h"

#include <vector>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class TCanvas;

enum class TProgressStage : std::uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

using TNotifyEvent = std::function<void(TObject* sender)>;
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage, std::uint8_t percentDone,
                                          bool redrawNow, const TRect& r, const std::string& msg)>;

class TGraphic : public TPersistent {
public:
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Loading and saving a file open a file stream and go through the stream operations.
    virtual void LoadFromFile(const std::string& fileName);
    virtual void SaveToFile(const std::string& fileName);

    // Draws the graphic into rect of the canvas, stretched to fill it.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
    virtual bool Empty() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual HPALETTE Palette() { return nullptr; }
    virtual void SetPalette(HPALETTE) {}

    // Clipboard data of the graphic: a format, the bytes, and a palette the caller then owns
    // (none when the graphic has none). Graphics that have no clipboard form raise
    // EInvalidGraphicOperation.
    virtual void SaveToClipboardFormat(unsigned& format, std::vector<std::uint8_t>& data, HPALETTE& palette);
    virtual void LoadFromClipboardFormat(unsigned format, const std::vector<std::uint8_t>& data, HPALETTE palette);

    // Graphics are equal only to themselves.
    bool Equals(const TGraphic& other) const { return this == &other; }

    bool Modified() const { return FModified; }
    void SetModified(bool value);
    bool PaletteModified() const { return FPaletteModified; }
    void SetPaletteModified(bool value) { FPaletteModified = value; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

    std::string ClassName() const override { return "TGraphic"; }

protected:
    // Marks the graphic modified and tells the change handler.
    virtual void Changed(TObject* sender);
    virtual void Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                          const TRect& r, const std::string& msg);

private:
    bool FModified = false;
    bool FPaletteModified = false;
    bool FTransparent = false;
};

} // namespace platform

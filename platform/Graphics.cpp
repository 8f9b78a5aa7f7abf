/*
 * Gives graphic types their shared behaviour. File loading and saving go through the subclass's
 * stream methods, and the clipboard methods refuse by default. Changed keeps the modified flag and
 * fires OnChange.
 */
#include "platform/Graphics.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"

namespace platform {

void TGraphic::LoadFromFile(const std::string& fileName)
{
    LoadFromStream(*OpenReadStream(fileName));
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    // A save that fails halfway must leave the file that was there.
    WriteFileSafely(fileName, [this](TStream& stream) { SaveToStream(stream); });
}

void TGraphic::SaveToClipboardFormat(unsigned&, std::vector<std::uint8_t>&, HPALETTE&)
{
    throw EInvalidGraphicOperation("Cannot place a " + ClassName() + " on the clipboard");
}

void TGraphic::LoadFromClipboardFormat(unsigned, const std::vector<std::uint8_t>&, HPALETTE)
{
    throw EInvalidGraphicOperation("Cannot take a " + ClassName() + " from the clipboard");
}

void TGraphic::SetModified(bool value)
{
    // Setting true goes through Changed, so OnChange fires; clearing only resets the flag and
    // tells no one.
    if (value)
        Changed(this);
    else
        FModified = false;
}

void TGraphic::SetTransparent(bool value)
{
    // An unchanged value returns early, so it neither marks the graphic modified nor notifies.
    if (value != FTransparent) {
        FTransparent = value;
        Changed(this);
    }
}

void TGraphic::Changed(TObject* sender)
{
    // The flag is set before the handler runs, so a handler that reads Modified sees true.
    FModified = true;
    if (OnChange)
        OnChange(sender);
}

void TGraphic::Progress(TObject* sender, TProgressStage stage, std::uint8_t percentDone, bool redrawNow,
                        const TRect& r, const std::string& msg)
{
    if (OnProgress)
        OnProgress(sender, stage, percentDone, redrawNow, r, msg);
}

} // namespace platform

/*
 * Gives the base item and list behaviour shared by the document's parts, plus the loaders for the
 * frame list and the extension list. Items and lists pass warnings to their document when they
 * have one and drop them otherwise. Lists own their entries: deleting or clearing destroys them,
 * and each item's destructor detaches it, which DeleteAt and ClearItems set up so that no search
 * is needed. Loading the frame list repeatedly finds the next frame start, builds one sub-image
 * per frame and reports progress. The extension list reads consecutive extension blocks for one
 * frame until another kind of block begins.
 */
#include "gif/Items.h"
#include "gif/BlockScanner.h"
#include "gif/DecodeAhead.h"
#include "gif/Document.h"
#include "gif/Extensions.h"
#include "gif/GIFErrors.h"
#include "gif/SubImage.h"
#include "platform/Exceptions.h"
#include "platform/SafeFile.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cmath>

namespace gif {

void TGIFItem::ReportWarning(std::uint8_t severity, const std::string& message)
{
    if (FDocument != nullptr)
        FDocument->Warning(this, severity, message);
}

void TGIFItem::SaveToPath(const std::string& fileName)
{
    // Put in the file's place only once complete: a failed save leaves the old file whole.
    platform::WriteFileSafely(fileName, [this](platform::TStream& stream) { SaveToStream(stream); });
}

void TGIFItem::LoadFromPath(const std::string& fileName)
{
    LoadFromStream(*platform::OpenReadStream(fileName));
}

TGIFList::~TGIFList()
{
    // Destroying the list destroys every entry it still holds.
    ClearItems();
}

void TGIFList::ReportWarning(std::uint8_t severity, const std::string& message)
{
    if (FDocument != nullptr)
        FDocument->Warning(this, severity, message);
}

void TGIFList::SaveToStream(platform::TStream& stream)
{
    // Items are written in list order, with nothing between them.
    for (TGIFItem* item : FEntries)
        item->SaveToStream(stream);
}

void TGIFList::CheckIndex(int index, int count) const
{
    // The valid range is 0 to count - 1. InsertAt widens count by one so the end itself is
    // allowed.
    if (index < 0 || index >= count)
        platform::ListIndexError(index);
}

TGIFItem* TGIFList::Item(int index) const
{
    CheckIndex(index, ItemCount());
    return FEntries[static_cast<std::size_t>(index)];
}

int TGIFList::Append(TGIFItem* item)
{
    FEntries.push_back(item);
    return ItemCount() - 1;
}

void TGIFList::InsertAt(int index, TGIFItem* item)
{
    CheckIndex(index, ItemCount() + 1);
    FEntries.insert(FEntries.begin() + index, item);
}

void TGIFList::MoveItem(int from, int to)
{
    // Equal indices return before any check, so a matching pair is accepted even when out of
    // range.
    if (from == to)
        return;
    CheckIndex(from, ItemCount());
    CheckIndex(to, ItemCount());
    TGIFItem* item = FEntries[static_cast<std::size_t>(from)];
    // The target index counts positions after the removal. Example: moving 0 to 2 in [A,B,C] gives
    // [B,C,A].
    FEntries.erase(FEntries.begin() + from);
    FEntries.insert(FEntries.begin() + to, item);
}

void TGIFList::Detach(TGIFItem* item)
{
    if (item == FDeleting)
        return; // already taken out
    const auto it = std::find(FEntries.begin(), FEntries.end(), item);
    // An item not in the list is ignored.
    if (it != FEntries.end())
        FEntries.erase(it);
}

void TGIFList::DeleteAt(int index)
{
    CheckIndex(index, ItemCount());
    TGIFItem* item = FEntries[static_cast<std::size_t>(index)];
    FEntries.erase(FEntries.begin() + index);
    // The item's destructor detaches it: a search of the whole list for an item no longer in
    // it, which made deleting many frames one by one quadratic.
    TGIFItem* const outer = FDeleting;
    // Restoring the outer marker afterwards keeps it correct when the destructor itself deletes
    // from this list.
    FDeleting = item;
    delete item;
    FDeleting = outer;
}

void TGIFList::ClearItems()
{
    // Take the entries out before deleting them: every item's destructor detaches itself from
    // its list, and with the list already empty that finds nothing to search. Erasing one at
    // a time from the front would make clearing n items cost n^2, and a small file can hold a
    // million empty extension blocks.
    std::vector<TGIFItem*> entries;
    entries.swap(FEntries);
    for (TGIFItem* item : entries)
        delete item;
}

int TGIFList::IndexOf(const TGIFItem* item) const
{
    const auto it = std::find(FEntries.begin(), FEntries.end(), item);
    // Returns -1 when the item is absent, and the first position when it appears more than once.
    return it == FEntries.end() ? -1 : static_cast<int>(it - FEntries.begin());
}

TGIFSubImage* TGIFImageList::Frame(int index) const
{
    return static_cast<TGIFSubImage*>(Item(index));
}

namespace {

// part * 100 / whole, rounded to nearest.
std::uint8_t RoundedPercent(std::int64_t part, std::int64_t whole)
{
    if (whole <= 0)
        return 0;
    // Adding whole before dividing by 2 * whole rounds to nearest. Example: 1 of 3 gives 203/6 =
    // 33, and 2 of 3 gives 403/6 = 67.
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>((part * 200 + whole) / (2 * whole), 0, 100));
}

} // namespace

void TGIFImageList::LoadFromStream(platform::TStream& stream, platform::TObject* owner)
{
    auto* document = dynamic_cast<TGIFImage*>(owner);
    // The scope object turns extension counting off however the load ends, including by an
    // exception.
    struct TCountingScope {
        TGIFImage* Document;
        ~TCountingScope()
        {
            if (Document != nullptr)
                Document->CountExtensions(false);
        }
    } counting{document};
    if (document != nullptr)
        document->CountExtensions(true);
    // The helper from Start is passed to every frame's load and lives until this function returns.
    const auto ahead = TDecodeAhead::Start(stream);
    for (;;) {
        const TFrameStart start = NextFrameStart(stream);
        if (start == TFrameStart::End || start == TFrameStart::Trailer)
            return; // the trailer is read after the frames
        if (start == TFrameStart::Unknown) {
            // An unrecognised block ends frame loading with a warning instead of an error, and the
            // frames already read are kept.
            ReportWarning(WarningSeverity, msg::UnknownBlockType);
            return;
        }
        // Checked before each new frame, so at most MaxFrames frames are kept, and one more frame
        // start throws.
        if (ItemCount() >= MaxFrames)
            throw GIFException("The file holds more than " + std::to_string(MaxFrames) +
                               " frames, more than Loopcraft accepts",
                               platform::TErrorKind::ekRefusedBound);
        auto* frame = new TGIFSubImage(document);
        try {
            frame->LoadFromStream(stream, ahead.get());
        } catch (...) {
            // The frame is not in the list yet, so a failed load must delete it here before
            // rethrowing.
            delete frame;
            throw;
        }
        Append(frame);
        // Progress is the stream position as a percentage of its size. Example: position 512 of
        // 2048 reports 25.
        if (document != nullptr)
            document->Progress(this, platform::TProgressStage::psRunning,
                               RoundedPercent(stream.Position(), stream.Size()), DecodeBitmapOnLoad,
                               platform::TRect{}, "Loading...");
    }
}

void TGIFImageList::SaveToStream(platform::TStream& stream)
{
    const int count = ItemCount();
    for (int i = 0; i < count; ++i) {
        Frame(i)->SaveToStream(stream);
        // Reported after each frame: frame 1 of 3 reports 33, and the last frame reports 100.
        if (Document() != nullptr)
            Document()->Progress(this, platform::TProgressStage::psRunning, RoundedPercent(i + 1, count), false,
                                 platform::TRect{}, "Saving...");
    }
}

TGIFExtension* TGIFExtensionList::Extension(int index) const
{
    return static_cast<TGIFExtension*>(Item(index));
}

void TGIFExtensionList::LoadFromStream(platform::TStream& stream, platform::TObject* owner)
{
    // An owner that is not a sub-image gives a null frame, so extensions are then created without
    // one and are not counted.
    auto* frame = dynamic_cast<TGIFSubImage*>(owner);
    for (;;) {
        const TFramePart part = NextFramePart(stream);
        // Any other block ends the list, and a stray byte warns. The stream is left on that byte.
        if (part != TFramePart::Extension) {
            if (IsStray(part))
                ReportWarning(WarningSeverity, msg::InvalidIntroducer);
            return; // the frame reads on from that byte
        }
        // Stepping over the introducer lets the lookup read the label. The step back afterwards
        // leaves the stream on the label, where the extension's own load starts.
        stream.Seek(1, platform::TSeekOrigin::soCurrent);
        const TGIFExtensionClass* cls = TGIFExtension::LookupExtensionClass(stream);
        // An unknown label is fatal here, not a warning.
        if (cls == nullptr)
            throw GIFException(msg::UnknownExtension);
        if (frame != nullptr && frame->Document() != nullptr)
            frame->Document()->CountLoadedExtension();
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
        TGIFExtension* extension = cls->Create(frame);
        try {
            extension->LoadFromStream(stream);
        } catch (...) {
            // A failed load deletes the extension, which has not been appended yet.
            delete extension;
            throw;
        }
        Append(extension);
    }
}

} // namespace gif

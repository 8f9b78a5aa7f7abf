/*
 * Reads and writes the GIF signature, logical screen descriptor and global colour table, and the
 * one-byte trailer. The header owns its global colour map and keeps the descriptor bytes as read.
 * On save it asks the owning document for the required version and the write layout, and it builds
 * the file's packed byte from that layout rather than from the stored byte. Background index and
 * colour go through the global map, and an index past a non-empty table is replaced by 0 with a
 * warning. A header with no document cannot be saved, because no version can be chosen.
 */
#include "gif/Header.h"
#include "gif/BlockCodes.h"
#include "gif/Document.h"
#include "gif/Encoders.h"
#include "gif/GIFErrors.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

#include <cctype>

namespace gif {

using platform::GetWord;
using platform::PutWord;

// The map is created with the header as its owner, and the destructor deletes it.
TGIFHeader::TGIFHeader(TGIFImage* document) : TGIFItem(document), FGlobalMap(new TGIFGlobalColorMap(this))
{
    Clear();
}

TGIFHeader::~TGIFHeader()
{
    delete FGlobalMap;
}

void TGIFHeader::Clear()
{
    FGlobalMap->ClearColors();
    FScreenDescriptor = TLogicalScreenDescriptor{};
}

void TGIFHeader::Assign(const platform::TPersistent* source)
{
    if (const auto* other = dynamic_cast<const TGIFHeader*>(source)) {
        if (other == this)
            return;
        FGlobalMap->Assign(other->FGlobalMap);
        FScreenDescriptor = other->FScreenDescriptor;
        return;
    }
    // A bare colour map becomes the global table after the descriptor is reset to zeros.
    if (const auto* map = dynamic_cast<const TGIFColorMap*>(source)) {
        Clear();
        FGlobalMap->Assign(map);
        return;
    }
    TGIFItem::Assign(source);
}

TFormatVersion TGIFHeader::RequiredVersion() const
{
    // A sort flag on the global table or any non-zero aspect byte makes the header need 89a.
    // Otherwise 87a suffices.
    return FGlobalMap->Sorted() || FScreenDescriptor.AspectRatio != 0 ? ver89a : ver87a;
}

void TGIFHeader::SetBackgroundIndex(int index)
{
    // With an empty table, any index is stored, narrowed to one byte.
    if (index >= FGlobalMap->ColorCount() && FGlobalMap->ColorCount() > 0) {
        ReportWarning(WarningSeverity, msg::InvalidColorIndex);
        index = 0;
    }
    FScreenDescriptor.BackgroundIndex = static_cast<std::uint8_t>(index);
}

TColor TGIFHeader::BackgroundRGB() const
{
    return FGlobalMap->ColorAt(FScreenDescriptor.BackgroundIndex);
}

void TGIFHeader::SetBackgroundRGB(TColor color)
{
    // The index comes from AddColorUnique, so setting a colour may grow the table, and the range
    // check then runs against the grown table.
    SetBackgroundIndex(FGlobalMap->AddColorUnique(color));
}

int TGIFHeader::EntryBits() const
{
    return FGlobalMap->EntryBits();
}

namespace {

// Bit 7 and the sort bit 3 are set only when a global table exists. Bits 4-6 hold the resolution,
// and bits 0-2 hold the table's entry bits minus one, or the document's bits when there is no
// table. Example: 20 sorted colours at resolution 7 give 0x80|0x08|0x70|4 = 0xFC.
std::uint8_t ScreenPacked(int globalCount, bool sorted, int documentBits, int resolution)
{
    std::uint8_t packed = 0;
    if (globalCount > 0) {
        packed |= 0x80;
        if (sorted)
            packed |= 0x08;
    }
    packed |= static_cast<std::uint8_t>((resolution & 7) << 4);
    packed |= static_cast<std::uint8_t>(globalCount > 0 ? (EntryBitsOf(globalCount) - 1) & 7 : (documentBits - 1) & 7);
    return packed;
}

} // namespace

void TGIFHeader::RebuildPacked()
{
    // Without a document, the header's own table bits stand in for both values.
    const int resolution = Document() != nullptr ? Document()->DocumentResolution() : ResolutionField();
    const int documentBits = Document() != nullptr ? Document()->DocumentBits() : EntryBits();
    FScreenDescriptor.Packed = ScreenPacked(FGlobalMap->ColorCount(), FGlobalMap->Sorted(), documentBits, resolution);
}

namespace {

bool IsGIFSignature(const std::uint8_t* bytes)
{
    // Only the first three bytes are compared, ignoring case. The version bytes are not checked.
    return std::toupper(bytes[0]) == 'G' && std::toupper(bytes[1]) == 'I' && std::toupper(bytes[2]) == 'F';
}

} // namespace

void TGIFHeader::LoadFromStream(platform::TStream& stream)
{
    const std::int64_t start = stream.Position();
    std::uint8_t signature[6];
    ReadChecked(stream, signature, 6);
    if (!IsGIFSignature(signature)) {
        // Some files carry a 4-byte prefix before the signature.
        stream.SetPosition(start + 4);
        ReadChecked(stream, signature, 6);
        if (!IsGIFSignature(signature))
            throw GIFException(msg::InvalidSignature);
    }
    std::uint8_t descriptor[7];
    ReadChecked(stream, descriptor, 7);
    FScreenDescriptor.Width = GetWord(descriptor);
    FScreenDescriptor.Height = GetWord(descriptor + 2);
    FScreenDescriptor.Packed = descriptor[4];
    FScreenDescriptor.BackgroundIndex = descriptor[5];
    FScreenDescriptor.AspectRatio = descriptor[6];
    // 2 << N gives 2^(N+1) entries: N = 0 reads 2 triples, and N = 7 reads 256.
    if ((FScreenDescriptor.Packed & 0x80) != 0)
        FGlobalMap->ReadTriples(stream, 2 << (FScreenDescriptor.Packed & 7));
    else
        FGlobalMap->ClearColors();
}

void TGIFHeader::SaveToStream(platform::TStream& stream)
{
    // Without a document the version stays unknown, so the save throws.
    const TFormatVersion version = Document() != nullptr ? Document()->RequiredVersion() : verUnknown;
    if (version == verUnknown)
        throw GIFException(msg::UnsupportedVersion);
    // The header keeps the packed byte of its own tables; the file gets that of the tables as
    // written, where the global one may be padded.
    const TGIFImage::TWriteLayout* saving = Document()->SavingLayout();
    // The layout of a document save in progress is reused, so the header agrees with the tables
    // written after it.
    const TGIFImage::TWriteLayout layout = saving != nullptr ? *saving : Document()->WriteLayout();
    // This updates the stored packed byte, although byte 10 of the file is built from the layout
    // below.
    RebuildPacked();
    std::uint8_t bytes[13] = {'G', 'I', 'F', '8', version == ver87a ? std::uint8_t('7') : std::uint8_t('9'), 'a'};
    PutWord(bytes + 6, FScreenDescriptor.Width);
    PutWord(bytes + 8, FScreenDescriptor.Height);
    bytes[10] = ScreenPacked(layout.GlobalCount, FGlobalMap->Sorted(), layout.DocumentBits, layout.DocumentResolution);
    // A background index past the table shows entry 0. Where the table is padded as far as the
    // index, the padding would give it a colour (pixels of that value show the padding's black),
    // so the file gets index 0, which shows the same.
    const int background = FScreenDescriptor.BackgroundIndex;
    // Example: 5 colours written as 8 entries with background 6 gives padded, so 0 is written. A
    // background of 9 lies past the padding and is kept.
    const bool padded = background >= FGlobalMap->ColorCount() && background < (1 << EntryBitsOf(layout.GlobalCount));
    // With an empty global table, the index is written unchanged.
    bytes[11] = static_cast<std::uint8_t>(FGlobalMap->ColorCount() > 0 && padded ? 0 : background);
    bytes[12] = FScreenDescriptor.AspectRatio;
    stream.WriteBuffer(bytes, 13);
    WriteTableEntries(*FGlobalMap, layout.GlobalCount, stream);
}

void TGIFTrailer::LoadFromStream(platform::TStream& stream)
{
    std::uint8_t b = 0;
    // A stream that ends before the trailer passes silently. Only a byte that is present but wrong
    // warns.
    if (stream.ReadByte(b) && b != FileTrailer)
        ReportWarning(WarningSeverity, msg::InvalidTrailer);
}

void TGIFTrailer::SaveToStream(platform::TStream& stream)
{
    stream.WriteByte(FileTrailer);
}

} // namespace gif

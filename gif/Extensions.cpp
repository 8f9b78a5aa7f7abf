/*
 * Reads and writes GIF extension blocks (graphic control, plain text, comment and application) and
 * keeps the two registries that pick the class for a block. LookupExtensionClass maps the label to
 * a class through the label registry, then lets each class's resolver refine that choice from the
 * bytes that follow; application blocks consult the identifier registry. It then returns the
 * stream to where it began. An instance's LoadFromStream expects the introducer and label first,
 * and SaveToStream writes them before the body. A graphic control extension mirrors its
 * transparency bit into its frame and registers itself as the frame's control extension.
 */
#include "gif/Extensions.h"
#include "gif/ColorMap.h"
#include "gif/Document.h"
#include "gif/GIFErrors.h"
#include "gif/SubImage.h"
#include "platform/ByteOrder.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace gif {

using platform::GetWord;
using platform::PutWord;

// Copies exactly 11 bytes and looks for no terminator, so the argument needs at least 11 readable
// bytes; "NETSCAPE2.0" fills the id without its trailing zero.
TAppId MakeAppId(const char* elevenChars)
{
    TAppId id{};
    std::memcpy(id.data(), elevenChars, id.size());
    return id;
}

// --- base

TGIFExtension::TGIFExtension(TGIFSubImage* frame)
    : TGIFItem(frame != nullptr ? frame->Document() : nullptr), FFrame(frame)
{
}

// Removes itself from its frame's extension list so that list keeps no pointer to a destroyed
// item; an extension without a frame is in no list.
TGIFExtension::~TGIFExtension()
{
    if (FFrame != nullptr)
        FFrame->ExtensionItems()->Detach(this);
}

void TGIFExtension::SaveToStream(platform::TStream& stream)
{
    const std::uint8_t bytes[2] = {ExtensionIntroducer, ExtensionLabel()};
    stream.WriteBuffer(bytes, 2);
}

void TGIFExtension::LoadFromStream(platform::TStream& stream)
{
    std::uint8_t bytes[2];
    ReadChecked(stream, bytes, 2);
    // Both bytes must match this class; a mismatched label means the block was given to the wrong
    // class.
    if (bytes[0] != ExtensionIntroducer)
        throw GIFException(msg::InvalidIntroducer);
    if (bytes[1] != ExtensionLabel())
        throw GIFException(msg::ExtensionMismatch);
}

const TGIFExtensionClass* TGIFExtension::LookupExtensionClass(platform::TStream& stream)
{
    const std::int64_t start = stream.Position();
    std::uint8_t label = 0;
    if (!stream.ReadByte(label))
        return nullptr;
    const TGIFExtensionClass* cls = FindExtensionClass(label);
    // Each resolver may read past what the one before it read. The application resolver consumes
    // the identification block, and the class it names then inspects the first data sub-block. The
    // walk ends when a resolver returns its own class, or with none when one returns null.
    while (cls != nullptr) {
        const TGIFExtensionClass* refined = cls->ResolveClass(cls, stream);
        if (refined == cls)
            break;
        cls = refined;
    }
    // Rewinds to just before the label, so nothing any resolver read is lost to the loader.
    stream.SetPosition(start);
    // An identification block longer than 11 bytes leaves the generic application class,
    // which cannot read a body; its data is kept like that of an unregistered identifier.
    if (cls == &TGIFApplicationExtension::Class())
        cls = &TGIFUnknownAppExtension::Class();
    return cls;
}

namespace {

// Used by classes whose choice the following bytes never change; returning self ends the
// resolution loop at once.
const TGIFExtensionClass* ResolveToSelf(const TGIFExtensionClass* self, platform::TStream&)
{
    return self;
}

template <class T>
TGIFExtension* CreateExtension(TGIFSubImage* frame)
{
    return new T(frame);
}

} // namespace

// --- graphic control

TGIFGraphicControlExtension::TGIFGraphicControlExtension(TGIFSubImage* frame) : TGIFExtension(frame)
{
    // Only the first graphic control extension made for a frame becomes its control extension;
    // later ones are never promoted here.
    if (frame != nullptr && frame->ControlExt() == nullptr)
        frame->SetControlExt(this);
}

TGIFGraphicControlExtension::~TGIFGraphicControlExtension()
{
    // Clears the frame's transparency only when this block had set it, and unhooks itself only
    // when it is the frame's control extension, leaving another one alone.
    if (Frame() != nullptr) {
        if (HasTransparency())
            Frame()->SetIsTransparent(false);
        if (Frame()->ControlExt() == this)
            Frame()->SetControlExt(nullptr);
    }
}

const TGIFExtensionClass& TGIFGraphicControlExtension::Class()
{
    static const TGIFExtensionClass cls{"TGIFGraphicControlExtension", &CreateExtension<TGIFGraphicControlExtension>,
                                        &ResolveToSelf};
    return cls;
}

void TGIFGraphicControlExtension::SetDisposalMode(int value)
{
    // Disposal occupies bits 2 to 4 (mask 0x1C) and value is cut to three bits: 2 gives 0x08, 9
    // gives 0x04, and the other bits are kept.
    FControlBlock.Packed = static_cast<std::uint8_t>((FControlBlock.Packed & ~0x1C) | ((value & 7) << 2));
}

void TGIFGraphicControlExtension::SetHasTransparency(bool value)
{
    if (value)
        FControlBlock.Packed |= 0x01;
    else
        FControlBlock.Packed &= static_cast<std::uint8_t>(~0x01);
    // Keeps the frame's transparency flag in step with bit 0.
    if (Frame() != nullptr)
        Frame()->SetIsTransparent(value);
}

void TGIFGraphicControlExtension::SetTransparentIndex(int value)
{
    // With no frame, or a map of zero colours, count is 0 and any value is stored, cut to its low
    // byte.
    const int count = Frame() != nullptr ? Frame()->EffectiveColorMap()->ColorCount() : 0;
    // Out of range falls back to index 0 with a warning, e.g. a 16-colour map and value 20.
    if (value >= count && count > 0) {
        ReportWarning(WarningSeverity, msg::InvalidColorIndex);
        value = 0;
    }
    FControlBlock.TransparentIndex = static_cast<std::uint8_t>(value);
}

TColor TGIFGraphicControlExtension::TransparentRGB() const
{
    // Precondition: a frame with an effective colour map, since both are used directly.
    return Frame()->EffectiveColorMap()->ColorAt(FControlBlock.TransparentIndex);
}

void TGIFGraphicControlExtension::SetTransparentRGB(TColor color)
{
    // Stores whatever index AddColorUnique returns for the colour in the frame's effective map.
    FControlBlock.TransparentIndex = static_cast<std::uint8_t>(Frame()->EffectiveColorMap()->AddColorUnique(color));
}

void TGIFGraphicControlExtension::LoadFromStream(platform::TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    // ReadGraphicControl fills the control block and reports what it met; a wrong size byte or an
    // early end only warns, so loading goes on.
    const TGraphicControlRead read = ReadGraphicControl(stream, FControlBlock);
    if (read.OtherSize)
        ReportWarning(WarningSeverity, msg::InvalidControlBlockSize);
    if (read.Short)
        ReportWarning(WarningSeverity, msg::PrematureEnd);
    // A transparency bit read from the file also marks the frame transparent, as
    // SetHasTransparency would.
    if (read.Transparent && Frame() != nullptr)
        Frame()->SetIsTransparent(true);
}

void TGIFGraphicControlExtension::SaveToStream(platform::TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    // The fixed size and terminator, whatever was read: every other decoder follows these bytes,
    // and ours, reading the block at its fixed length, would not notice a damaged one.
    std::uint8_t bytes[6] = {GraphicControlBlockSize, FControlBlock.Packed, 0, 0, FControlBlock.TransparentIndex,
                             BlockTerminator};
    // The delay word goes into bytes 2 and 3, between the packed byte and the transparent index.
    PutWord(bytes + 2, FControlBlock.Delay);
    stream.WriteBuffer(bytes, 6);
}

// --- lines

void ReadLines(platform::TStream& stream, TLines& lines)
{
    // Cleared first so that reloading replaces the lines rather than appending to them.
    lines.clear();
    std::uint8_t size = 0;
    char buffer[255];
    // Stops at the zero-size terminator or at end of stream; the 255-byte buffer holds the largest
    // sub-block a size byte can announce. A 4-byte sub-block "ab", zero, "c" gives the line "ab".
    while (stream.ReadByte(size) && size > 0) {
        ReadChecked(stream, buffer, size);
        // A line ends at its first zero byte, as text does.
        lines.emplace_back(buffer, static_cast<std::size_t>(std::find(buffer, buffer + size, '\0') - buffer));
    }
}

void WriteLines(platform::TStream& stream, const TLines& lines)
{
    for (const std::string& line : lines) {
        // Longer lines are split: 600 bytes go out as 255, 255 and 90, which read back as three
        // lines. An empty line writes nothing and is gone after reloading.
        for (std::size_t offset = 0; offset < line.size(); offset += 255) {
            const std::size_t n = std::min<std::size_t>(255, line.size() - offset);
            stream.WriteByte(static_cast<std::uint8_t>(n));
            stream.WriteBuffer(line.data() + offset, static_cast<std::int64_t>(n));
        }
    }
    // A single terminator follows all the lines, and is written even when there are none.
    stream.WriteByte(BlockTerminator);
}

// --- plain text

const TGIFExtensionClass& TGIFTextExtension::Class()
{
    static const TGIFExtensionClass cls{"TGIFTextExtension", &CreateExtension<TGIFTextExtension>, &ResolveToSelf};
    return cls;
}

void TGIFTextExtension::LoadFromStream(platform::TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    std::uint8_t bytes[13];
    // Always 13 bytes, whatever the size byte says; BlockSize is only remembered.
    ReadChecked(stream, bytes, 13);
    FTextBlock.BlockSize = bytes[0];
    FTextBlock.Left = GetWord(bytes + 1);
    FTextBlock.Top = GetWord(bytes + 3);
    FTextBlock.Width = GetWord(bytes + 5);
    FTextBlock.Height = GetWord(bytes + 7);
    FTextBlock.CellWidth = bytes[9];
    FTextBlock.CellHeight = bytes[10];
    FTextBlock.ForegroundIndex = bytes[11];
    FTextBlock.BackgroundIndex = bytes[12];
    ReadLines(stream, FLines);
}

void TGIFTextExtension::SaveToStream(platform::TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    std::uint8_t bytes[13];
    // The reader takes the block at its fixed length whatever its size byte says; written as
    // read, another size would put every other decoder out of step.
    bytes[0] = PlainTextBlockSize;
    PutWord(bytes + 1, FTextBlock.Left);
    PutWord(bytes + 3, FTextBlock.Top);
    PutWord(bytes + 5, FTextBlock.Width);
    PutWord(bytes + 7, FTextBlock.Height);
    bytes[9] = FTextBlock.CellWidth;
    bytes[10] = FTextBlock.CellHeight;
    bytes[11] = FTextBlock.ForegroundIndex;
    bytes[12] = FTextBlock.BackgroundIndex;
    stream.WriteBuffer(bytes, 13);
    WriteLines(stream, FLines);
}

// --- comment

const TGIFExtensionClass& TGIFCommentExtension::Class()
{
    static const TGIFExtensionClass cls{"TGIFCommentExtension", &CreateExtension<TGIFCommentExtension>,
                                        &ResolveToSelf};
    return cls;
}

void TGIFCommentExtension::LoadFromStream(platform::TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    ReadLines(stream, FLines);
}

void TGIFCommentExtension::SaveToStream(platform::TStream& stream)
{
    // A comment without text is a block without data sub-blocks, which giflib-based readers
    // refuse; leaving it out loses nothing.
    if (std::all_of(FLines.begin(), FLines.end(), [](const std::string& line) { return line.empty(); }))
        return;
    // Reached only with at least one non-empty line, so WriteLines writes at least one sub-block.
    TGIFExtension::SaveToStream(stream);
    WriteLines(stream, FLines);
}

// --- application

namespace {

// The generic application class cannot be instantiated on its own: a block that stays with
// it is read as an unregistered application extension (see LookupExtensionClass).
TGIFExtension* CreateUnknownApp(TGIFSubImage* frame)
{
    return new TGIFUnknownAppExtension(frame);
}

} // namespace

const TGIFExtensionClass& TGIFApplicationExtension::Class()
{
    // Registered under the application label. Its Create makes an unregistered-extension object,
    // and its resolver looks the identifier up.
    static const TGIFExtensionClass cls{"TGIFApplicationExtension", &CreateUnknownApp, &ResolveApplicationClass};
    return cls;
}

const TGIFExtensionClass* TGIFApplicationExtension::ResolveApplicationClass(const TGIFExtensionClass* self,
                                                                            platform::TStream& stream)
{
    const std::int64_t start = stream.Position();
    std::uint8_t size = 0;
    if (!stream.ReadByte(size))
        return nullptr;
    std::uint8_t id[11];
    // A 10-byte block is consumed, not rewound, and gives the unregistered class without a lookup,
    // so the next resolver starts right after it; a short read gives none.
    if (size == 10)
        return stream.Read(id, 10) < 10 ? nullptr : &TGIFUnknownAppExtension::Class();
    // An 11-byte identifier is looked up, and the stream stays at the first data sub-block so the
    // named class's resolver inspects that next.
    if (size == ApplicationBlockSize && stream.Read(id, 11) == 11) {
        TAppId identifier;
        std::copy(id, id + 11, identifier.begin());
        const TGIFExtensionClass* found = FindAppExtensionClass(identifier);
        return found != nullptr ? found : &TGIFUnknownAppExtension::Class();
    }
    // Any other size, or an 11-byte block cut short, rewinds to the size byte and keeps self,
    // ending the resolution.
    stream.SetPosition(start);
    return self;
}

std::string TGIFApplicationExtension::AppIdText() const
{
    // All 11 bytes, zero bytes included.
    return std::string(FAppId.begin(), FAppId.end());
}

void TGIFApplicationExtension::LoadFromStream(platform::TStream& stream)
{
    TGIFExtension::LoadFromStream(stream);
    std::uint8_t size = 0;
    ReadChecked(stream, &size, 1);
    // The 11-byte read takes one byte past a 10-byte block, and the seek back leaves that byte for
    // LoadBody as the first sub-block size.
    if (size == 10) {
        // A 10-byte identification block: the byte after it completes the 11-byte id.
        ReadChecked(stream, FAppId.data(), 11);
        stream.Seek(-1, platform::TSeekOrigin::soCurrent);
    } else if (size < ApplicationBlockSize) {
        throw GIFException(msg::UnsupportedAppBlockSize);
    } else {
        ReadChecked(stream, FAppId.data(), 11);
        // Bytes past the first 11 are skipped: a 12-byte block skips one.
        stream.Seek(size - ApplicationBlockSize, platform::TSeekOrigin::soCurrent);
    }
    LoadBody(stream);
}

void TGIFApplicationExtension::SaveToStream(platform::TStream& stream)
{
    TGIFExtension::SaveToStream(stream);
    const int size = IdentificationBlockSize();
    stream.WriteByte(static_cast<std::uint8_t>(size));
    stream.WriteBuffer(FAppId.data(), 11);
    // Sizes above 11 are padded with zeros, e.g. one zero byte for 12, which the loader skips.
    for (int i = ApplicationBlockSize; i < size; ++i)
        stream.WriteByte(0x00);
    SaveBody(stream);
}

// --- unknown application

const TGIFExtensionClass& TGIFUnknownAppExtension::Class()
{
    static const TGIFExtensionClass cls{"TGIFUnknownAppExtension", &CreateExtension<TGIFUnknownAppExtension>,
                                        &ResolveApplicationClass};
    return cls;
}

int TGIFUnknownAppExtension::IdentificationBlockSize() const
{
    // Read back from an 11-byte identification block, an extension whose identifier is
    // registered, or whose first sub-block is 11 bytes naming a registered identifier, becomes
    // that class, which parses these blocks as its own data: a loop extension drops them or
    // refuses the file. Such identifiers come from blocks of 10 or over 11 bytes. One byte
    // more keeps the extension unregistered when it is read back, with the same identifier
    // and blocks.
    bool claimed = FindAppExtensionClass(AppId()) != nullptr;
    if (!claimed && !FRawBlocks.empty() && FRawBlocks.front().Size() == 11) {
        TAppId named;
        std::copy_n(FRawBlocks.front().Data.begin(), named.size(), named.begin());
        claimed = FindAppExtensionClass(named) != nullptr;
    }
    // A claimed identifier gives 12. On reading back, size 12 leaves the resolver at the generic
    // class, which LookupExtensionClass turns into this one, and the loader skips the zero byte.
    return ApplicationBlockSize + (claimed ? 1 : 0);
}

void TGIFUnknownAppExtension::LoadBody(platform::TStream& stream)
{
    // Each sub-block is kept whole with its own size until the zero terminator or end of stream,
    // so SaveBody reproduces the same boundaries.
    FRawBlocks.clear();
    std::uint8_t size = 0;
    while (stream.ReadByte(size) && size != 0) {
        TGIFBlock block(size);
        ReadChecked(stream, block.Data.data(), size);
        FRawBlocks.push_back(std::move(block));
    }
}

void TGIFUnknownAppExtension::SaveBody(platform::TStream& stream)
{
    for (const TGIFBlock& block : FRawBlocks) {
        stream.WriteByte(block.Size());
        stream.WriteBuffer(block.Data.data(), block.Size());
    }
    stream.WriteByte(BlockTerminator);
}

// --- loop

TGIFAppExtNSLoop::TGIFAppExtNSLoop(TGIFSubImage* frame) : TGIFApplicationExtension(frame)
{
    // New loop extensions carry this identifier; one read from a file takes the file's identifier
    // in LoadFromStream.
    AppId() = MakeAppId("NETSCAPE2.0");
}

const TGIFExtensionClass& TGIFAppExtNSLoop::Class()
{
    static const TGIFExtensionClass cls{"TGIFAppExtNSLoop", &CreateExtension<TGIFAppExtNSLoop>,
                                        &ResolveApplicationClass};
    return cls;
}

void TGIFAppExtNSLoop::LoadBody(platform::TStream& stream)
{
    std::uint8_t n = 0;
    // Size and id bytes are read unchecked: data that ends inside the sub-blocks simply ends
    // the loop record there.
    if (!stream.ReadByte(n))
        return;
    // n counts the bytes left in the current sub-block, and the low three bits of its first byte
    // choose the field. For a 3-byte loop-count sub-block, n goes 3 to 2 after the id, then 0
    // after the word, and nothing is skipped.
    while (n != 0) {
        std::uint8_t id = 0;
        if (!stream.ReadByte(id))
            return;
        --n;
        if ((id & 7) == LoopCountSubBlock) {
            // A sub-block too short for its field's bytes is refused outright.
            if (n < 2)
                throw GIFException(msg::InvalidData);
            std::uint8_t bytes[2];
            ReadChecked(stream, bytes, 2);
            LoopCount = GetWord(bytes);
            n -= 2;
        } else if ((id & 7) == BufferingSubBlock) {
            if (n < 4)
                throw GIFException(msg::InvalidData);
            std::uint8_t bytes[4];
            ReadChecked(stream, bytes, 4);
            // Four bytes, lowest first.
            BufferingSize = static_cast<std::uint32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16)) |
                            (static_cast<std::uint32_t>(bytes[3]) << 24);
            n -= 4;
        }
        // Unrecognised ids and any trailing bytes are skipped; a skip past the end leaves the
        // stream at its end and stops loading.
        if (n > 0) {
            const std::int64_t remaining = stream.Size() - stream.Position();
            if (n > remaining) {
                stream.Seek(0, platform::TSeekOrigin::soEnd);
                return;
            }
            stream.Seek(n, platform::TSeekOrigin::soCurrent);
        }
        if (!stream.ReadByte(n))
            return;
    }
}

void TGIFAppExtNSLoop::SaveBody(platform::TStream& stream)
{
    // A loop extension is read under an identifier no class claims when its first sub-block
    // names one of the loop's identifiers: the class resolution reads on into that block.
    // Written without it, such an extension would read back unregistered, its loop count lost.
    if (FindAppExtensionClass(AppId()) == nullptr) {
        // Searches the newest registration first and takes an identifier whose current lookup
        // still gives this class, so one overridden by a later registration is never used.
        const auto& registry = AppExtensionRegistry();
        const auto ours = std::find_if(registry.rbegin(), registry.rend(), [](const TAppExtensionRecord& record) {
            return FindAppExtensionClass(record.Identifier) == &Class();
        });
        // When no identifier maps to this class, no naming sub-block is written.
        if (ours != registry.rend()) {
            stream.WriteByte(ApplicationBlockSize);
            stream.WriteBuffer(ours->Identifier.data(), 11);
        }
    }
    std::uint8_t loop[5] = {0x03, LoopCountSubBlock, 0, 0, 0};
    PutWord(loop + 2, LoopCount);
    // Only four of the five bytes go out: size 3, the loop-count id and the count word.
    stream.WriteBuffer(loop, 4);
    // Written only when non-zero, so a zero read back and "not stored" are the same.
    if (BufferingSize != 0) {
        const std::uint8_t buffering[6] = {0x05,
                                           BufferingSubBlock,
                                           static_cast<std::uint8_t>(BufferingSize & 0xFF),
                                           static_cast<std::uint8_t>((BufferingSize >> 8) & 0xFF),
                                           static_cast<std::uint8_t>((BufferingSize >> 16) & 0xFF),
                                           static_cast<std::uint8_t>(BufferingSize >> 24)};
        stream.WriteBuffer(buffering, 6);
    }
    stream.WriteByte(BlockTerminator);
}

// --- registries

namespace {

std::unique_ptr<TExtensionList>& ExtensionRegistrySlot()
{
    // Created on first use and then kept for the rest of the process, unless
    // FreeExtensionRegistries resets it.
    static std::unique_ptr<TExtensionList> registry;
    return registry;
}

std::unique_ptr<TAppExtensionList>& AppExtensionRegistrySlot()
{
    static std::unique_ptr<TAppExtensionList> registry;
    return registry;
}

} // namespace

TExtensionList& ExtensionRegistry()
{
    auto& slot = ExtensionRegistrySlot();
    // The built-in classes are filled in only when the slot is empty, i.e. on first use or after a
    // reset.
    if (!slot) {
        slot = std::make_unique<TExtensionList>();
        slot->push_back({&TGIFTextExtension::Class(), PlainTextLabel});
        slot->push_back({&TGIFGraphicControlExtension::Class(), GraphicControlLabel});
        slot->push_back({&TGIFCommentExtension::Class(), CommentLabel});
        slot->push_back({&TGIFApplicationExtension::Class(), ApplicationLabel});
    }
    return *slot;
}

TAppExtensionList& AppExtensionRegistry()
{
    auto& slot = AppExtensionRegistrySlot();
    if (!slot) {
        slot = std::make_unique<TAppExtensionList>();
        // Both identifiers map to the loop class; a loop extension with an unregistered identifier
        // saves under the last one still mapped there.
        slot->push_back({&TGIFAppExtNSLoop::Class(), MakeAppId("NETSCAPE2.0")});
        slot->push_back({&TGIFAppExtNSLoop::Class(), MakeAppId("ANIMEXTS1.0")});
    }
    return *slot;
}

// References returned earlier dangle afterwards, and user registrations are lost; the next access
// rebuilds only the built-in classes.
void FreeExtensionRegistries()
{
    ExtensionRegistrySlot().reset();
    AppExtensionRegistrySlot().reset();
}

void RegisterExtension(std::uint8_t label, const TGIFExtensionClass* cls)
{
    // Appends without removing duplicates; an older entry for the same label stays but is
    // shadowed.
    ExtensionRegistry().push_back({cls, label});
}

const TGIFExtensionClass* FindExtensionClass(std::uint8_t label)
{
    const auto& registry = ExtensionRegistry();
    // Newest first, so the latest registration of a label wins.
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if (it->Label == label)
            return it->Class;
    return nullptr;
}

void RegisterAppExtension(const TAppId& identifier, const TGIFExtensionClass* cls)
{
    AppExtensionRegistry().push_back({cls, identifier});
}

const TGIFExtensionClass* FindAppExtensionClass(const TAppId& identifier)
{
    const auto& registry = AppExtensionRegistry();
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if (it->Identifier == identifier)
            return it->Class;
    return nullptr;
}

} // namespace gif

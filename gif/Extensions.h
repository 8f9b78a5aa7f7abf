#pragma once
// Extension blocks and the two registries that decide which class reads a block.
#include "gif/BlockCodes.h"
#include "gif/BlockScanner.h"
#include "gif/Items.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gif {

class TGIFExtension;

// A class of extension, as the registries hold it: how to make one and how to refine the
// choice from the bytes after the label.
struct TGIFExtensionClass {
    const char* Name;
    TGIFExtension* (*Create)(TGIFSubImage* frame);
    // Returns the class that should read the block, self when it reads it, or none.
    const TGIFExtensionClass* (*ResolveClass)(const TGIFExtensionClass* self, platform::TStream& stream);
};

using TAppId = std::array<std::uint8_t, 11>; // 8-byte identifier + 3-byte authentication code
TAppId MakeAppId(const char* elevenChars);

class TGIFExtension : public TGIFItem {
public:
    explicit TGIFExtension(TGIFSubImage* frame);
    ~TGIFExtension() override;

    TGIFSubImage* Frame() const { return FFrame; }
    TFormatVersion RequiredVersion() const override { return ver89a; }
    // Writes the introducer and the label.
    void SaveToStream(platform::TStream& stream) override;
    // Reads and checks the introducer and the label.
    void LoadFromStream(platform::TStream& stream) override;
    virtual std::uint8_t ExtensionLabel() const = 0;

    // Given a stream just after an extension introducer, the class to instantiate or none. The
    // stream is left where it was, unless the label itself is missing.
    static const TGIFExtensionClass* LookupExtensionClass(platform::TStream& stream);

    std::string ClassName() const override { return "TGIFExtension"; }

private:
    TGIFSubImage* FFrame;
};

// Label 0xF9: delay, disposal and transparency of the frame it precedes.
class TGIFGraphicControlExtension : public TGIFExtension {
public:
    // The block after the label (BlockScanner.h).
    using TControlBlock = TGraphicControlBlock;

    explicit TGIFGraphicControlExtension(TGIFSubImage* frame);
    ~TGIFGraphicControlExtension() override;
    static const TGIFExtensionClass& Class();

    std::uint8_t ExtensionLabel() const override { return GraphicControlLabel; }
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

    TControlBlock& ControlBlock() { return FControlBlock; }
    const TControlBlock& ControlBlock() const { return FControlBlock; }
    int DelayCentis() const { return FControlBlock.Delay; }
    void SetDelayCentis(int value) { FControlBlock.Delay = static_cast<std::uint16_t>(value); }
    int DisposalMode() const { return (FControlBlock.Packed >> 2) & 7; }
    void SetDisposalMode(int value);
    bool WaitForInput() const { return (FControlBlock.Packed & 0x02) != 0; }
    bool HasTransparency() const { return (FControlBlock.Packed & 0x01) != 0; }
    void SetHasTransparency(bool value);
    int TransparentIndex() const { return FControlBlock.TransparentIndex; }
    void SetTransparentIndex(int value);
    TColor TransparentRGB() const;
    void SetTransparentRGB(TColor color);

    std::string ClassName() const override { return "TGIFGraphicControlExtension"; }

private:
    TControlBlock FControlBlock;
};

// Lines of text, one per data sub-block; shared by the comment and plain-text blocks.
using TLines = std::vector<std::string>;
void ReadLines(platform::TStream& stream, TLines& lines);
void WriteLines(platform::TStream& stream, const TLines& lines);

// Label 0x01: text drawn on a grid of character cells.
class TGIFTextExtension : public TGIFExtension {
public:
    // The 13 bytes after the label, in file order.
    struct TTextBlock {
        std::uint8_t BlockSize = PlainTextBlockSize; // as read; written as 12 whatever it is
        std::uint16_t Left = 0;
        std::uint16_t Top = 0;
        std::uint16_t Width = 0;
        std::uint16_t Height = 0;
        std::uint8_t CellWidth = 0;
        std::uint8_t CellHeight = 0;
        std::uint8_t ForegroundIndex = 0;
        std::uint8_t BackgroundIndex = 0;
    };

    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& Class();

    std::uint8_t ExtensionLabel() const override { return PlainTextLabel; }
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

    TLines& Lines() { return FLines; }
    const TLines& Lines() const { return FLines; }
    TTextBlock& TextBlock() { return FTextBlock; }
    const TTextBlock& TextBlock() const { return FTextBlock; }

    std::string ClassName() const override { return "TGIFTextExtension"; }

private:
    TLines FLines;
    TTextBlock FTextBlock;
};

// Label 0xFE: comment text.
class TGIFCommentExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& Class();

    std::uint8_t ExtensionLabel() const override { return CommentLabel; }
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;

    TLines& Lines() { return FLines; }
    const TLines& Lines() const { return FLines; }

    std::string ClassName() const override { return "TGIFCommentExtension"; }

private:
    TLines FLines;
};

// Label 0xFF: base of the application extensions; the identifier decides the subclass.
class TGIFApplicationExtension : public TGIFExtension {
public:
    using TGIFExtension::TGIFExtension;
    static const TGIFExtensionClass& Class();

    std::uint8_t ExtensionLabel() const override { return ApplicationLabel; }
    void SaveToStream(platform::TStream& stream) override;
    void LoadFromStream(platform::TStream& stream) override;
    virtual void SaveBody(platform::TStream& stream) = 0;
    virtual void LoadBody(platform::TStream& stream) = 0;

    TAppId& AppId() { return FAppId; }
    const TAppId& AppId() const { return FAppId; }
    std::string AppIdText() const;

    std::string ClassName() const override { return "TGIFApplicationExtension"; }

protected:
    static const TGIFExtensionClass* ResolveApplicationClass(const TGIFExtensionClass* self,
                                                             platform::TStream& stream);
    // The identification block size SaveToStream writes: the 11 identifier bytes, then zeros.
    virtual int IdentificationBlockSize() const { return ApplicationBlockSize; }

private:
    TAppId FAppId{};
};

// One raw data sub-block.
struct TGIFBlock {
    explicit TGIFBlock(std::uint8_t size) : Data(size, 0) {}
    std::uint8_t Size() const { return static_cast<std::uint8_t>(Data.size()); }
    std::vector<std::uint8_t> Data;
};

// An application extension whose identifier is not registered: its data kept as read.
class TGIFUnknownAppExtension : public TGIFApplicationExtension {
public:
    using TGIFApplicationExtension::TGIFApplicationExtension;
    static const TGIFExtensionClass& Class();

    void SaveBody(platform::TStream& stream) override;
    void LoadBody(platform::TStream& stream) override;

    std::vector<TGIFBlock>& RawBlocks() { return FRawBlocks; }
    const std::vector<TGIFBlock>& RawBlocks() const { return FRawBlocks; }

    std::string ClassName() const override { return "TGIFUnknownAppExtension"; }

protected:
    int IdentificationBlockSize() const override;

private:
    std::vector<TGIFBlock> FRawBlocks;
};

// The looping extension ("NETSCAPE2.0" or "ANIMEXTS1.0").
class TGIFAppExtNSLoop : public TGIFApplicationExtension {
public:
    explicit TGIFAppExtNSLoop(TGIFSubImage* frame);
    static const TGIFExtensionClass& Class();

    void SaveBody(platform::TStream& stream) override;
    void LoadBody(platform::TStream& stream) override;

    std::uint16_t LoopCount = 0;     // 0 = repeat forever
    std::uint32_t BufferingSize = 0; // 0 = not stored

    std::string ClassName() const override { return "TGIFAppExtNSLoop"; }
};

// Registries: later registrations of the same key win.
void RegisterExtension(std::uint8_t label, const TGIFExtensionClass* cls);
const TGIFExtensionClass* FindExtensionClass(std::uint8_t label);
void RegisterAppExtension(const TAppId& identifier, const TGIFExtensionClass* cls);
const TGIFExtensionClass* FindAppExtensionClass(const TAppId& identifier);

struct TExtensionRecord {
    const TGIFExtensionClass* Class;
    std::uint8_t Label;
};
struct TAppExtensionRecord {
    const TGIFExtensionClass* Class;
    TAppId Identifier;
};
using TExtensionList = std::vector<TExtensionRecord>;
using TAppExtensionList = std::vector<TAppExtensionRecord>;
// The process-wide registries, created with the built-in classes on first use.
TExtensionList& ExtensionRegistry();
TAppExtensionList& AppExtensionRegistry();
// Frees both registries, as the library does at shutdown; they are made again on next use.
void FreeExtensionRegistries();

} // namespace gif

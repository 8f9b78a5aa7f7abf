/*
 * Implements the info command. RunInfo takes exactly one file operand and loads the document,
 * collecting its load warnings. PrintDocument then writes a text report to standard output: the
 * version and logical screen first, then each frame in turn, and within each frame its extensions
 * in list order. PrintExtension picks a layout by the extension's concrete type. Quoted escapes
 * comment and text lines so that control bytes and bytes outside ASCII print as \xNN. The warnings
 * are printed last, after the whole document.
 */
#include "cli/Commands.h"
#include "cli/Options.h"
#include "gif/GIFImage.h"

#include <iostream>
#include <sstream>

namespace cli {

namespace {

const char* VersionText(gif::TFormatVersion version)
{
    // Any value other than the two named versions falls to the last text.
    switch (version) {
    case gif::ver87a: return "GIF87a";
    case gif::ver89a: return "GIF89a";
    default: return "unknown (no frames)";
    }
}

std::string TableText(const gif::TGIFColorMap& map)
{
    if (map.ColorCount() == 0)
        return "none";
    // For example, a sorted table of 16 colours prints as "16 entries (sorted)", and an empty or
    // absent table prints as "none".
    return std::to_string(map.ColorCount()) + " entries" + (map.Sorted() ? " (sorted)" : "");
}

std::string Quoted(const std::string& line)
{
    std::ostringstream out;
    out << '"';
    // Each byte is read as unsigned so that bytes from 0x80 up compare as large, not negative. A
    // quote or backslash gets a backslash before it. Bytes below 0x20 and from 0x7F up become \x
    // plus two lowercase hex digits: a tab (9) prints as \x09 and byte 0xE9 as \xe9.
    for (const unsigned char c : line) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c < 0x20 || c >= 0x7F)
            out << "\\x" << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
        else
            out << c;
    }
    out << '"';
    return out.str();
}

void PrintLines(std::ostream& out, const gif::TLines& lines)
{
    for (const std::string& line : lines)
        out << "      " << Quoted(line) << "\n";
}

void PrintExtension(std::ostream& out, const gif::TGIFExtension& extension)
{
    // The casts are tried in this order and the first match wins. An extension of none of these
    // types prints only its label in hex; a label of 254, for example, prints as 0xfe.
    if (const auto* control = dynamic_cast<const gif::TGIFGraphicControlExtension*>(&extension)) {
        out << "    Graphic control: disposal " << control->DisposalMode() << ", delay " << control->DelayCentis()
            << ", user input " << (control->WaitForInput() ? "yes" : "no") << ", transparent "
            << (control->HasTransparency() ? "yes" : "no") << ", transparent index " << control->TransparentIndex()
            << "\n";
    } else if (const auto* loop = dynamic_cast<const gif::TGIFAppExtNSLoop*>(&extension)) {
        out << "    Loop (" << Quoted(loop->AppIdText()) << "): loop count " << loop->LoopCount
            << ", buffering size " << loop->BufferingSize << "\n";
    } else if (const auto* app = dynamic_cast<const gif::TGIFUnknownAppExtension*>(&extension)) {
        // The total counts the bytes of every raw data sub-block, so an application block with
        // sub-blocks of 11 and 3 bytes reports "2 data sub-blocks, 14 bytes".
        std::size_t bytes = 0;
        for (const gif::TGIFBlock& block : app->RawBlocks())
            bytes += block.Size();
        out << "    Application " << Quoted(app->AppIdText()) << ": " << app->RawBlocks().size()
            << " data sub-blocks, " << bytes << " bytes\n";
    } else if (const auto* comment = dynamic_cast<const gif::TGIFCommentExtension*>(&extension)) {
        out << "    Comment: " << comment->Lines().size() << " lines\n";
        PrintLines(out, comment->Lines());
    } else if (const auto* text = dynamic_cast<const gif::TGIFTextExtension*>(&extension)) {
        const auto& block = text->TextBlock();
        // The int() casts make the byte-sized grid and colour fields print as numbers rather than
        // as characters.
        out << "    Plain text: grid " << block.Left << "," << block.Top << " " << block.Width << " x "
            << block.Height << ", cell " << int(block.CellWidth) << " x " << int(block.CellHeight)
            << ", foreground " << int(block.ForegroundIndex) << ", background " << int(block.BackgroundIndex)
            << ", " << text->Lines().size() << " lines\n";
        PrintLines(out, text->Lines());
    } else {
        // std::dec restores decimal output, so later numbers on the same stream are not printed in
        // hex.
        out << "    Extension 0x" << std::hex << int(extension.ExtensionLabel()) << std::dec << "\n";
    }
}

void PrintDocument(std::ostream& out, gif::TGIFImage& document)
{
    // The logical screen and the global colour table both come from the document's screen header.
    const gif::TGIFHeader& header = *document.ScreenHeader();
    const auto& screen = header.ScreenDescriptor();
    out << "Version: " << VersionText(document.RequiredVersion()) << "\n";
    out << "Logical screen: " << screen.Width << " x " << screen.Height << ", background index "
        << int(screen.BackgroundIndex) << ", aspect ratio byte " << int(screen.AspectRatio)
        << ", global color table " << TableText(*header.GlobalMap()) << "\n";
    out << "Frames: " << document.Frames()->ItemCount() << "\n";
    for (int i = 0; i < document.Frames()->ItemCount(); ++i) {
        const gif::TGIFSubImage& frame = *document.Frame(i);
        out << "Frame " << i << ":";
        // A frame marked empty is only flagged on its heading line; its position, size, colour
        // table and extensions still print.
        if (frame.IsEmpty())
            out << " no image";
        out << "\n";
        out << "  Position: " << frame.Left() << ", " << frame.Top() << "\n";
        out << "  Size: " << frame.Width() << " x " << frame.Height() << "\n";
        out << "  Interlaced: " << (frame.IsInterlaced() ? "yes" : "no") << "\n";
        out << "  Local color table: " << TableText(*frame.LocalMap()) << "\n";
        const gif::TGIFExtensionList& extensions = *frame.ExtensionItems();
        out << "  Extensions: " << extensions.ItemCount() << "\n";
        for (int e = 0; e < extensions.ItemCount(); ++e)
            PrintExtension(out, *extensions.Extension(e));
    }
}

} // namespace

int RunInfo(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    TOptionParser options("Usage: loopcraft-cli info FILE\n",
                          "Prints the GIF version the document needs, the logical screen, each frame with its\n"
                          "position, size, interlace bit, local colour table and extensions in file order, then\n"
                          "every warning raised while loading.\n"
                          "Exit codes: 0 loaded, 1 loading failed (the error on stderr), 2 usage error.\n");
    options.Operands(1, files);
    // Parse has already printed the help or the usage error when it returns a code; otherwise
    // files holds exactly one name.
    if (const auto exitCode = options.Parse(args))
        return *exitCode;
    gif::TGIFImage document;
    std::vector<std::string> warnings;
    // A failed load returns ExitFailed without printing anything here.
    if (!LoadDocument(files[0], document, &warnings))
        return ExitFailed;
    PrintDocument(std::cout, document);
    std::cout << "Warnings: " << warnings.size() << "\n";
    for (const std::string& warning : warnings)
        std::cout << "  " << warning << "\n";
    return ExitOk;
}

} // namespace cli

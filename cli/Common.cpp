/*
 * Holds the helpers every command shares: loading a document while collecting its warnings,
 * mapping the output operand "-" to standard output and refusing it on a terminal, writing a file
 * whole through platform::WriteFileSafely, and formatting byte counts. WriteOutput builds on
 * OutputFileName and RefuseTerminalOutput, and SaveDocument on WriteOutput, so every command that
 * writes one file treats "-" the same way.
 */
#include "cli/Commands.h"
#include "gif/GIFImage.h"
#include "platform/SafeFile.h"

#include <iostream>

#include <unistd.h>

namespace cli {

bool LoadDocument(const std::string& path, gif::TGIFImage& document, std::vector<std::string>* warnings)
{
    // The handler keeps the pointer, so the vector must outlive any warning the document raises
    // later. With no vector, OnWarning is left as it was.
    if (warnings != nullptr)
        document.OnWarning = [warnings](platform::TObject*, std::uint8_t, const std::string& message) {
            warnings->push_back(message);
        };
    try {
        document.LoadFromFile(path);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << path << ": " << e.what() << "\n";
        return false;
    }
}

std::string OutputFileName(const std::string& operand)
{
    return operand == StandardOutputOperand ? std::string("/dev/stdout") : operand;
}

bool RefuseTerminalOutput(const std::string& operand)
{
    // isatty returns 1 only for a terminal, so a pipe, a file or a failed check lets the output
    // through.
    if (operand != StandardOutputOperand || ::isatty(STDOUT_FILENO) != 1)
        return false;
    std::cerr << "loopcraft-cli: standard output is a terminal: redirect it to a file or a pipe to write a picture "
                 "there\n";
    return true;
}

bool WriteOutput(const std::string& path, const std::function<void(platform::TStream&)>& write,
                 const std::string& source)
{
    const std::string shown = path == StandardOutputOperand ? std::string("standard output") : path;
    if (RefuseTerminalOutput(path))
        return false;
    try {
        platform::WriteFileSafely(OutputFileName(path), write);
        return true;
    } catch (const platform::Exception& e) {
        // The input is blamed only for a non-I/O error when a source is known. Otherwise the
        // output is named, shown as "standard output" for "-".
        const bool dataAtFault = e.Kind() != platform::TErrorKind::ekIOFailure && !source.empty();
        std::cerr << "loopcraft-cli: " << (dataAtFault ? source : shown) << ": " << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << shown << ": " << e.what() << "\n";
    }
    return false;
}

bool SaveDocument(gif::TGIFImage& document, const std::string& path, const std::string& source)
{
    return WriteOutput(
        path, [&document](platform::TStream& stream) { document.SaveToStream(stream); }, source);
}

bool HasFrames(gif::TGIFImage& document, const std::string& source)
{
    if (document.Frames()->ItemCount() > 0)
        return true;
    std::cerr << "loopcraft-cli: " << source << ": the file holds no frames: there is nothing to write\n";
    return false;
}

std::string Bytes(std::int64_t size)
{
    const std::string digits = std::to_string(size);
    std::string grouped;
    // Puts a comma wherever a multiple of three digits remains. 1234567 has 7 digits, so commas go
    // before indices 1 and 4, giving 1,234,567. For -123456 the comma right after the sign is
    // skipped, giving -123,456.
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            grouped += ',';
        grouped += digits[i];
    }
    return grouped + " bytes";
}

} // namespace cli

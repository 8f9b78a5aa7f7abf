#include "cli/Commands.h"
#include "gif/GIFImage.h"
#include "platform/SafeFile.h"

#include <iostream>

namespace cli {

bool LoadDocument(const std::string& path, gif::TGIFImage& document, std::vector<std::string>* warnings)
{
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

bool WriteOutput(const std::string& path, const std::function<void(platform::TStream&)>& write)
{
    try {
        platform::WriteFileSafely(path, write);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "loopcraft-cli: " << path << ": " << e.what() << "\n";
        return false;
    }
}

bool SaveDocument(gif::TGIFImage& document, const std::string& path)
{
    return WriteOutput(path, [&document](platform::TStream& stream) { document.SaveToStream(stream); });
}

bool WantsHelp(const std::vector<std::string>& args)
{
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h");
}

} // namespace cli

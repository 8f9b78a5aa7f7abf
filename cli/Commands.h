#pragma once
// The commands of loopcraft-cli. Each returns the process exit code.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gif {
class TGIFImage;
}

namespace platform {
class TStream;
}

namespace cli {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1; // the file could not be loaded or an output could not be written
constexpr int ExitUsage = 2;

int RunInfo(const std::vector<std::string>& args);
int RunFrames(const std::vector<std::string>& args);
int RunCopy(const std::vector<std::string>& args);
int RunImport(const std::vector<std::string>& args);
int RunOptimize(const std::vector<std::string>& args);
int RunBuild(const std::vector<std::string>& args);
int RunImportAvi(const std::vector<std::string>& args);
int RunImportVideo(const std::vector<std::string>& args);
int RunExportVideo(const std::vector<std::string>& args);
int RunHtml(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunEdit(const std::vector<std::string>& args);

// Loads path into document, collecting the warnings raised on the way. On failure prints
// "loopcraft-cli: PATH: ERROR" to stderr and returns false.
bool LoadDocument(const std::string& path, gif::TGIFImage& document, std::vector<std::string>* warnings);

// An output operand of "-" is standard output, for every command that writes one file
// (copy, import, optimize, build, import-avi), never a file named "-".
constexpr const char* StandardOutputOperand = "-";
// The name the output operand is written to: /dev/stdout for "-", which writes through the
// descriptor the caller redirected; the operand itself otherwise.
std::string OutputFileName(const std::string& operand);
// True, after saying why on stderr, when operand is "-" and standard output is a terminal: a
// picture is not shown there as text.
bool RefuseTerminalOutput(const std::string& operand);

// Writes path safely with write (see platform::WriteFileSafely): an output that cannot be
// written whole leaves the old file as it was. A path of "-" is standard output. On failure prints "loopcraft-cli: NAME: ERROR"
// to stderr and returns false. NAME is path when the output itself failed (it could not be
// created or written); when the data being written was at fault (a pixel without a colour, a
// refused size) it is source, the input the data came from, if given.
bool WriteOutput(const std::string& path, const std::function<void(platform::TStream&)>& write,
                 const std::string& source = {});

// Writes document, loaded or made from source, to path with WriteOutput.
bool SaveDocument(gif::TGIFImage& document, const std::string& path, const std::string& source);

// True when document has frames; otherwise prints that source holds none, as there is then
// nothing a GIF file could be written of.
bool HasFrames(gif::TGIFImage& document, const std::string& source);

// "1,234 bytes".
std::string Bytes(std::int64_t size);

} // namespace cli

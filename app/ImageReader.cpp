#include "app/ImageReader.h"

#include "app/ImageFileTypes.h"
#include "gif/WuQuantizer.h"
#include "platform/Exceptions.h"

#include <Magick++.h>
#include <magick/api.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

namespace app {

namespace {

// The decoder for each type. Naming it keeps the library from guessing the format from the
// file's first bytes, so that a file can only ever reach the decoder of its own type.
const char* DecoderOf(int type)
{
    switch (type) {
    case 1:  // .jpg
    case 3:  // .jif, a JPEG file under another name
        return "JPEG";
    case 4:
        return "DCX";
    case 5:
        return "ICO";
    case 6:  // .pbm
    case 9:  // .pgm
    case 12: // .ppm: any of the three may hold the others' data
        return "PNM";
    case 7:
        return "PCX";
    case 10: // .pic
        return "PICT";
    case 11:
        return "PNG";
    case 13: // .rle, Utah run-length
        return "RLE";
    case 14:
        return "TGA";
    case 15:
        return "TIFF";
    case 16:
        return "WMF";
    case 17:
        return "WPG";
    default: // .ljp (lossless JPEG) and .avi have no decoder here
        return nullptr;
    }
}

// Whether the library may keep the decoder of that name: those DecoderOf pins, and the ones
// pinned decoders read parts of their files through: an icon's bitmaps and a metafile's.
bool IsPinnedDecoder(const char* name)
{
    for (int type = 0; type < ftUnknown; ++type)
        if (const char* decoder = DecoderOf(type); decoder != nullptr && std::strcmp(decoder, name) == 0)
            return true;
    return std::strcmp(name, "ICODIB") == 0 || std::strcmp(name, "DIB") == 0;
}

// A decoder may hand part of a file to the library again with only its first bytes to go by (a
// WordPerfect graphic's PostScript record does): whatever the library holds beyond the pinned
// decoders could then be reached, Ghostscript and the SVG renderer among them. So it holds
// nothing else.
void RemoveUnpinnedDecoders()
{
    MagickLib::ExceptionInfo exception;
    MagickLib::GetExceptionInfo(&exception);
    std::vector<std::string> removed;
    if (MagickLib::MagickInfo** coders = MagickLib::GetMagickInfoArray(&exception)) {
        for (MagickLib::MagickInfo** coder = coders; *coder != nullptr; ++coder)
            if (!IsPinnedDecoder((*coder)->name))
                removed.emplace_back((*coder)->name);
        MagickLib::MagickFree(coders);
    }
    MagickLib::DestroyExceptionInfo(&exception);
    for (const std::string& name : removed)
        MagickLib::UnregisterMagickInfo(name.c_str());
}

// The folder the library makes its temporary files in, as its documentation gives it.
std::filesystem::path LibraryTemporaryFolder()
{
    for (const char* variable : {"MAGICK_TMPDIR", "TMPDIR"})
        if (const char* folder = std::getenv(variable); folder != nullptr && *folder != '\0')
            return std::filesystem::path(folder).lexically_normal();
    return std::filesystem::path(P_tmpdir).lexically_normal();
}

// The library's own temporary files ("gm" and a random suffix) are all it may open by name,
// besides reading its configuration files (".mgk", found by fixed names in its own folders: the
// fonts a metafile's text is drawn with, say). A picture is handed over in memory, and a decoder
// that reads part of it back from a file of its own (a PICT file's JPEG) still works. Running a
// program (the library's delegates, Ghostscript first) and fetching a URL are always refused.
// Returning a failure is all the library asks: it reports the refusal itself.
MagickPassFail ConfirmAccess(const MagickLib::ConfirmAccessMode mode, const char* path, MagickLib::ExceptionInfo*)
{
    if (path == nullptr ||
        (mode != MagickLib::FileReadConfirmAccessMode && mode != MagickLib::FileWriteConfirmAccessMode))
        return MagickFail;
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    if (mode == MagickLib::FileReadConfirmAccessMode && file.extension() == ".mgk")
        return MagickPass;
    const bool own = file.parent_path() == LibraryTemporaryFolder() && file.filename().string().starts_with("gm");
    return own ? MagickPass : MagickFail;
}

// The end of the read under way, and whether it was reached. Reads take turns (ReadLock), so one
// of each serves the process.
std::mutex ReadLock;
std::atomic<std::chrono::steady_clock::time_point::rep> ReadDeadline{
    std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
std::atomic<bool> ReadTimedOut{false};

// Called at each step a decoder reports, on whichever thread it runs. A failure makes the
// decoder stop; some then hand back what they have so far without an error, so the reader
// looks at ReadTimedOut rather than at the library's result.
MagickPassFail WatchReadTime(const char*, const MagickLib::magick_int64_t, const MagickLib::magick_uint64_t,
                             MagickLib::ExceptionInfo*)
{
    if (std::chrono::steady_clock::now().time_since_epoch().count() < ReadDeadline.load())
        return MagickPass;
    ReadTimedOut = true;
    return MagickFail;
}

} // namespace

void InitializeImageLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The program's own handlers stay in charge of signals.
        MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, nullptr);
        RemoveUnpinnedDecoders();
        MagickLib::MagickSetConfirmAccessHandler(ConfirmAccess);
        MagickLib::SetMonitorHandler(WatchReadTime);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, MaxImagePixels);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, MaxImageSide);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, MaxImageSide);
        // A picture at the pixel bound takes 1 GiB of 16-bit channels; nothing goes to disk.
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 1LL << 30);
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, 1LL << 30);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
    });
}

namespace {

// Sets the deadline of one read and clears it however the read ends.
class TReadClock {
public:
    explicit TReadClock(std::chrono::milliseconds limit)
    {
        ReadTimedOut = false;
        ReadDeadline = (std::chrono::steady_clock::now() + limit).time_since_epoch().count();
    }
    ~TReadClock() { ReadDeadline = std::chrono::steady_clock::time_point::max().time_since_epoch().count(); }
    TReadClock(const TReadClock&) = delete;
    TReadClock& operator=(const TReadClock&) = delete;
};

std::vector<char> ReadWholeFile(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file)
        throw platform::EFOpenError("Cannot open file \"" + fileName + "\"");
    const std::streamoff size = file.tellg();
    if (size < 0 || size > MaxImageFileBytes)
        throw platform::EReadError("The file is larger than " + std::to_string(MaxImageFileBytes) + " bytes");
    std::vector<char> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(bytes.data(), size))
        throw platform::EReadError("Cannot read file \"" + fileName + "\"");
    return bytes;
}

// A channel of a pixel shown on the window colour, white, as 8 bits: a transparent picture
// shows through to it. Opacity counts up from opaque, as the library keeps it.
std::uint8_t OnWhite(MagickLib::Quantum channel, MagickLib::Quantum opacity, bool transparent)
{
    if (!transparent || opacity == 0)
        return ScaleQuantumToChar(channel);
    const double cover = 1.0 - static_cast<double>(opacity) / MaxRGB;
    return ScaleQuantumToChar(static_cast<MagickLib::Quantum>(channel * cover + MaxRGB * (1.0 - cover) + 0.5));
}

// The picture at 24 bits a pixel, laid on white where it is transparent; clear, when given,
// gets the pixels less than half covered (left empty when there are none).
std::unique_ptr<platform::TBitmap> FullColorOf(Magick::Image& image, std::vector<bool>* clear = nullptr)
{
    const int width = static_cast<int>(image.columns());
    const int height = static_cast<int>(image.rows());
    const bool transparent = image.matte();
    auto picture = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    platform::TBitmap& truecolor = *picture;
    for (int y = 0; y < height; ++y) {
        const Magick::PixelPacket* row = image.getConstPixels(0, y, static_cast<unsigned>(width), 1);
        if (row == nullptr)
            throw platform::EInvalidGraphic("The picture's pixels cannot be read");
        std::uint8_t* out = truecolor.ScanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = OnWhite(row[x].blue, row[x].opacity, transparent);
            out[1] = OnWhite(row[x].green, row[x].opacity, transparent);
            out[2] = OnWhite(row[x].red, row[x].opacity, transparent);
            if (clear != nullptr && transparent && row[x].opacity > MaxRGB / 2) {
                if (clear->empty())
                    clear->resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false);
                (*clear)[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    true;
            }
        }
    }
    return picture;
}

// Reduces the picture to at most 256 colours and hands it out as an 8-bit bitmap with its
// colour table. The one place that decides how pictures of the side formats lose colours when
// the caller does not: the variance-minimizing quantizer without dithering, which keeps a
// picture of 256 colours or fewer exact and measures closest to the original on photos,
// screenshots and gradients alike.
std::unique_ptr<platform::TBitmap> ReduceToPalette(Magick::Image& image)
{
    const int width = static_cast<int>(image.columns());
    const int height = static_cast<int>(image.rows());
    std::unique_ptr<platform::TBitmap> truecolor = FullColorOf(image);
    std::unique_ptr<platform::TBitmap> bitmap = gif::ReduceBitmapWu(*truecolor, 256, gif::ditherNone);

    // The quantizer fills its table to 256 entries; the picture keeps only those up to the last
    // it uses, so that a picture of few colours does not carry a table of 256.
    int used = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x)
            used = std::max(used, row[x] + 1);
    }
    std::vector<platform::TPaletteEntry> table = bitmap->ColorTable();
    table.resize(static_cast<std::size_t>(used));
    bitmap->SetColorTable(std::move(table));
    return bitmap;
}

std::string TimeText(std::chrono::milliseconds time)
{
    if (time.count() % 1000 == 0)
        return std::to_string(time.count() / 1000) + " seconds";
    return std::to_string(time.count()) + " ms";
}

} // namespace

TImageReader::TImageReader() : FBitmap(std::make_unique<platform::TBitmap>()), FTimeLimit(MaxImageReadTime)
{
    InitializeImageLibrary();
}

TImageReader::~TImageReader() = default;

bool TImageReader::Reads(int type)
{
    return DecoderOf(type) != nullptr;
}

bool TImageReader::LoadFromFile(const std::string& fileName, int type, TPictureColors colors)
{
    FBitmap = std::make_unique<platform::TBitmap>();
    FClearPixels.clear();
    FLastFailure.clear();
    const char* decoder = DecoderOf(type);
    if (decoder == nullptr) {
        FLastFailure = "No decoder for files of this type";
        return false;
    }
    try {
        const std::vector<char> bytes = ReadWholeFile(fileName);
        Magick::Blob blob(bytes.data(), bytes.size());
        const std::lock_guard<std::mutex> turn(ReadLock);
        const TReadClock clock(FTimeLimit);
        Magick::Image image;
        image.quiet(true); // warnings (an unknown tag, say) do not fail a picture that was read
        image.subImage(0);
        image.subRange(1);
        // The explicit prefix makes the decoder binding: without it the library would still
        // look at the first bytes and pick a decoder of its own.
        image.magick(decoder);
        image.fileName(std::string(decoder) + ":");
        try {
            image.read(blob);
        } catch (const std::exception&) {
            if (!ReadTimedOut)
                throw;
        }
        if (ReadTimedOut)
            throw platform::EInvalidGraphic("Reading the picture took longer than " + TimeText(FTimeLimit) +
                                            ", longer than Loopcraft waits for a picture");
        if (image.columns() == 0 || image.rows() == 0)
            throw platform::EInvalidGraphic("The picture has no pixels");
        FBitmap = colors == TPictureColors::Full ? FullColorOf(image, &FClearPixels) : ReduceToPalette(image);
        return true;
    } catch (const std::exception& e) {
        FBitmap = std::make_unique<platform::TBitmap>();
        FClearPixels.clear();
        FLastFailure = e.what();
        return false;
    }
}

} // namespace app

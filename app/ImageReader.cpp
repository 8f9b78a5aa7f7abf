#include "app/ImageReader.h"

#include "app/ImageFileTypes.h"
#include "gif/WuQuantizer.h"
#include "platform/Exceptions.h"

#include <Magick++.h>
#include <magick/api.h>

#include <algorithm>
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

void InitializeImageLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The program's own handlers stay in charge of signals.
        MagickLib::InitializeMagickEx(nullptr, MAGICK_OPT_NO_SIGNAL_HANDER, nullptr);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, MaxImagePixels);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, MaxImageSide);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, MaxImageSide);
        // A picture at the pixel bound takes 1 GiB of 16-bit channels; nothing goes to disk.
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, 1LL << 30);
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, 1LL << 30);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
    });
}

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

// A transparent picture shows on the window colour, white.
void FlattenOnWhite(Magick::Image& image)
{
    if (!image.matte())
        return;
    Magick::Image canvas(Magick::Geometry(image.columns(), image.rows()), Magick::Color("white"));
    canvas.composite(image, 0, 0, Magick::OverCompositeOp);
    image = canvas;
}

// Reduces the picture to at most 256 colours and hands it out as an 8-bit bitmap with its
// colour table. The one place that decides how pictures of the side formats lose colours: the
// variance-minimizing quantizer without dithering, which keeps a picture of 256 colours or
// fewer exact and measures closest to the original on photos, screenshots and gradients alike.
std::unique_ptr<platform::TBitmap> ReduceToPalette(Magick::Image& image)
{
    FlattenOnWhite(image);
    const int width = static_cast<int>(image.columns());
    const int height = static_cast<int>(image.rows());
    platform::TBitmap truecolor(width, height, platform::TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        const Magick::PixelPacket* row = image.getConstPixels(0, y, static_cast<unsigned>(width), 1);
        if (row == nullptr)
            throw platform::EInvalidGraphic("The picture's pixels cannot be read");
        std::uint8_t* out = truecolor.ScanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = ScaleQuantumToChar(row[x].blue);
            out[1] = ScaleQuantumToChar(row[x].green);
            out[2] = ScaleQuantumToChar(row[x].red);
        }
    }
    std::unique_ptr<platform::TBitmap> bitmap = gif::ReduceBitmapWu(truecolor, 256, gif::ditherNone);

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

} // namespace

TImageReader::TImageReader() : FBitmap(std::make_unique<platform::TBitmap>())
{
    InitializeImageLibrary();
}

TImageReader::~TImageReader() = default;

bool TImageReader::Reads(int type)
{
    return DecoderOf(type) != nullptr;
}

bool TImageReader::LoadFromFile(const std::string& fileName, int type)
{
    FBitmap = std::make_unique<platform::TBitmap>();
    FLastFailure.clear();
    const char* decoder = DecoderOf(type);
    if (decoder == nullptr) {
        FLastFailure = "No decoder for files of this type";
        return false;
    }
    try {
        const std::vector<char> bytes = ReadWholeFile(fileName);
        Magick::Blob blob(bytes.data(), bytes.size());
        Magick::Image image;
        image.quiet(true); // warnings (an unknown tag, say) do not fail a picture that was read
        image.subImage(0);
        image.subRange(1);
        // The explicit prefix makes the decoder binding: without it the library would still
        // look at the first bytes and pick a decoder of its own.
        image.magick(decoder);
        image.fileName(std::string(decoder) + ":");
        image.read(blob);
        if (image.columns() == 0 || image.rows() == 0)
            throw platform::EInvalidGraphic("The picture has no pixels");
        FBitmap = ReduceToPalette(image);
        return true;
    } catch (const std::exception& e) {
        FBitmap = std::make_unique<platform::TBitmap>();
        FLastFailure = e.what();
        return false;
    }
}

} // namespace app

/*
 * Implements icons, rectangle metafiles and the picture container. An icon loads the first image
 * of an .ico directory into a colour bitmap plus a 1-bit mask, and saves itself back as a single
 * 24-bit entry. A metafile keeps rectangles in its own size and scales them into the target when
 * drawn. TPicture owns one graphic and picks its class from two shared registries of factories,
 * one keyed by file extension and one by clipboard format. Loads build the new graphic fully
 * before replacing the held one.
 */
#include "platform/Picture.h"
#include "platform/ByteOrder.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

namespace platform {

// --- TIcon

TIcon::TIcon(const TBitmap& image, const TBitmap& mask)
    : FImage(std::make_unique<TBitmap>()), FMask(std::make_unique<TBitmap>())
{
    // Saving and drawing walk the mask row by row at the image's size.
    if (mask.Width() != image.Width() || mask.Height() != image.Height())
        throw EInvalidGraphic("Invalid icon: the mask is " + std::to_string(mask.Width()) + " x " +
                              std::to_string(mask.Height()) + " pixels, the image " + std::to_string(image.Width()) +
                              " x " + std::to_string(image.Height()));
    FImage->Assign(&image);
    FMask->Assign(&mask);
}

void TIcon::Assign(const TPersistent* source)
{
    if (const auto* other = dynamic_cast<const TIcon*>(source)) {
        // Self-assignment returns before Changed, so it neither marks the icon modified nor
        // notifies.
        if (other == this)
            return;
        // An empty source resets both pointers, so Empty, Width and Height then report an empty
        // icon.
        if (other->Empty()) {
            FImage.reset();
            FMask.reset();
        } else {
            FImage = std::make_unique<TBitmap>();
            FImage->Assign(other->FImage.get());
            FMask = std::make_unique<TBitmap>();
            FMask->Assign(other->FMask.get());
        }
        Changed(this);
        return;
    }
    // Any other source, null included, goes to the base protocol, which asks the source's AssignTo
    // and raises EConvertError unless that is overridden.
    TGraphic::Assign(source);
}

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty())
        return;
    canvas.CopyMasked(rect, *FImage, *FMask, TRect{0, 0, Width(), Height()});
}

namespace {

[[noreturn]] void BadIcon(const std::string& why)
{
    throw EInvalidGraphic("Invalid icon: " + why);
}

} // namespace

void TIcon::LoadFromStream(TStream& stream)
{
    // Six header bytes and the first 16-byte directory entry; later entries are never read.
    std::uint8_t directory[6 + 16];
    if (stream.Read(directory, sizeof directory) != sizeof directory)
        BadIcon("the directory is cut short");
    if (directory[0] != 0 || directory[1] != 0 || directory[2] != 1 || directory[3] != 0 ||
        (directory[4] | directory[5]) == 0)
        BadIcon("not an icon file");
    const std::uint32_t size = GetDWord(directory + 6 + 8);
    const std::uint32_t offset = GetDWord(directory + 6 + 12);
    // Offsets in the entry count from where the directory began, not from the stream's start.
    const std::int64_t start = stream.Position() - static_cast<std::int64_t>(sizeof directory);
    // Subtracting instead of adding keeps large values from the file from wrapping: with 1000
    // bytes from start, size 800 passes and offset 200 is the largest accepted.
    if (size < 40 || size > stream.Size() - start || offset > stream.Size() - start - size)
        BadIcon("the image lies outside the file");
    std::vector<std::uint8_t> dib(size);
    stream.SetPosition(start + offset);
    stream.ReadBuffer(dib.data(), size);
    if (std::memcmp(dib.data(), "\x89PNG", 4) == 0)
        BadIcon("compressed icon images are not supported");

    // The image is a DIB whose height counts the colour rows and the mask rows together.
    const std::int32_t height2 = static_cast<std::int32_t>(GetDWord(dib.data() + 8));
    const std::int32_t width = static_cast<std::int32_t>(GetDWord(dib.data() + 4));
    const int bits = GetWord(dib.data() + 14);
    // The stored height must be positive and even: a 32 x 32 icon stores 64, giving 32 colour rows
    // followed by 32 mask rows.
    if (width <= 0 || height2 <= 1 || (height2 & 1) != 0)
        BadIcon("bad image size");
    const int height = height2 / 2;
    if (std::int64_t{width} * height > MaxBitmapPixels)
        BadIcon("bad image size");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        BadIcon(std::to_string(bits) + " bits per pixel");
    const std::uint32_t headerSize = GetDWord(dib.data());
    const std::uint32_t colorsUsed = GetDWord(dib.data() + 32);
    // Up to 8 bits a colour table follows the header: colorsUsed entries, or 2^bits when that is 0
    // (16 for 4 bits); deeper images are taken to have none.
    const std::uint64_t colors = bits <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << bits) : 0;
    const std::uint64_t colorStride = static_cast<std::uint64_t>(RowStride(width, bits));
    const std::uint64_t maskStride = static_cast<std::uint64_t>(RowStride(width, 1));
    const std::uint64_t colorBytesWide =
        std::uint64_t{headerSize} + colors * 4 + colorStride * static_cast<std::uint64_t>(height);
    // Header, table, colour rows and mask rows must all fit inside the image bytes read; the sum
    // is formed in 64 bits so file values cannot wrap.
    if (headerSize < 40 || colorBytesWide + maskStride * static_cast<std::uint64_t>(height) > dib.size())
        BadIcon("the image data is cut short");

    // The colour image as a BMP file of its own, with the real height.
    std::vector<std::uint8_t> bmp = {'B', 'M'};
    const auto colorBytes = static_cast<std::uint32_t>(colorBytesWide); // within the image read
    // BMP file header: total size 14 + colorBytes, a zero reserved field, then the pixel offset
    // past the 14-byte header, info header and colour table.
    AppendDWord(bmp, 14 + colorBytes);
    AppendDWord(bmp, 0);
    AppendDWord(bmp, static_cast<std::uint32_t>(14 + headerSize + colors * 4));
    bmp.insert(bmp.end(), dib.begin(), dib.begin() + colorBytes);
    // The copied info header still holds the doubled height; patching it to the real one makes the
    // bitmap loader read only the colour rows.
    PutDWord(bmp.data() + 14 + 8, static_cast<std::uint32_t>(height));
    bmp[14 + 16] = bmp[14 + 17] = bmp[14 + 18] = bmp[14 + 19] = 0; // uncompressed
    auto image = std::make_unique<TBitmap>();
    TMemoryStream imageStream(std::move(bmp));
    image->LoadFromStream(imageStream);

    auto mask = std::make_unique<TBitmap>(width, height, TPixelFormat::pf1bit);
    const std::uint8_t* maskRows = dib.data() + colorBytes;
    // DIB rows are stored bottom-up, so bitmap row y takes stored row height - 1 - y.
    for (int y = 0; y < height; ++y)
        std::memcpy(mask->ScanLine(y), maskRows + static_cast<std::size_t>(height - 1 - y) * maskStride, maskStride);
    // Members change only after the whole image was read and decoded, so any throw above leaves
    // the previous icon intact.
    FImage = std::move(image);
    FMask = std::move(mask);
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream)
{
    if (Empty())
        throw EInvalidGraphicOperation("Cannot save an empty icon");
    TBitmap image;
    image.Assign(FImage.get());
    // Converting a copy to 24 bits lets the directory always state 24 bits per pixel, whatever the
    // held image's format.
    image.SetPixelFormat(TPixelFormat::pf24bit);
    TMemoryStream bmp;
    image.SaveToStream(bmp);
    const auto& bytes = bmp.Bytes();
    const std::uint32_t infoAndPixels = static_cast<std::uint32_t>(bytes.size() - 14);
    const std::uint32_t maskStride = static_cast<std::uint32_t>(RowStride(Width(), 1));
    const std::uint32_t imageSize = infoAndPixels + maskStride * static_cast<std::uint32_t>(Height());
    std::vector<std::uint8_t> out = {0, 0, 1, 0, 1, 0};
    out.push_back(static_cast<std::uint8_t>(Width() >= 256 ? 0 : Width()));
    out.push_back(static_cast<std::uint8_t>(Height() >= 256 ? 0 : Height()));
    out.push_back(0);
    out.push_back(0);
    AppendWord(out, 1);
    AppendWord(out, 24);
    AppendDWord(out, imageSize);
    AppendDWord(out, 22);
    const std::size_t headerAt = out.size();
    out.insert(out.end(), bytes.begin() + 14, bytes.end());
    // The info header's height becomes twice the image height, counting the mask rows appended
    // below; a 16 x 16 icon stores 32.
    PutDWord(out.data() + headerAt + 8, static_cast<std::uint32_t>(Height()) * 2);
    for (int y = Height() - 1; y >= 0; --y) {
        const std::uint8_t* row = FMask->ScanLine(y);
        out.insert(out.end(), row, row + maskStride);
    }
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

// --- TMetafile

void TMetafile::Assign(const TPersistent* source)
{
    // Copies size and records; any non-metafile source goes through the base protocol, which
    // raises EConvertError unless the source's AssignTo accepts.
    if (const auto* other = dynamic_cast<const TMetafile*>(source)) {
        FWidth = other->FWidth;
        FHeight = other->FHeight;
        FRecords = other->FRecords;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::SetSize(int width, int height)
{
    // Negative sizes become 0 and make the metafile empty: SetSize(-5, 10) gives 0 x 10.
    FWidth = std::max(width, 0);
    FHeight = std::max(height, 0);
    Changed(this);
}

void TMetafile::AddRect(const TRect& rect, TColor color)
{
    // Drawing fills records in insertion order, so a later rectangle paints over an earlier one.
    FRecords.push_back({rect, color});
    Changed(this);
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    // Passing this check means FWidth and FHeight are both non-zero, so the scaling below never
    // divides by zero.
    if (Empty())
        return;
    const TColor brush = canvas.BrushColor;
    // Records come from files: scaled in 64 bits and clamped, a rectangle far outside stays
    // outside rather than wrapping back into the picture.
    const auto scaled = [](int origin, int value, int span, int whole) {
        // FWidth 100, target Left 10 and width 200, record Left 25: 10 + 25 * 200 / 100 = 60.
        const std::int64_t at = origin + MulDivWide(value, span, whole);
        return static_cast<int>(std::clamp<std::int64_t>(at, INT32_MIN, INT32_MAX));
    };
    for (const TRecord& record : FRecords) {
        canvas.BrushColor = record.Color;
        canvas.FillRect({scaled(rect.Left, record.Rect.Left, rect.Width(), FWidth),
                         scaled(rect.Top, record.Rect.Top, rect.Height(), FHeight),
                         scaled(rect.Left, record.Rect.Right, rect.Width(), FWidth),
                         scaled(rect.Top, record.Rect.Bottom, rect.Height(), FHeight)});
    }
    canvas.BrushColor = brush;
}

void TMetafile::LoadFromStream(TStream& stream)
{
    std::uint8_t header[16];
    // Header: the four-byte tag, then width, height and record count as 32-bit values; each record
    // is four coordinates and a colour, 20 bytes.
    if (stream.Read(header, 16) != 16 || std::memcmp(header, "LCMF", 4) != 0)
        throw EInvalidGraphic("Invalid metafile");
    const auto width = static_cast<std::int32_t>(GetDWord(header + 4));
    const auto height = static_cast<std::int32_t>(GetDWord(header + 8));
    const std::uint32_t count = GetDWord(header + 12);
    // The count is bounded by the bytes left, so a large count from the file cannot drive the loop
    // past the stream: 100 bytes left allow at most 5 records.
    if (width < 0 || height < 0 || count > (stream.Size() - stream.Position()) / 20)
        throw EInvalidGraphic("Invalid metafile");
    // Records gather locally and members change only after all were read, so a short read leaves
    // the old picture.
    std::vector<TRecord> records;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t r[20];
        stream.ReadBuffer(r, 20);
        records.push_back({{static_cast<std::int32_t>(GetDWord(r)), static_cast<std::int32_t>(GetDWord(r + 4)),
                            static_cast<std::int32_t>(GetDWord(r + 8)), static_cast<std::int32_t>(GetDWord(r + 12))},
                           GetDWord(r + 16)});
    }
    FWidth = width;
    FHeight = height;
    FRecords = std::move(records);
    Changed(this);
}

void TMetafile::SaveToStream(TStream& stream)
{
    std::vector<std::uint8_t> out = {'L', 'C', 'M', 'F'};
    // Negative values pass through the unsigned cast and come back unchanged when the loader reads
    // them as signed 32-bit values.
    AppendDWord(out, static_cast<std::uint32_t>(FWidth));
    AppendDWord(out, static_cast<std::uint32_t>(FHeight));
    AppendDWord(out, static_cast<std::uint32_t>(FRecords.size()));
    for (const TRecord& record : FRecords) {
        for (const int v : {record.Rect.Left, record.Rect.Top, record.Rect.Right, record.Rect.Bottom})
            AppendDWord(out, static_cast<std::uint32_t>(v));
        AppendDWord(out, record.Color);
    }
    stream.WriteBuffer(out.data(), static_cast<std::int64_t>(out.size()));
}

// --- TPicture

namespace {

struct TFileFormat {
    std::string Extension; // lower case, without the dot
    std::string Description;
    std::string ClassName;
    TGraphicFactory Factory;
};

struct TClipboardEntry {
    TClipboardFormat Format;
    std::string ClassName;
    TGraphicFactory Factory;
};

// The platform's own picture types are known from the start; others register themselves.
std::vector<TFileFormat>& FileFormats()
{
    // Function-local statics: the built-in entries exist on first use, and registrations append
    // after them.
    static std::vector<TFileFormat> formats = {
        {"bmp", "Bitmaps", "TBitmap", [] { return std::unique_ptr<TGraphic>(new TBitmap); }},
        {"ico", "Icons", "TIcon", [] { return std::unique_ptr<TGraphic>(new TIcon); }},
    };
    return formats;
}

std::vector<TClipboardEntry>& ClipboardFormats()
{
    static std::vector<TClipboardEntry> formats = {
        {CF_BITMAP, "TBitmap", [] { return std::unique_ptr<TGraphic>(new TBitmap); }},
    };
    return formats;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

const TFileFormat* FindFileFormat(const std::string& fileName)
{
    // Only the last extension counts and its dot is dropped: "Photo.Backup.BMP" becomes "bmp"; a
    // name without one gives an empty string.
    std::string extension = std::filesystem::path(fileName).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    extension = Lower(extension);
    const auto& formats = FileFormats();
    // Searching from the back lets the most recent registration for an extension win over earlier
    // ones, built-ins included.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Extension == extension)
            return &*it;
    return nullptr;
}

} // namespace

void TPicture::RegisterFileFormat(const std::string& extension, const std::string& description,
                                  const std::string& className, TGraphicFactory factory)
{
    FileFormats().push_back({Lower(extension), description, className, std::move(factory)});
}

void TPicture::RegisterClipboardFormat(TClipboardFormat format, const std::string& className, TGraphicFactory factory)
{
    ClipboardFormats().push_back({format, className, std::move(factory)});
}

void TPicture::UnregisterGraphicClass(const std::string& className)
{
    auto& files = FileFormats();
    files.erase(std::remove_if(files.begin(), files.end(), [&](const TFileFormat& f) { return f.ClassName == className; }),
                files.end());
    auto& clips = ClipboardFormats();
    clips.erase(std::remove_if(clips.begin(), clips.end(),
                               [&](const TClipboardEntry& f) { return f.ClassName == className; }),
                clips.end());
}

bool TPicture::SupportsClipboardFormat(TClipboardFormat format)
{
    for (const auto& entry : ClipboardFormats())
        if (entry.Format == format)
            return true;
    return false;
}

std::vector<std::string> TPicture::FileFormatDescriptions()
{
    std::vector<std::string> descriptions;
    for (const auto& format : FileFormats())
        descriptions.push_back(format.Description + " (*." + format.Extension + ")");
    return descriptions;
}

void TPicture::Assign(const TPersistent* source)
{
    // Unlike the base protocol, a null source clears the picture instead of raising.
    if (source == nullptr) {
        FGraphic.reset();
        return;
    }
    if (const auto* other = dynamic_cast<const TPicture*>(source)) {
        if (other == this)
            return;
        // Delegates with the other's graphic; if it holds none, that is the null case and this
        // picture is cleared.
        Assign(other->Graphic());
        return;
    }
    // Searched from the front, so the first file-format entry with the class name supplies the
    // factory; a class with no file-format entry, such as TMetafile unless registered, raises
    // EInvalidGraphic.
    if (const auto* graphic = dynamic_cast<const TGraphic*>(source)) {
        // A graphic of the same kind, copied through the registries' factories when known.
        for (const auto& format : FileFormats())
            if (format.ClassName == graphic->ClassName()) {
                auto copy = format.Factory();
                copy->Assign(graphic);
                FGraphic = std::move(copy);
                return;
            }
        throw EInvalidGraphic("Unknown picture type " + graphic->ClassName());
    }
    TPersistent::Assign(source);
}

void TPicture::LoadFromFile(const std::string& fileName)
{
    const TFileFormat* format = FindFileFormat(fileName);
    if (format == nullptr)
        throw EInvalidGraphic("Unknown picture file extension (" +
                              std::filesystem::path(fileName).extension().string() + ")");
    auto graphic = format->Factory();
    // The new graphic loads first and replaces the held one only on success, so a failed load
    // keeps the old picture.
    graphic->LoadFromFile(fileName);
    FGraphic = std::move(graphic);
}

void TPicture::SaveToFile(const std::string& fileName)
{
    // With no graphic nothing is written and no file is created.
    if (FGraphic)
        FGraphic->SaveToFile(fileName);
}

void TPicture::LoadFromClipboardFormat(TClipboardFormat format, const std::vector<std::uint8_t>& data)
{
    const auto& formats = ClipboardFormats();
    // The latest registration for the format wins; the new graphic is given no palette.
    for (auto it = formats.rbegin(); it != formats.rend(); ++it)
        if (it->Format == format) {
            auto graphic = it->Factory();
            graphic->LoadFromClipboardFormat(format, data, nullptr);
            FGraphic = std::move(graphic);
            return;
        }
    throw EInvalidGraphic("Unsupported clipboard format");
}

} // namespace platform

/*
 * Imports an AVI video as a GIF animation. ReadFrames walks the file, stream and frame-decoder
 * objects one step at a time: open, stream, info, format, streaming, decoder. After each step it
 * asks the progress object whether to stop, and it refuses oversized input first from the headers
 * and then again as each frame arrives. Each decoded packed bitmap becomes a bitmap file through
 * AviFrameBitmapFile, is loaded into a reused TBitmap and added as a frame with its loop and delay
 * records. RunAviImport wraps the read in the caller's hooks and saves the result to a temporary
 * GIF that is removed on every way out.
 */
#include "app/AVI.h"

#include "app/AVIFile.h"
#include "app/GifRoutines.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Folders.h"
#include "platform/Geometry.h"
#include "platform/Services.h"
#include "platform/Streams.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace app {

namespace {

// Every failing step raises the same error kind, damaged data, so callers tell the steps apart
// only by the text.
[[noreturn]] void Fail(const char* text)
{
    throw platform::Exception(text, platform::TErrorKind::ekDamagedData);
}

constexpr const char* DecompressFailed = "Failed to decompress AVI frame";

// The result holds at most 95 characters, because snprintf cuts longer output to fit the buffer.
std::string Formatted(const char* format, long long value)
{
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Ends streaming however the reader leaves.
class TStreamingGuard {
public:
    // Keeps a reference only, so the stream must outlive the guard; ReadFrames declares the guard
    // after the stream for that reason.
    explicit TStreamingGuard(TAVIStream& stream) : FStream(stream) {}
    // Runs on a normal return, on a cancel and on a throw alike, so the stream's discard settings
    // are always restored.
    ~TStreamingGuard() { FStream.EndStreaming(); }
    TStreamingGuard(const TStreamingGuard&) = delete;
    TStreamingGuard& operator=(const TStreamingGuard&) = delete;

private:
    TAVIStream& FStream;
};

// Reports the whole clip's frame count with the size of the frame that tipped the total, or the
// header's size when refused up front.
[[noreturn]] void RefusePixels(std::int64_t frames, std::int64_t width, std::int64_t height)
{
    throw platform::Exception("The video's " + std::to_string(frames) + " frames of " + std::to_string(width) + " x " +
                                  std::to_string(height) + " pixels come to more than the " + std::to_string(AviMaxPixels) +
                                  " pixels in all that Loopcraft imports",
                              platform::TErrorKind::ekRefusedBound);
}

// Refuses frames of width x height pixels that come to more than AviMaxPixels, or more frames
// than an animation holds.
void RefuseBeyondBudget(std::int64_t frames, std::int64_t width, std::int64_t height)
{
    // A negative width counts as 0, which skips the pixel test; a negative height (top-down rows)
    // counts by its size. For example, at 4096 x 4096 each frame is 2^24 pixels, so 2^29 / 2^24
    // allows 32 frames and 33 are refused.
    width = std::max<std::int64_t>(width, 0);
    height = std::abs(height);
    if (frames > gif::MaxFrames)
        throw platform::Exception("The video holds " + std::to_string(frames) + " frames, more than the " +
                                      std::to_string(gif::MaxFrames) + " of an animation Loopcraft makes",
                                  platform::TErrorKind::ekRefusedBound);
    // Divided rather than multiplied: a header's sizes may be anything up to 2^31 each.
    if (width > 0 && height > 0 && (width > AviMaxPixels / height || frames > AviMaxPixels / (width * height)))
        RefusePixels(frames, width, height);
}

// Gives every added frame a graphic control record carrying the delay, and the first frame also
// the looping record. Each record sits in a unique_ptr until Append returns, so it is freed if
// Append throws, and is released only once the list holds it.
void AppendFrameRecords(gif::TGIFSubImage& frame, bool first, std::uint16_t delay)
{
    gif::TGIFExtensionList& extensions = *frame.ExtensionItems();
    if (first) {
        auto loop = std::make_unique<gif::TGIFAppExtNSLoop>(&frame);
        // 0 is the looping extension's count for endless repetition.
        loop->LoopCount = 0;
        extensions.Append(loop.get());
        loop.release();
    }
    auto control = std::make_unique<gif::TGIFGraphicControlExtension>(&frame);
    control->SetDelayCentis(delay);
    extensions.Append(control.get());
    control.release();
}

// Reads the frames into document; true when the user cancelled. Whatever is obtained is held
// by an owner declared after the ones before it, so every way out releases in reverse order.
bool ReadFrames(gif::TGIFImage& document, const std::string& fileName, IAviProgress& progress)
{
    progress.SetLabel("Opening AVI file...");
    // Each owner below is declared after this one, so a cancel, a Fail or a library error destroys
    // decoder, guard, stream and file in that order.
    const std::unique_ptr<TAVIFile> file = TAVIFile::Open(fileName);
    if (file == nullptr)
        Fail("Failed to open AVI file");
    if (progress.Cancelled())
        return true;

    progress.SetLabel("Opening AVI data stream...");
    const std::unique_ptr<TAVIStream> stream = file->VideoStream(0);
    if (stream == nullptr)
        Fail("Failed to open AVI stream");
    if (progress.Cancelled())
        return true;

    progress.SetLabel("Scanning AVI data stream info...");
    TAVIStreamInfo info;
    if (!stream->Info(info))
        Fail("Failed to get AVI stream info");
    // Worked out once from the stream's timing; every frame gets the same delay.
    const std::uint16_t delay = AviFrameDelay(info.Scale, info.Rate);
    std::size_t formatSize = 0;
    if (!stream->FormatSize(formatSize))
        Fail("Failed to get AVI stream format size");
    std::vector<std::uint8_t> format;
    // Only reserves memory; ReadFormat fills the vector.
    format.reserve(formatSize);
    if (progress.Cancelled())
        return true;

    progress.SetLabel("Getting AVI data stream format...");
    if (!stream->ReadFormat(format))
        Fail("Failed to get AVI stream format");
    TBitmapInfoHeader formatHeader;
    formatHeader.Read(format);
    // Length minus Start is the number of positions the loop below visits. The check runs before
    // streaming starts and before any frame is decoded.
    RefuseBeyondBudget(std::int64_t{info.Length} - info.Start, formatHeader.Width, formatHeader.Height);
    progress.SetLabel("Reading AVI start stream...");
    if (!stream->BeginStreaming())
        Fail("Failed to start AVI stream");
    // Declared after the stream so that it is destroyed before the stream.
    const TStreamingGuard streaming(*stream);
    if (progress.Cancelled())
        return true;

    progress.SetLabel("Reading AVI frames...");
    const std::unique_ptr<TAVIFrameDecoder> decoder = stream->OpenFrameDecoder();
    if (decoder == nullptr)
        Fail("Failed to start AVI decompression");
    if (progress.Cancelled())
        return true;

    // The colour table of a palettized stream, which every frame's own table gives way to.
    std::vector<std::uint8_t> streamPalette;
    // The table is taken only when the format has bytes past the header, and it is capped by the
    // bytes really there: ClrUsed 256 with only 512 bytes after the header keeps 512 bytes, that
    // is 128 entries.
    if (format.size() >= BitmapInfoHeaderSize && formatHeader.ClrUsed > 0) {
        const std::size_t tableBytes = std::min<std::size_t>(4 * std::size_t{formatHeader.ClrUsed},
                                                             format.size() - BitmapInfoHeaderSize);
        streamPalette.assign(format.begin() + BitmapInfoHeaderSize, format.begin() + BitmapInfoHeaderSize + tableBytes);
    }

    // Both objects are reused for every frame; the stream is cleared and rewound before each load.
    platform::TMemoryStream bitmapFile;
    platform::TBitmap workBitmap;
    // Set before the first AddFrame, so that every frame is reduced and dithered the same way.
    document.ReductionMethod = gif::redWebCube216;
    document.DitherKind = gif::ditherFloydSteinberg;
    // ReadAviFile sets the minimum to 0 and the position to 0; with Start 0, the bar reaches its
    // maximum at the last frame.
    progress.SetBarMaximum(info.Length - 1);
    progress.SetLabel(Formatted("Decompressing AVI frames (Total %lld)...", static_cast<long long>(info.Length) - info.Start));
    std::int64_t pixels = 0; // made so far, of the frames' real sizes
    // Positions rise by one on each pass, which GetFrame requires, since it cannot go back.
    for (std::int32_t position = info.Start; position < info.Length; ++position) {
        if (progress.Cancelled())
            return true;
        // The pointer stays valid only until the next GetFrame, so its bytes are copied into a
        // bitmap file before the loop comes round again.
        const std::vector<std::uint8_t>* frame = decoder->GetFrame(position);
        if (frame == nullptr)
            Fail(DecompressFailed);
        TBitmapInfoHeader frameHeader;
        frameHeader.Read(*frame);
        // A frame is at most MaxVideoFramePixels, so the sum cannot overflow before it is caught.
        pixels += std::int64_t{frameHeader.Width} * std::abs(std::int64_t{frameHeader.Height});
        // Catches frames that turn out larger than the format's header said, even when the
        // up-front check passed.
        if (pixels > AviMaxPixels)
            RefusePixels(std::int64_t{info.Length} - info.Start, frameHeader.Width, std::abs(std::int64_t{frameHeader.Height}));
        progress.SetLabel("Reading frame palette...");
        std::vector<std::uint8_t> bytes = AviFrameBitmapFile(*frame, streamPalette);
        progress.SetLabel(Formatted("Creating GIF frame %lld...", position));
        progress.StepBar();
        // Pending window messages, where a Cancel arrives, are served here, once per frame.
        platform::Services().ProcessMessages();

        // Cleared, written and rewound, because LoadFromStream reads from the stream's current
        // position.
        bitmapFile.Clear();
        bitmapFile.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
        bitmapFile.SetPosition(0);
        workBitmap.LoadFromStream(bitmapFile);
        const int index = document.AddFrame(&workBitmap);
        // Only the frame at index 0 gets the looping record.
        AppendFrameRecords(*document.Frame(index), index == 0, delay);
    }
    // false means every position was read without a cancel.
    return false;
}

} // namespace

std::string AviImportErrorText(const std::string& fileName)
{
    return "Error importing " + fileName + " to GIF.";
}

// The comparison is >=, so a file of exactly AviSizeLimit bytes is refused.
bool AviFileTooLarge(const std::string& fileName)
{
    return platform::FileSizeOf(fileName) >= AviSizeLimit;
}

// With scale 1 and rate 15, (100 + 7) / 15 gives 7 hundredths. With rate 0 and scale 250, the
// result is 2. With scale 1000000 and rate 1, the 100000000 computed in 64 bits keeps only its low
// 16 bits.
std::uint16_t AviFrameDelay(std::uint32_t scale, std::uint32_t rate)
{
    if (rate == 0)
        return static_cast<std::uint16_t>(scale / 100);
    // Times from a file may exceed an int; the delay keeps the low 16 bits as stored.
    const std::uint64_t rounded = (std::uint64_t{scale} * 100 + rate / 2) / rate;
    return static_cast<std::uint16_t>(rounded);
}

std::vector<std::uint8_t> AviFrameBitmapFile(const std::vector<std::uint8_t>& packedBitmap,
                                             const std::vector<std::uint8_t>& streamPalette)
{
    TBitmapInfoHeader header;
    // A width that is not positive, a zero height or zero bits per pixel fail before any size is
    // worked out.
    if (!header.Read(packedBitmap) || header.Width <= 0 || header.Height == 0 || header.BitCount == 0)
        Fail(DecompressFailed);
    std::size_t tableBytes = 0;
    // Frames of 8 bits or fewer always get the full table whatever ClrUsed says: 4 << 8 is 1024
    // bytes for 256 entries, and 4 << 4 is 64 bytes.
    if (header.BitCount <= 8)
        tableBytes = std::size_t{4} << header.BitCount;
    else if (header.Compression == 3)
        tableBytes = 12; // the red, green and blue masks of bit-field pixels
    std::uint64_t imageBytes = header.SizeImage;
    if (imageBytes == 0) {
        // Rows are padded to 4 bytes: 10 pixels at 24 bits is 240 bits, and (240 + 31) / 32 * 4
        // gives 32 bytes.
        const std::uint64_t rowBytes = (std::uint64_t(header.Width) * header.BitCount + 31) / 32 * 4;
        // A negative height means top-down rows; only its size counts here.
        const std::uint64_t rows = header.Height < 0 ? std::uint64_t(-std::int64_t{header.Height}) : std::uint64_t(header.Height);
        imageBytes = rowBytes * rows;
    }
    const std::uint64_t packedBytes = BitmapInfoHeaderSize + tableBytes + imageBytes;
    // The sum is kept in 64 bits, so a huge SizeImage is compared with the data's size rather than
    // wrapping around.
    if (packedBytes > packedBitmap.size())
        Fail(DecompressFailed);

    constexpr std::size_t fileHeaderBytes = 14;
    // The pixels start after the 14-byte file header, the info header and the table: 14 + 40 +
    // 1024 = 1078 for an 8-bit frame.
    const std::uint32_t pixelOffset = static_cast<std::uint32_t>(fileHeaderBytes + BitmapInfoHeaderSize + tableBytes);
    const std::uint64_t fileBytes = fileHeaderBytes + packedBytes;
    std::vector<std::uint8_t> file;
    file.reserve(static_cast<std::size_t>(fileBytes));
    file.push_back('B');
    file.push_back('M');
    // Writes the file header's total size, its two reserved 16-bit words as one zero 32-bit word,
    // and the pixel offset, each little-endian.
    for (const std::uint32_t field : {static_cast<std::uint32_t>(fileBytes), 0u, pixelOffset})
        for (int i = 0; i < 4; ++i)
            file.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    file.insert(file.end(), packedBitmap.begin(), packedBitmap.begin() + static_cast<std::ptrdiff_t>(packedBytes));
    // Only as many entries as the frame's table holds: a frame without one keeps its pixels.
    if (header.BitCount <= 8) {
        // Rounds the palette down to whole 4-byte entries and caps it at the frame's table: a
        // 1024-byte stream palette on a 4-bit frame replaces 16 entries.
        const std::size_t replaced = std::min(streamPalette.size() / 4 * 4, tableBytes);
        std::copy_n(streamPalette.begin(), replaced, file.begin() + fileHeaderBytes + BitmapInfoHeaderSize);
    }
    return file;
}

void ReadAviFile(gif::TGIFImage& document, const std::string& fileName, IAviProgress& progress)
{
    // The cursor is restored however the read ends.
    const platform::TCursorGuard cursor(platform::TCursor::crAppStart);
    progress.SetBarMinimum(0);
    progress.SetBarPosition(0);
    const bool cancelled = ReadFrames(document, fileName, progress);
    // A cancelled or empty read skips the palette merge and the comment.
    if (!cancelled && !document.Empty()) {
        progress.SetLabel("Optimizing GIF color palette...");
        gif::UnifyColorMaps(document);
        AddComment(*document.Frame(0), "");
    }
}

TAviImportResult RunAviImport(const std::string& fileName, IAviProgress& progress, const TAviImportHooks& hooks)
{
    // The document is local, so a cancelled or failed import never reaches the editor.
    gif::TGIFImage document;
    if (hooks.Prepare)
        hooks.Prepare(document);
    ReadAviFile(document, fileName, progress);
    platform::Services().ProcessMessages();
    // Asked again after serving messages, because ReadAviFile does not report a cancel and one may
    // have arrived during the last frame.
    if (progress.Cancelled())
        return TAviImportResult::Cancelled;
    if (document.Empty())
        return TAviImportResult::Empty;

    const std::string gifFileName = platform::TempFileName(platform::TempFolder(), "~LC");
    // Declared after gifFileName and holding a reference to it, so it is destroyed first. The file
    // is removed on NotSaved, after Load, and when a hook or the save throws; an empty name is
    // skipped.
    struct TRemover {
        const std::string& Name;
        ~TRemover()
        {
            if (!Name.empty())
                std::remove(Name.c_str());
        }
    } remover{gifFileName};
    if (hooks.Saving)
        hooks.Saving();
    // SaveGifFile has already shown the reason, so only the result is reported.
    if (!SaveGifFile(document, gifFileName))
        return TAviImportResult::NotSaved;
    if (hooks.Load)
        hooks.Load(gifFileName);
    return TAviImportResult::Imported;
}

} // namespace app

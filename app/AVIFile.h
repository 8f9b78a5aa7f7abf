#pragma once
// Video files read through FFmpeg, in the shape the AVI reader's steps need: a file, its first
// video stream, the stream's timing and format, and each frame decompressed as a packed
// device-independent bitmap (40-byte info header, colour table, bottom-up pixel rows).
//
// Every call reports failure by its result (false or null), never by throwing: the reader
// turns each failure into its own error text. Objects release what they hold when destroyed;
// a stream must not outlive its file, nor a frame decoder its stream.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace app {

// The largest video frame decoded, in pixels (4096 x 4096): a file of a few hundred kilobytes
// can declare frames of gigapixels, which would be allocated several times over on their way
// to becoming GIF frames.
constexpr std::int64_t MaxVideoFramePixels = std::int64_t{1} << 24;

// The size of a BITMAPINFOHEADER, and the fields the reader uses, at their offsets in it.
constexpr std::size_t BitmapInfoHeaderSize = 40;
struct TBitmapInfoHeader {
    std::uint32_t Size = BitmapInfoHeaderSize;
    std::int32_t Width = 0;
    std::int32_t Height = 0;      // positive: rows stored bottom-up
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 0;   // bits per pixel
    std::uint32_t Compression = 0; // 0 plain RGB, 3 bit fields, else the codec's four-character code
    std::uint32_t SizeImage = 0;  // bytes of pixel data; may be 0 for plain RGB
    std::int32_t XPelsPerMeter = 0;
    std::int32_t YPelsPerMeter = 0;
    std::uint32_t ClrUsed = 0;    // colour-table entries that follow; 0 means 2^BitCount up to 8 bits
    std::uint32_t ClrImportant = 0;

    // Reads the header at the start of bytes; false when fewer than 40 bytes are there.
    bool Read(const std::vector<std::uint8_t>& bytes);
    // Appends the 40 bytes, little-endian.
    void Write(std::vector<std::uint8_t>& bytes) const;
};

// A video stream's timing, in the units an AVI header gives it: a frame lasts Scale / Rate
// seconds, and the stream holds the frames at positions Start to Length - 1.
struct TAVIStreamInfo {
    std::uint32_t Scale = 0;
    std::uint32_t Rate = 0;
    std::int32_t Start = 0;
    std::int32_t Length = 0;
};

class TAVIFrameDecoder;

class TAVIStream {
public:
    ~TAVIStream();
    TAVIStream(const TAVIStream&) = delete;
    TAVIStream& operator=(const TAVIStream&) = delete;

    bool Info(TAVIStreamInfo& info);
    // The format of the stream: a bitmap info header, followed for palettized video by its
    // colour table (as many 4-byte entries as the header's used-colours count).
    bool FormatSize(std::size_t& size);
    bool ReadFormat(std::vector<std::uint8_t>& format);
    // Streaming delivers this stream's packets only; EndStreaming undoes it.
    bool BeginStreaming();
    void EndStreaming();
    // A decoder of the stream's frames into packed bitmaps, or none when the stream's codec
    // cannot be decoded or its frames are too large.
    std::unique_ptr<TAVIFrameDecoder> OpenFrameDecoder();

private:
    friend class TAVIFile;
    TAVIStream(AVFormatContext* format, AVStream* stream, std::string fileName)
        : FFormat(format), FStream(stream), FFileName(std::move(fileName))
    {
    }

    // The positions the stream's frames cover, from its packets, for containers that do not
    // say: as many as there are packets, or up to the last packet's timestamp when that is later.
    std::int64_t CountFrames();

    AVFormatContext* FFormat;
    AVStream* FStream;
    std::string FFileName;
    std::int64_t FLength = -1;
};

class TAVIFile {
public:
    // Opens a file for reading; none when it cannot be opened or its container not recognised.
    static std::unique_ptr<TAVIFile> Open(const std::string& fileName);
    ~TAVIFile();
    TAVIFile(const TAVIFile&) = delete;
    TAVIFile& operator=(const TAVIFile&) = delete;

    // The index-th video stream; none when there is no such stream.
    std::unique_ptr<TAVIStream> VideoStream(int index);

private:
    TAVIFile(AVFormatContext* format, std::string fileName) : FFormat(format), FFileName(std::move(fileName)) {}
    AVFormatContext* FFormat;
    std::string FFileName;
};

class TAVIFrameDecoder {
public:
    ~TAVIFrameDecoder();
    TAVIFrameDecoder(const TAVIFrameDecoder&) = delete;
    TAVIFrameDecoder& operator=(const TAVIFrameDecoder&) = delete;

    // The picture shown at a stream position, as a packed bitmap that stays valid until the next
    // call; none when it cannot be decoded or the stream ends before it. Each frame shows from the
    // position its timestamp names until the next frame's: a frame the file stores empty, or
    // leaves out (FFmpeg writes a variable-rate video so, with empty chunks the reader skips),
    // repeats the one before it. Positions are asked in order: asking for an earlier one than
    // the last fails, and a later one decodes the frames between. 8-bit palettized frames stay
    // so; all others become 24 bits per pixel.
    const std::vector<std::uint8_t>* GetFrame(std::int64_t position);

private:
    friend class TAVIStream;
    TAVIFrameDecoder(AVFormatContext* format, AVStream* stream, AVCodecContext* codec, std::int64_t start);

    // The position the next decoded frame starts at; false when there is none (the end of the
    // stream, or an error). The first frame starts at the stream's start; a frame without a
    // timestamp, or one not past the current frame's, at the position after the current one.
    bool NextStart(std::int64_t& start);
    // Makes the next decoded frame current, from start on; false when it cannot be converted.
    bool TakeNext(std::int64_t start);
    bool Pump();
    bool Convert(const AVFrame& frame);

    AVFormatContext* FFormat;
    AVStream* FStream;
    AVCodecContext* FCodec;
    AVPacket* FPacket = nullptr;
    SwsContext* FScaler = nullptr;
    std::deque<AVFrame*> FReady; // decoded, not yet delivered; a null one repeats the last
    bool FDrained = false;
    std::int64_t FPosition; // where the bitmap in FCurrent starts; the stream's start before the first
    bool FHaveCurrent = false;
    std::vector<std::uint8_t> FCurrent;
};

} // namespace app

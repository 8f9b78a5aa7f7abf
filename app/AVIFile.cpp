/*
 * Wraps FFmpeg's demuxer, decoder and scaler in the three classes the AVI reader uses. TAVIFile
 * owns the format context, and TAVIStream borrows it along with one AVStream. The stream gives its
 * timing from the time base, its frame count, and a bitmap-header format built from the codec
 * parameters, and it can set discard flags so that reads deliver only its packets.
 * TAVIFrameDecoder owns the codec context, the packet, the scaler and a queue of decoded frames.
 * GetFrame pumps packets into the decoder, queues decoded or empty frames, and converts the frame
 * covering a requested position into a packed bottom-up bitmap held in FCurrent.
 */
#include "app/AVIFile.h"

#include "app/FFmpegLibrary.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace app {

namespace {

// Writes the low byte first: 0x1234 with size 2 gives 0x34, then 0x12.
void PutLE(std::vector<std::uint8_t>& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Builds the value from the highest byte down, so it reads back exactly what PutLE wrote.
std::uint32_t GetLE(const std::uint8_t* bytes, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// Bytes of one row of a packed bitmap: rows are padded to 4 bytes.
std::size_t RowBytes(int width, int bitCount)
{
    // Widened to size_t before multiplying: 10 pixels at 24 bits give 32 bytes.
    return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bitCount) + 31) / 32) * 4;
}

bool FrameSizeAccepted(int width, int height)
{
    // Multiplied in 64 bits, so 65536 x 65536 cannot overflow an int; the limit is 4096 x 4096
    // pixels.
    return width > 0 && height > 0 && std::int64_t{width} * height <= MaxVideoFramePixels;
}

// Opens fileName as an AVI file and reads its headers; null when it is not one. Only the AVI
// demuxer is tried: the import promises AVI files, and no other demuxer need meet hostile input.
AVFormatContext* OpenContainer(const std::string& fileName)
{
    return OpenPinnedInput(fileName, "avi", nullptr);
}

// Entries of a palettized stream's colour table as the container stores them after the info
// header; 0 for any other stream.
int PaletteEntries(const AVCodecParameters& parameters)
{
    // Only 1 to 8 bits per sample, with extradata present, count as palettized. The entries are
    // capped by both 2^bits and the whole 4-byte entries extradata holds: 8 bits with 600 bytes
    // give min(256, 150) = 150.
    const int bits = parameters.bits_per_coded_sample;
    if (bits < 1 || bits > 8 || parameters.extradata == nullptr)
        return 0;
    return std::min(1 << bits, parameters.extradata_size / 4);
}

} // namespace

bool TBitmapInfoHeader::Read(const std::vector<std::uint8_t>& bytes)
{
    // When the data is too short, every field keeps the value it had.
    if (bytes.size() < BitmapInfoHeaderSize)
        return false;
    const std::uint8_t* p = bytes.data();
    // The offsets follow the 40-byte layout; the signed fields are reinterpreted from their
    // unsigned bits.
    Size = GetLE(p, 4);
    Width = static_cast<std::int32_t>(GetLE(p + 4, 4));
    Height = static_cast<std::int32_t>(GetLE(p + 8, 4));
    Planes = static_cast<std::uint16_t>(GetLE(p + 12, 2));
    BitCount = static_cast<std::uint16_t>(GetLE(p + 14, 2));
    Compression = GetLE(p + 16, 4);
    SizeImage = GetLE(p + 20, 4);
    XPelsPerMeter = static_cast<std::int32_t>(GetLE(p + 24, 4));
    YPelsPerMeter = static_cast<std::int32_t>(GetLE(p + 28, 4));
    ClrUsed = GetLE(p + 32, 4);
    ClrImportant = GetLE(p + 36, 4);
    return true;
}

void TBitmapInfoHeader::Write(std::vector<std::uint8_t>& bytes) const
{
    // Writes the same order and sizes that Read expects, so Write followed by Read gives back the
    // same header.
    PutLE(bytes, Size, 4);
    PutLE(bytes, static_cast<std::uint32_t>(Width), 4);
    PutLE(bytes, static_cast<std::uint32_t>(Height), 4);
    PutLE(bytes, Planes, 2);
    PutLE(bytes, BitCount, 2);
    PutLE(bytes, Compression, 4);
    PutLE(bytes, SizeImage, 4);
    PutLE(bytes, static_cast<std::uint32_t>(XPelsPerMeter), 4);
    PutLE(bytes, static_cast<std::uint32_t>(YPelsPerMeter), 4);
    PutLE(bytes, ClrUsed, 4);
    PutLE(bytes, ClrImportant, 4);
}

// --- TAVIFile ---

std::unique_ptr<TAVIFile> TAVIFile::Open(const std::string& fileName)
{
    // Returns null when the container cannot be opened as AVI.
    AVFormatContext* format = OpenContainer(fileName);
    if (format == nullptr)
        return nullptr;
    return std::unique_ptr<TAVIFile>(new TAVIFile(format, fileName));
}

TAVIFile::~TAVIFile()
{
    // avformat_close_input frees the context together with every AVStream the streams point into.
    Av().avformat_close_input(&FFormat);
}

std::unique_ptr<TAVIStream> TAVIFile::VideoStream(int index)
{
    // index counts only video streams, because index-- runs only when the type test succeeds:
    // index 1 returns the second video stream.
    for (unsigned i = 0; i < FFormat->nb_streams; ++i) {
        AVStream* stream = FFormat->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && index-- == 0)
            return std::unique_ptr<TAVIStream>(new TAVIStream(FFormat, stream, FFileName));
    }
    return nullptr;
}

// --- TAVIStream ---

TAVIStream::~TAVIStream() = default;

std::int64_t TAVIStream::CountFrames()
{
    // A second reader of the same file leaves this one where it is, however the file is laid out.
    AVFormatContext* format = OpenContainer(FFileName);
    if (format == nullptr)
        return -1;
    // Every other stream is discarded, so the second reader's loop below sees only this stream's
    // packets.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != FStream->index)
            format->streams[i]->discard = AVDISCARD_ALL;
    std::int64_t count = 0;
    std::int64_t end = 0; // past the last position a packet starts at
    if (AVPacket* packet = Av().av_packet_alloc()) {
        while (Av().av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == FStream->index) {
                ++count;
                // Only timestamps from 0 up to below the int32 maximum extend end; missing or
                // out-of-range ones count only as packets.
                if (packet->pts != AV_NOPTS_VALUE && packet->pts >= 0 && packet->pts < std::numeric_limits<std::int32_t>::max())
                    end = std::max(end, packet->pts + 1);
            }
            Av().av_packet_unref(packet);
        }
        Av().av_packet_free(&packet);
    } else {
        // A packet that cannot be allocated makes the count -1, which Info treats as a failure.
        count = -1;
    }
    Av().avformat_close_input(&format);
    const std::int64_t start = FStream->start_time == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(FStream->start_time, 0);
    // Ten packets whose last timestamp is 29, starting at 0, give max(10, 30) = 30 positions, so a
    // file with gaps covers them.
    return count < 0 ? count : std::max(count, end - start);
}

bool TAVIStream::Info(TAVIStreamInfo& info)
{
    // A time base that is zero or negative in either part is refused, since Scale and Rate are
    // taken from it.
    const AVRational base = FStream->time_base;
    if (base.num <= 0 || base.den <= 0)
        return false;
    // The length is cached after the first success; a -1 from CountFrames is not cached, so it is
    // worked out again on the next call.
    if (FLength < 0)
        FLength = FStream->nb_frames > 0 ? FStream->nb_frames : CountFrames();
    if (FLength < 0)
        return false;
    // A frame lasts one tick of the stream's time base, so its start time counts frames.
    std::int64_t start = FStream->start_time == AV_NOPTS_VALUE ? 0 : FStream->start_time;
    // Clamped into the int32 range of TAVIStreamInfo.
    start = std::clamp<std::int64_t>(start, 0, std::numeric_limits<std::int32_t>::max());
    info.Scale = static_cast<std::uint32_t>(base.num);
    info.Rate = static_cast<std::uint32_t>(base.den);
    info.Start = static_cast<std::int32_t>(start);
    // A start of 5 with 100 frames gives Length 105, the positions 5 to 104; the sum is capped at
    // the int32 maximum.
    info.Length = static_cast<std::int32_t>(std::min<std::int64_t>(start + FLength, std::numeric_limits<std::int32_t>::max()));
    return true;
}

bool TAVIStream::FormatSize(std::size_t& size)
{
    // Always succeeds; the size matches what ReadFormat writes, 40 bytes plus 4 per palette entry.
    size = BitmapInfoHeaderSize + 4 * static_cast<std::size_t>(PaletteEntries(*FStream->codecpar));
    return true;
}

bool TAVIStream::ReadFormat(std::vector<std::uint8_t>& format)
{
    const AVCodecParameters& parameters = *FStream->codecpar;
    const int entries = PaletteEntries(parameters);
    TBitmapInfoHeader header;
    header.Width = parameters.width;
    header.Height = parameters.height;
    // When the parameters give no sample size, 24 bits per pixel is assumed.
    header.BitCount = static_cast<std::uint16_t>(parameters.bits_per_coded_sample > 0 ? parameters.bits_per_coded_sample : 24);
    // The codec tag goes into Compression, so AviFrameBitmapFile treats only tag 3 as bit fields.
    header.Compression = parameters.codec_tag;
    header.ClrUsed = static_cast<std::uint32_t>(entries);
    format.clear();
    header.Write(format);
    // The colour table ends the data that follows the header in the file.
    const std::uint8_t* table = parameters.extradata + parameters.extradata_size - 4 * entries;
    format.insert(format.end(), table, table + 4 * entries);
    return true;
}

bool TAVIStream::BeginStreaming()
{
    // Compared by pointer; every other stream is skipped by av_read_frame until EndStreaming.
    for (unsigned i = 0; i < FFormat->nb_streams; ++i)
        if (FFormat->streams[i] != FStream)
            FFormat->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

void TAVIStream::EndStreaming()
{
    // Resets every stream to the default, not only those BeginStreaming changed.
    for (unsigned i = 0; i < FFormat->nb_streams; ++i)
        FFormat->streams[i]->discard = AVDISCARD_DEFAULT;
}

std::unique_ptr<TAVIFrameDecoder> TAVIStream::OpenFrameDecoder()
{
    const AVCodecParameters& parameters = *FStream->codecpar;
    // Oversized frames are refused before any codec memory is allocated.
    if (!FrameSizeAccepted(parameters.width, parameters.height))
        return nullptr;
    const AVCodec* codec = Av().avcodec_find_decoder(parameters.codec_id);
    if (codec == nullptr)
        return nullptr;
    AVCodecContext* context = Av().avcodec_alloc_context3(codec);
    if (context == nullptr)
        return nullptr;
    // One thread; max_pixels makes the decoder itself refuse frames beyond the same bound.
    context->thread_count = 1;
    context->max_pixels = MaxVideoFramePixels;
    // The context is freed here on failure, because no decoder owns it yet.
    if (Av().avcodec_parameters_to_context(context, &parameters) < 0 || Av().avcodec_open2(context, codec, nullptr) < 0) {
        Av().avcodec_free_context(&context);
        return nullptr;
    }
    TAVIStreamInfo info;
    // When Info fails, the first frame is placed at position 0.
    const std::int64_t start = Info(info) ? info.Start : 0;
    std::unique_ptr<TAVIFrameDecoder> decoder(new TAVIFrameDecoder(FFormat, FStream, context, start));
    // The decoder's destructor frees the codec context when the packet could not be allocated.
    if (decoder->FPacket == nullptr)
        return nullptr;
    return decoder;
}

// --- TAVIFrameDecoder ---

TAVIFrameDecoder::TAVIFrameDecoder(AVFormatContext* format, AVStream* stream, AVCodecContext* codec, std::int64_t start)
    : FFormat(format), FStream(stream), FCodec(codec), FPacket(Av().av_packet_alloc()), FPosition(start)
{
}

TAVIFrameDecoder::~TAVIFrameDecoder()
{
    for (AVFrame*& frame : FReady)
        Av().av_frame_free(&frame);
    Av().sws_freeContext(FScaler);
    Av().av_packet_free(&FPacket);
    Av().avcodec_free_context(&FCodec);
}

const std::vector<std::uint8_t>* TAVIFrameDecoder::GetFrame(std::int64_t position)
{
    // Before the first frame, any position is accepted; afterwards, an earlier position returns
    // null.
    if (FHaveCurrent && position < FPosition)
        return nullptr;
    bool more = false;
    std::int64_t start = 0;
    // Frames are taken while the next one starts at or before position. With the current frame at
    // 3 and the next stamped 7, asking for 5 stops and repeats frame 3; asking for 7 takes the
    // next one.
    while ((more = NextStart(start)) && (!FHaveCurrent || start <= position))
        if (!TakeNext(start))
            return nullptr;
    // Past the last frame there is, the file promised frames it does not hold.
    if (!FHaveCurrent || (!more && position > FPosition))
        return nullptr;
    // Points into FCurrent, which the next Convert overwrites.
    return &FCurrent;
}

bool TAVIFrameDecoder::NextStart(std::int64_t& start)
{
    // Pumps until something is queued or the stream ends.
    while (FReady.empty())
        if (!Pump())
            return false;
    const AVFrame* frame = FReady.front();
    // A null entry, from an empty packet, has no timestamp, so it lands one position after the
    // current frame.
    const std::int64_t stamp = frame != nullptr ? frame->best_effort_timestamp : AV_NOPTS_VALUE;
    // The first frame is placed at the stream's start, whatever its stamp.
    if (!FHaveCurrent)
        start = FPosition;
    else if (stamp != AV_NOPTS_VALUE && stamp > FPosition)
        start = stamp;
    else
        start = FPosition + 1;
    return true;
}

bool TAVIFrameDecoder::TakeNext(std::int64_t start)
{
    AVFrame* frame = FReady.front();
    FReady.pop_front();
    // A null entry with no frame before it has nothing to repeat, so TakeNext fails.
    bool converted = FHaveCurrent; // an empty frame repeats the one before, if there was one
    if (frame != nullptr) {
        converted = Convert(*frame);
        Av().av_frame_free(&frame);
    }
    if (!converted)
        return false;
    // The position moves on only after a successful conversion, so a failure leaves the current
    // frame in place.
    FPosition = start;
    FHaveCurrent = true;
    return true;
}

bool TAVIFrameDecoder::Pump()
{
    // Once the flush packet has been sent, no further packet is read.
    if (FDrained)
        return false;
    bool sent = false;
    // A null packet asks the decoder to flush the frames it still holds.
    if (Av().av_read_frame(FFormat, FPacket) < 0) {
        // The end of the file, or data past repair: the decoder gives up the frames it holds.
        FDrained = true;
        sent = Av().avcodec_send_packet(FCodec, nullptr) >= 0;
    } else if (FPacket->stream_index != FStream->index) {
        Av().av_packet_unref(FPacket);
        return true;
    } else if (FPacket->size == 0) {
        // Sending an empty packet would end the decoding; the file means the frame is unchanged.
        Av().av_packet_unref(FPacket);
        // Queues a repeat of the current frame without touching the decoder.
        FReady.push_back(nullptr);
        return true;
    } else {
        sent = Av().avcodec_send_packet(FCodec, FPacket) >= 0;
        Av().av_packet_unref(FPacket);
    }
    if (!sent)
        return false;
    // Collects every frame the decoder has ready. EAGAIN means it wants more input and EOF means
    // the flush is done; both count as success.
    for (;;) {
        AVFrame* frame = Av().av_frame_alloc();
        if (frame == nullptr)
            return false;
        const int result = Av().avcodec_receive_frame(FCodec, frame);
        if (result < 0) {
            Av().av_frame_free(&frame);
            return result == AVERROR(EAGAIN) || result == AVERROR_EOF;
        }
        FReady.push_back(frame);
    }
}

bool TAVIFrameDecoder::Convert(const AVFrame& frame)
{
    const int width = frame.width;
    const int height = frame.height;
    // Each frame's own size is checked again, since it can differ from the stream's parameters.
    if (!FrameSizeAccepted(width, height))
        return false;
    const bool palettized = frame.format == AV_PIX_FMT_PAL8;
    TBitmapInfoHeader header;
    header.Width = width;
    header.Height = height;
    header.BitCount = palettized ? 8 : 24;
    const std::size_t rowBytes = RowBytes(width, header.BitCount);
    // 10 x 5 pixels at 24 bits give 32-byte rows, so 160 bytes.
    header.SizeImage = static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(height));
    header.ClrUsed = palettized ? 256 : 0;

    FCurrent.clear();
    header.Write(FCurrent);
    if (palettized) {
        // FFmpeg's palette holds native 0xAARRGGBB words; a colour table entry is B, G, R, 0.
        const auto* palette = reinterpret_cast<const std::uint32_t*>(frame.data[1]);
        // The alpha byte is masked off, so each entry's fourth byte is 0.
        for (int i = 0; i < 256; ++i)
            PutLE(FCurrent, palette[i] & 0x00FFFFFF, 4);
    }
    const std::size_t bitsOffset = FCurrent.size();
    // Zero-filled, so the row padding that the copy below skips stays 0.
    FCurrent.resize(bitsOffset + header.SizeImage, 0);
    std::uint8_t* bits = FCurrent.data() + bitsOffset;

    const std::uint8_t* source = frame.data[0];
    int sourceStride = frame.linesize[0];
    std::uint8_t* converted[4] = {};
    int convertedStride[4] = {};
    if (!palettized) {
        // The cached scaler is reused while frame size and format stay the same, and is rebuilt
        // when they change.
        FScaler = Av().sws_getCachedContext(FScaler, width, height, static_cast<AVPixelFormat>(frame.format), width, height,
                                       AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (FScaler == nullptr || Av().av_image_alloc(converted, convertedStride, width, height, AV_PIX_FMT_BGR24, 32) < 0)
            return false;
        Av().sws_scale(FScaler, frame.data, frame.linesize, 0, height, converted, convertedStride);
        source = converted[0];
        sourceStride = convertedStride[0];
    }
    // Only the pixel bytes of a row are copied: width bytes for PAL8, three per pixel for BGR.
    const std::size_t usedBytes = static_cast<std::size_t>(width) * (palettized ? 1 : 3);
    // Rows are flipped: source row y goes to stored row height - 1 - y, so with height 5 the top
    // row becomes stored row 4.
    for (int y = 0; y < height; ++y)
        std::memcpy(bits + static_cast<std::size_t>(height - 1 - y) * rowBytes,
                    source + static_cast<std::ptrdiff_t>(y) * sourceStride, usedBytes);
    Av().av_freep(&converted[0]);
    return true;
}

} // namespace app

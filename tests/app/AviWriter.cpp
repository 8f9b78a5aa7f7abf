/*
 * Encodes a made-up clip into an AVI file with FFmpeg's libraries, for the tests to read back, and
 * gives byte helpers to find and patch the file's chunks. WriteAvi opens the AVI muxer and its
 * file, then either writes one silent PCM packet or opens the named video encoder. For video, it
 * paints each frame with Paint and passes it to Drain, which writes every packet the encoder
 * returns; a last Drain with no frame flushes the encoder. TOutput and the unique_ptr deleters
 * free the contexts on every return path, and failures come back as text, empty on success.
 */
#include "AviWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>

namespace avitest {

namespace {

// Adapts FFmpeg's free functions, which take T**, to a unique_ptr deleter; they get the address of
// a local copy of the pointer.
template <class T, void (*Free)(T**)>
struct TFreer {
    void operator()(T* p) const { Free(&p); }
};
using TCodecPtr = std::unique_ptr<AVCodecContext, TFreer<AVCodecContext, avcodec_free_context>>;
using TFramePtr = std::unique_ptr<AVFrame, TFreer<AVFrame, av_frame_free>>;
using TPacketPtr = std::unique_ptr<AVPacket, TFreer<AVPacket, av_packet_free>>;

// Closes the file before freeing the format context; an early return from WriteAvi leaves either,
// both or neither set up.
struct TOutput {
    AVFormatContext* Format = nullptr;
    ~TOutput()
    {
        if (Format != nullptr) {
            if (Format->pb != nullptr)
                avio_closep(&Format->pb);
            avformat_free_context(Format);
        }
    }
};

std::string Drain(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, const AVFrame* frame)
{
    // A null frame puts the encoder into flushing. The loop then writes packets until the encoder
    // wants more input (EAGAIN) or has nothing left (EOF).
    if (avcodec_send_frame(codec, frame) < 0)
        return "the encoder refused a frame";
    TPacketPtr packet(av_packet_alloc());
    for (;;) {
        const int result = avcodec_receive_packet(codec, packet.get());
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return {};
        if (result < 0)
            return "the encoder failed";
        // Packet times are converted from the codec's time base to the stream's before muxing.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet.get()) < 0)
            return "the muxer failed";
    }
}

// One frame in the encoder's format, painted through BGR24 (or directly as palette indices).
TFramePtr Paint(const TAviClip& clip, AVPixelFormat format, int index)
{
    TFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = clip.Width;
    frame->height = clip.Height;
    // Buffers are aligned to 32 bytes, so linesize may exceed the width.
    if (av_frame_get_buffer(frame.get(), 32) < 0)
        return nullptr;
    if (format == AV_PIX_FMT_PAL8) {
        // For PAL8, data[1] holds 256 32-bit entries. Each entry is made opaque, and entries past
        // clip.Palette are black.
        auto* palette = reinterpret_cast<std::uint32_t*>(frame->data[1]);
        for (std::size_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (i < clip.Palette.size() ? clip.Palette[i] : 0);
        for (int y = 0; y < clip.Height; ++y)
            for (int x = 0; x < clip.Width; ++x) {
                const auto at = std::find(clip.Palette.begin(), clip.Palette.end(), clip.Colour(index, x, y));
                // A pixel's index is where its colour sits in clip.Palette.
                frame->data[0][y * frame->linesize[0] + x] = static_cast<std::uint8_t>(at - clip.Palette.begin());
            }
        return frame;
    }
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(clip.Width) * clip.Height * 3);
    for (int y = 0; y < clip.Height; ++y)
        for (int x = 0; x < clip.Width; ++x) {
            const std::uint32_t colour = clip.Colour(index, x, y);
            std::uint8_t* p = &bgr[(static_cast<std::size_t>(y) * clip.Width + x) * 3];
            // Byte 0 takes the low byte, the blue of a 0xRRGGBB colour, as BGR24 orders it; for
            // example, 0xFF0000 gives the bytes 00 00 FF.
            p[0] = colour & 0xFF;
            p[1] = (colour >> 8) & 0xFF;
            p[2] = (colour >> 16) & 0xFF;
        }
    // A scaler is made and freed for each frame. It converts BGR24 to the encoder's format at the
    // same size.
    SwsContext* scaler = sws_getContext(clip.Width, clip.Height, AV_PIX_FMT_BGR24, clip.Width, clip.Height, format,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr)
        return nullptr;
    const std::uint8_t* source[4] = {bgr.data()};
    const int sourceStride[4] = {clip.Width * 3};
    sws_scale(scaler, source, sourceStride, 0, clip.Height, frame->data, frame->linesize);
    sws_freeContext(scaler);
    return frame;
}

std::string WriteAudioOnly(TOutput& output)
{
    // One mono 16-bit stream at 8000 Hz, with no video stream.
    const AVCodec* encoder = avcodec_find_encoder_by_name("pcm_s16le");
    if (encoder == nullptr)
        return "no pcm_s16le encoder";
    AVStream* stream = avformat_new_stream(output.Format, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    stream->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    stream->codecpar->sample_rate = 8000;
    stream->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    stream->codecpar->format = AV_SAMPLE_FMT_S16;
    stream->codecpar->bits_per_coded_sample = 16;
    stream->codecpar->block_align = 2;
    stream->time_base = {1, 8000};
    if (avformat_write_header(output.Format, nullptr) < 0)
        return "the muxer refused the header";
    TPacketPtr packet(av_packet_alloc());
    // 1600 zero bytes are 800 two-byte samples; with a duration of 800 in the 1/8000 time base,
    // that makes 0.1 s of silence.
    if (av_new_packet(packet.get(), 1600) < 0)
        return "no memory";
    std::memset(packet->data, 0, 1600);
    packet->pts = packet->dts = 0;
    packet->duration = 800;
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(output.Format, packet.get()) < 0 || av_write_trailer(output.Format) < 0)
        return "the muxer failed";
    return {};
}

} // namespace

std::string WriteAvi(const std::string& path, const TAviClip& clip)
{
    TOutput output;
    if (avformat_alloc_output_context2(&output.Format, nullptr, "avi", path.c_str()) < 0)
        return "no AVI muxer";
    if (avio_open(&output.Format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return "cannot create " + path;
    if (clip.AudioOnly)
        return WriteAudioOnly(output);

    // An encoder missing from this FFmpeg returns text, which the tests use to skip.
    const AVCodec* encoder = avcodec_find_encoder_by_name(clip.Encoder.c_str());
    if (encoder == nullptr)
        return "this FFmpeg has no " + clip.Encoder + " encoder";
    const AVPixelFormat format = av_get_pix_fmt(clip.PixelFormat.c_str());
    TCodecPtr codec(avcodec_alloc_context3(encoder));
    codec->width = clip.Width;
    codec->height = clip.Height;
    codec->pix_fmt = format;
    // A frame's pts counts ticks of Scale/Rate seconds, and framerate is the inverse; for example,
    // 1/15 makes pts 3 show at 0.2 s.
    codec->time_base = {clip.Scale, clip.Rate};
    codec->framerate = {clip.Rate, clip.Scale};
    codec->gop_size = 4;
    // With no B-frames, packets come out in presentation order, and one thread keeps encoding
    // deterministic.
    codec->max_b_frames = 0;
    codec->thread_count = 1;
    codec->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL; // full-range YUV for MJPEG
    if (output.Format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec.get(), encoder, nullptr) < 0)
        return "the " + clip.Encoder + " encoder refused " + clip.PixelFormat;
    AVStream* stream = avformat_new_stream(output.Format, nullptr);
    avcodec_parameters_from_context(stream->codecpar, codec.get());
    stream->time_base = codec->time_base;
    if (avformat_write_header(output.Format, nullptr) < 0)
        return "the muxer refused the header";
    for (int i = 0; i < clip.Frames; ++i) {
        TFramePtr frame = Paint(clip, format, i);
        if (frame == nullptr)
            return "cannot paint a frame";
        // Timestamps, when given, replace the frame numbers and must hold at least Frames entries,
        // or at() throws.
        frame->pts = clip.Timestamps.empty() ? i : clip.Timestamps.at(static_cast<std::size_t>(i));
        if (std::string failure = Drain(codec.get(), output.Format, stream, frame.get()); !failure.empty())
            return failure;
    }
    if (std::string failure = Drain(codec.get(), output.Format, stream, nullptr); !failure.empty())
        return failure;
    if (av_write_trailer(output.Format) < 0)
        return "the muxer failed at the end";
    return {};
}

long FindTag(const std::vector<std::uint8_t>& bytes, const char* tag, std::size_t from)
{
    // Returns the first match at or after from, or -1 if there is none; tag must have at least 4
    // bytes.
    for (std::size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], tag, 4) == 0)
            return static_cast<long>(i);
    return -1;
}

void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value)
{
    // Writes value little-endian; for example, 5000 becomes 88 13 00 00. at() throws when the four
    // bytes run past the end.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace avitest

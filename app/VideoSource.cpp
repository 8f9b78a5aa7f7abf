/*
 * Opens a video file and delivers its frames in order, with their times. Open reads the first 12
 * bytes. A RIFF file marked WEBP is read whole into memory and decoded by TWebPSource through
 * libwebp's animation decoder. Anything else goes to TFFmpegSource, which opens it with the listed
 * demuxers, takes the first video stream that is not a cover picture, and pumps its packets
 * through a listed decoder. Each frame keeps its decoded picture and converts it only when Picture
 * is called, through a scaler its source owns and it holds by reference, so frames must not
 * outlive their source.
 */
#include "app/VideoSource.h"

#include "app/AVIFile.h"
#include "app/FFmpegLibrary.h"

#include <webp/demux.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace app {

namespace {

// The containers read: MP4 and MOV, Matroska and WebM, AVI. Image sequences, playlists and
// concatenation lists are left out on purpose: they open other files.
constexpr const char* VideoDemuxers = "mov,matroska,avi";

// The decoders of what cameras, phones, screen recorders, browsers and editing programs write.
constexpr const char* VideoDecoders = "h264,hevc,vp8,vp9,libdav1d,libaom-av1,av1,mpeg4,msmpeg4,msmpeg4v2,"
                                      "mpeg1video,mpeg2video,h263,mjpeg,prores,dnxhd,png,qtrle,rawvideo,ffv1,"
                                      "utvideo,huffyuv,ffvhuff,theora,cinepak,msvideo1,msrle";

// Shown when the file opens as none of the listed containers, or when its headers are unusable.
constexpr const char* NotAVideoText =
    "The file is not a video Loopcraft reads (MP4, MOV, MKV, WebM, AVI or animated WebP), or it is damaged";

// An animated WebP file is read whole; larger ones are refused before reading.
constexpr std::int64_t MaxWebPFileBytes = std::int64_t{1} << 30;

// Every failure becomes an EVideoError; its kind is damaged data unless the caller gives another.
[[noreturn]] void Fail(const std::string& text, platform::TErrorKind kind = platform::TErrorKind::ekDamagedData)
{
    throw EVideoError(text, kind);
}

// Fixed to two decimals: 3.14159 gives "3.14" and 12 gives "12.00".
std::string Seconds(double seconds)
{
    std::ostringstream text;
    text.precision(2);
    text << std::fixed << seconds;
    return text.str();
}

// Zero or negative sides mean the headers gave no size. The area is multiplied in 64 bits, so even
// 65535 x 65535 is refused without overflowing.
void CheckFrameSize(std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        Fail("The video does not say the size of its pictures");
    if (width * height > MaxVideoFramePixels)
        Fail("The video's pictures of " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels are larger than Loopcraft reads (16 777 216 pixels, 4096 x 4096)",
             platform::TErrorKind::ekRefusedBound);
}

// Whole entries are compared, so "av1" matches only the entry "av1" and never "libaom-av1".
bool Listed(const char* list, const std::string& name)
{
    std::istringstream names(list);
    std::string entry;
    while (std::getline(names, entry, ','))
        if (entry == name)
            return true;
    return false;
}

// Pictures in FFmpeg's layouts to 24-bit bitmaps: scaled with the Lanczos filter, YUV read with
// the matrix and range the stream declares, turned, and transparency laid on white.
class TPictureScaler {
public:
    // Borrowed plane pointers and strides in FFmpeg's layout. Space and Range stay unspecified for
    // RGB pictures such as the WebP canvas.
    struct TImage {
        const std::uint8_t* const* Data;
        const int* Linesize;
        AVPixelFormat Format;
        int Width;
        int Height;
        AVColorSpace Space = AVCOL_SPC_UNSPECIFIED;
        AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
    };

    TPictureScaler() = default;
    ~TPictureScaler()
    {
        if (FContext != nullptr)
            Av().sws_freeContext(FContext);
    }
    // Not copyable, since the scaler owns its swscale context and frees it once.
    TPictureScaler(const TPictureScaler&) = delete;
    TPictureScaler& operator=(const TPictureScaler&) = delete;

    // quarterTurns: clockwise turns of a quarter applied after scaling; width x height is the size
    // after turning.
    std::unique_ptr<platform::TBitmap> Convert(const TImage& image, int quarterTurns, int width, int height)
    {
        // Checked on every picture, not only from the headers.
        CheckFrameSize(image.Width, image.Height);
        // An odd number of turns scales to height x width so that turning yields width x height.
        // Asked for 270 x 480 with one turn, the picture is scaled to 480 x 270 and then turned.
        const bool turned = quarterTurns % 2 != 0;
        const int scaledWidth = turned ? height : width;
        const int scaledHeight = turned ? width : height;
        const AVPixFmtDescriptor* descriptor = Av().av_pix_fmt_desc_get(image.Format);
        // Formats with alpha are scaled to BGRA so the alpha can be laid on white below; the
        // others go to BGR24 and are copied byte for byte into the 24-bit bitmap. A format with no
        // descriptor counts as having no alpha.
        const bool alpha = descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        const int bytesPerPixel = alpha ? 4 : 3;
        // sws_getCachedContext keeps the context when nothing has changed and makes a new one
        // otherwise, so pictures of one size share it.
        FContext = Av().sws_getCachedContext(FContext, image.Width, image.Height, image.Format, scaledWidth, scaledHeight,
                                             alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24,
                                             SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr,
                                             nullptr);
        if (FContext == nullptr)
            Fail("The video's pictures cannot be converted", platform::TErrorKind::ekUnsupported);
        // Full range when the stream says so or the format is one of the YUVJ ones.
        const bool fullRange = image.Range == AVCOL_RANGE_JPEG || image.Format == AV_PIX_FMT_YUVJ420P ||
                               image.Format == AV_PIX_FMT_YUVJ422P || image.Format == AV_PIX_FMT_YUVJ444P ||
                               image.Format == AV_PIX_FMT_YUVJ440P || image.Format == AV_PIX_FMT_YUVJ411P;
        // Refused (harmlessly) for pictures that are not YUV.
        Av().sws_setColorspaceDetails(FContext, Av().sws_getCoefficients(Matrix(image.Space, image.Height)),
                                      fullRange ? 1 : 0, Av().sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16,
                                      1 << 16);
        // Rows are padded to a multiple of 64 bytes: 270 pixels of BGR24 take 810 bytes, padded to
        // 832.
        const int stride = (scaledWidth * bytesPerPixel + 63) / 64 * 64;
        FBuffer.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(scaledHeight));
        std::uint8_t* planes[4] = {FBuffer.data(), nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        // sws_scale returns the rows it wrote; anything but the full scaled height is refused.
        if (Av().sws_scale(FContext, image.Data, image.Linesize, 0, image.Height, planes, strides) != scaledHeight)
            Fail("The video's pictures cannot be converted", platform::TErrorKind::ekUnsupported);

        auto bitmap = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* out = bitmap->ScanLine(y);
            // With no turn and no alpha, each row is copied as it stands.
            if (quarterTurns == 0 && !alpha) {
                std::memcpy(out, FBuffer.data() + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width) * 3);
                continue;
            }
            for (int x = 0; x < width; ++x, out += 3) {
                int sx = x;
                int sy = y;
                // Each case finds the scaled pixel that lands at (x, y) after turning clockwise.
                // With one turn, the top-left output pixel reads the bottom-left of the scaled
                // picture.
                switch (quarterTurns) {
                case 1: sx = y; sy = scaledHeight - 1 - x; break;
                case 2: sx = scaledWidth - 1 - x; sy = scaledHeight - 1 - y; break;
                case 3: sx = scaledWidth - 1 - y; sy = x; break;
                default: break;
                }
                const std::uint8_t* in = FBuffer.data() + static_cast<std::size_t>(sy) * stride +
                                         static_cast<std::size_t>(sx) * bytesPerPixel;
                if (!alpha) {
                    std::memcpy(out, in, 3);
                    continue;
                }
                // Laid on white with rounding: alpha 0 gives 255 and alpha 255 keeps the colour.
                // Colour 0 at alpha 128 gives (255 x 127 + 127) / 255 = 127.
                const int a = in[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<std::uint8_t>((in[c] * a + 255 * (255 - a) + 127) / 255);
            }
        }
        return bitmap;
    }

private:
    // The YUV matrix a stream declares; one that does not say is taken as players take it, by size.
    static int Matrix(AVColorSpace space, int height)
    {
        switch (space) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        }
    }

    // Kept between calls for sws_getCachedContext and freed by the destructor.
    SwsContext* FContext = nullptr;
    // Reused from picture to picture, so pictures of one size need a single allocation.
    std::vector<std::uint8_t> FBuffer;
};

// --- FFmpeg ---

class TFFmpegFrame : public TSourceFrame {
public:
    // Owns the decoded AVFrame, which the destructor frees; the scaler belongs to the source.
    TFFmpegFrame(AVFrame* frame, TPictureScaler& scaler, int quarterTurns)
        : FFrame(frame), FScaler(scaler), FQuarterTurns(quarterTurns)
    {
    }
    ~TFFmpegFrame() override { Av().av_frame_free(&FFrame); }

    std::unique_ptr<platform::TBitmap> Picture(int width, int height) override
    {
        // Uses the frame's own colour space and range, not the stream's.
        const TPictureScaler::TImage image{FFrame->data,  FFrame->linesize, static_cast<AVPixelFormat>(FFrame->format),
                                           FFrame->width, FFrame->height,   FFrame->colorspace,
                                           FFrame->color_range};
        return FScaler.Convert(image, FQuarterTurns, width, height);
    }

private:
    AVFrame* FFrame;
    TPictureScaler& FScaler;
    int FQuarterTurns;
};

class TFFmpegSource : public TVideoSource {
public:
    explicit TFFmpegSource(const std::string& fileName)
    {
        // A constructor that throws runs no destructor, so whatever Open made so far is released
        // here.
        try {
            Open(fileName);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~TFFmpegSource() override { Release(); }

    const TVideoInfo& Info() const override { return FInfo; }
    double DeclaredEnd() const override { return FDeclaredEnd; }

    // A time of zero or less reads from the start without seeking.
    void SeekBefore(double seconds) override
    {
        if (seconds <= 0)
            return;
        // Counted in the stream's time base from its start: with a time base of 1/90000 and a
        // start of 0, 2 seconds is 180000. AVSEEK_FLAG_BACKWARD seeks to a point at or before it,
        // so frames before seconds may follow.
        const std::int64_t target = FStartPts + static_cast<std::int64_t>(std::floor(seconds / FTimeBase));
        // A file that cannot seek is read from its start: the import skips what comes before.
        Av().av_seek_frame(FFormat, FStream->index, target, AVSEEK_FLAG_BACKWARD);
    }

    // Decodes until a frame comes out. EAGAIN means the decoder wants input, so Feed sends a
    // packet and the loop asks again; EOF after draining gives null. Each try allocates a frame,
    // freed when nothing is received.
    std::unique_ptr<TSourceFrame> Next() override
    {
        for (;;) {
            AVFrame* frame = Av().av_frame_alloc();
            if (frame == nullptr)
                throw platform::EOutOfMemory("Out of memory decoding the video");
            const int received = Av().avcodec_receive_frame(FCodec, frame);
            if (received >= 0)
                return Delivered(frame);
            Av().av_frame_free(&frame);
            if (received == AVERROR_EOF)
                return nullptr;
            if (received != AVERROR(EAGAIN))
                Damaged(received);
            Feed();
        }
    }

private:
    void Open(const std::string& fileName)
    {
        // When nothing opens, LoadFFmpeg tells a missing FFmpeg from a file it cannot read.
        FFormat = OpenPinnedInput(fileName, VideoDemuxers, VideoDecoders);
        if (FFormat == nullptr) {
            if (LoadFFmpeg() == nullptr)
                Fail("FFmpeg's libraries (libavformat, libavcodec, libswscale) could not be loaded",
                     platform::TErrorKind::ekUnsupported);
            Fail(NotAVideoText);
        }
        // The first video stream that is not a cover picture is taken, and every other stream is
        // marked to be discarded.
        for (unsigned i = 0; i < FFormat->nb_streams; ++i) {
            AVStream* stream = FFormat->streams[i];
            // A cover picture is a video stream of one frame.
            const bool picture = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
            if (FStream == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !picture)
                FStream = stream;
            else
                stream->discard = AVDISCARD_ALL;
        }
        if (FStream == nullptr)
            Fail("The file holds no video");
        // Some containers leave the size to the codec's own headers (MPEG-4 in MOV): a few packets
        // are read and decoded to find it, with the decoders allowed and no others.
        if ((FStream->codecpar->width <= 0 || FStream->codecpar->height <= 0) &&
            Av().avformat_find_stream_info(FFormat, nullptr) < 0)
            Fail(NotAVideoText);
        const AVCodecParameters& parameters = *FStream->codecpar;
        CheckFrameSize(parameters.width, parameters.height);
        // The time base divides every time below, so both its parts must be positive.
        if (FStream->time_base.num <= 0 || FStream->time_base.den <= 0)
            Fail(NotAVideoText);
        FTimeBase = static_cast<double>(FStream->time_base.num) / FStream->time_base.den;
        // Times count from the stream's first timestamp, so the clip starts at 0.
        FStartPts = FStream->start_time != AV_NOPTS_VALUE ? FStream->start_time : 0;
        // ReadInfo needs FTimeBase to turn the stream's length into seconds.
        ReadInfo(parameters);
        OpenDecoder(parameters);
    }

    // Runs once, either from the constructor's failure path or from the destructor.
    void Release()
    {
        if (FFormat == nullptr) // nothing was opened, perhaps not even FFmpeg loaded
            return;
        Av().av_packet_free(&FPacket);
        Av().avcodec_free_context(&FCodec);
        Av().avformat_close_input(&FFormat);
    }

    void ReadInfo(const AVCodecParameters& parameters)
    {
        std::int64_t width = parameters.width;
        std::int64_t height = parameters.height;
        // The stream's pixel shape is taken before the codec's, and a shape that is not square
        // changes the shown width: 720 x 576 at 16:15 shows as 768 wide. A result outside 1 to
        // 65535 is ignored.
        AVRational aspect = FStream->sample_aspect_ratio.num > 0 ? FStream->sample_aspect_ratio
                                                                  : parameters.sample_aspect_ratio;
        if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
            const std::int64_t shown = std::llround(static_cast<double>(width) * aspect.num / aspect.den);
            if (shown >= 1 && shown <= 65535)
                width = shown;
        }
        std::size_t size = 0;
        const std::uint8_t* matrix = Av().av_stream_get_side_data(FStream, AV_PKT_DATA_DISPLAYMATRIX, &size);
        if (matrix != nullptr && size >= 9 * sizeof(std::int32_t)) {
            std::int32_t values[9];
            std::memcpy(values, matrix, sizeof values);
            // Counter-clockwise degrees; players turn the picture back by as much.
            const double rotation = Av().av_display_rotation_get(values);
            if (std::isfinite(rotation))
                FQuarterTurns = static_cast<int>(((std::llround(-rotation / 90.0) % 4) + 4) % 4);
        }
        // Odd turns swap the sides, so Info gives the picture as shown.
        if (FQuarterTurns % 2 != 0)
            std::swap(width, height);
        FInfo.Width = static_cast<int>(width);
        FInfo.Height = static_cast<int>(height);

        // The stream's own length sets both Duration and the declared end. The file's length sets
        // the declared end only when this is the file's one stream. A declared end of 0 turns off
        // the import's cut-short test.
        if (FStream->duration != AV_NOPTS_VALUE && FStream->duration > 0) {
            FDeclaredEnd = static_cast<double>(FStream->duration) * FTimeBase;
            FInfo.Duration = FDeclaredEnd;
        } else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0) {
            FInfo.Duration = static_cast<double>(FFormat->duration) / AV_TIME_BASE;
            // With other tracks beside it, the file's length may be theirs.
            if (FFormat->nb_streams == 1)
                FDeclaredEnd = FInfo.Duration;
        }
        // avg_frame_rate is taken first and r_frame_rate second; when neither is valid the rate
        // stays 0.
        for (const AVRational rate : {FStream->avg_frame_rate, FStream->r_frame_rate})
            if (FInfo.FrameRate == 0 && rate.num > 0 && rate.den > 0)
                FInfo.FrameRate = static_cast<double>(rate.num) / rate.den;
    }

    void OpenDecoder(const AVCodecParameters& parameters)
    {
        // The decoder's name must be on the list, and the same list is also passed to
        // avcodec_open2 as its codec whitelist.
        const AVCodec* decoder = Av().avcodec_find_decoder(parameters.codec_id);
        if (decoder == nullptr || !Listed(VideoDecoders, decoder->name))
            Fail("The video's codec (" + std::string(decoder != nullptr ? decoder->name : "unknown") +
                     ") is not one Loopcraft reads",
                 platform::TErrorKind::ekUnsupported);
        FCodec = Av().avcodec_alloc_context3(decoder);
        FPacket = Av().av_packet_alloc();
        if (FCodec == nullptr || FPacket == nullptr)
            throw platform::EOutOfMemory("Out of memory opening the video");
        if (Av().avcodec_parameters_to_context(FCodec, &parameters) < 0)
            Fail(NotAVideoText);
        // Holds the decoder to the same area CheckFrameSize allows.
        FCodec->max_pixels = MaxVideoFramePixels;
        FCodec->thread_count = 2;
        AVDictionary* options = nullptr;
        Av().av_dict_set(&options, "codec_whitelist", VideoDecoders, 0);
        const int opened = Av().avcodec_open2(FCodec, decoder, &options);
        Av().av_dict_free(&options);
        if (opened < 0)
            Fail("The video's decoder (" + std::string(decoder->name) + ") cannot read it: " + FFmpegErrorText(opened));
    }

    // Sends the decoder the next packet of the stream, or the end of the stream.
    void Feed()
    {
        if (FDrained) {
            // Sent the end and still asked for more: the decoder holds nothing further.
            Damaged(AVERROR_EOF);
        }
        // Packets of other streams are dropped until one of the chosen stream is sent. A failed
        // read sends the end of the stream instead.
        for (;;) {
            const int read = Av().av_read_frame(FFormat, FPacket);
            if (read < 0) {
                // The end of the file, or data past repair: the decoder gives up the frames it holds,
                // and a file that ends before its headers said is caught by the import.
                FDrained = true;
                Av().avcodec_send_packet(FCodec, nullptr);
                return;
            }
            if (FPacket->stream_index != FStream->index) {
                Av().av_packet_unref(FPacket);
                continue;
            }
            const int sent = Av().avcodec_send_packet(FCodec, FPacket);
            Av().av_packet_unref(FPacket);
            // EAGAIN from sending is not counted as damage.
            if (sent < 0 && sent != AVERROR(EAGAIN))
                Damaged(sent);
            return;
        }
    }

    std::unique_ptr<TSourceFrame> Delivered(AVFrame* frame)
    {
        const std::int64_t stamp = frame->best_effort_timestamp;
        // A frame without a timestamp follows the one before: after a frame at 1.00 s lasting 0.04
        // s, it is placed at 1.04 s.
        const double time = stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp - FStartPts) * FTimeBase
                                                    : FLastTime + FLastDuration;
        // The length is the packet's duration, else one frame at the declared rate, else 0.
        double duration = frame->pkt_duration > 0 ? static_cast<double>(frame->pkt_duration) * FTimeBase : 0;
        if (duration == 0 && FInfo.FrameRate > 0)
            duration = 1 / FInfo.FrameRate;
        FLastTime = time;
        FLastDuration = duration;
        auto delivered = std::make_unique<TFFmpegFrame>(frame, FScaler, FQuarterTurns);
        delivered->Time = time;
        delivered->Duration = duration;
        return delivered;
    }

    [[noreturn]] void Damaged(int code)
    {
        // The message gives the time of the last frame delivered.
        Fail("The video is damaged after " + Seconds(FLastTime) + " seconds: " + FFmpegErrorText(code));
    }

    // Owned by the source; FStream points into it.
    AVFormatContext* FFormat = nullptr;
    AVStream* FStream = nullptr;
    AVCodecContext* FCodec = nullptr;
    AVPacket* FPacket = nullptr;
    TPictureScaler FScaler;
    TVideoInfo FInfo;
    double FTimeBase = 0;
    std::int64_t FStartPts = 0;
    double FDeclaredEnd = 0;
    int FQuarterTurns = 0;
    // Set once the end of the stream has been sent; a later call to Feed then counts as damage.
    bool FDrained = false;
    // The time and length of the last frame delivered, used to place frames without a timestamp
    // and to word messages.
    double FLastTime = 0;
    double FLastDuration = 0;
};

// --- animated WebP ---

class TWebPFrame : public TSourceFrame {
public:
    // Owns a copy of the whole RGBA canvas, since the decoder reuses its own buffer for the next
    // frame.
    TWebPFrame(std::vector<std::uint8_t> canvas, int width, int height, TPictureScaler& scaler)
        : FCanvas(std::move(canvas)), FWidth(width), FHeight(height), FScaler(scaler)
    {
    }

    std::unique_ptr<platform::TBitmap> Picture(int width, int height) override
    {
        const std::uint8_t* planes[4] = {FCanvas.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {FWidth * 4, 0, 0, 0};
        // RGBA has alpha, so the scaler lays the canvas on white; WebP pictures are never turned.
        return FScaler.Convert({planes, strides, AV_PIX_FMT_RGBA, FWidth, FHeight}, 0, width, height);
    }

private:
    std::vector<std::uint8_t> FCanvas;
    int FWidth;
    int FHeight;
    TPictureScaler& FScaler;
};

class TWebPSource : public TVideoSource {
public:
    explicit TWebPSource(std::vector<std::uint8_t> bytes) : FBytes(std::move(bytes))
    {
        // Only the scaler needs FFmpeg here.
        if (LoadFFmpeg() == nullptr) // for the scaler
            Fail("FFmpeg's libraries (libavformat, libavcodec, libswscale) could not be loaded",
                 platform::TErrorKind::ekUnsupported);
        const WebPData data{FBytes.data(), FBytes.size()};
        // The headers first: the decoder allocates its canvas as soon as it is made.
        WebPDemuxer* demuxer = WebPDemux(&data);
        if (demuxer == nullptr)
            Fail(NotAVideoText);
        const std::uint32_t flags = WebPDemuxGetI(demuxer, WEBP_FF_FORMAT_FLAGS);
        FWidth = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH));
        FHeight = static_cast<int>(WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT));
        std::int64_t milliseconds = 0;
        int frames = 0;
        WebPIterator iterator;
        // Frame numbers start at 1. The lengths of all frames add up to the clip's length, and
        // their count gives its rate.
        if (WebPDemuxGetFrame(demuxer, 1, &iterator)) {
            do {
                milliseconds += iterator.duration;
                ++frames;
            } while (WebPDemuxNextFrame(&iterator));
            WebPDemuxReleaseIterator(&iterator);
        }
        WebPDemuxDelete(demuxer);
        if ((flags & ANIMATION_FLAG) == 0)
            Fail("The WebP file holds a still picture, not an animation", platform::TErrorKind::ekUnsupported);
        CheckFrameSize(FWidth, FHeight);
        FInfo.Width = FWidth;
        FInfo.Height = FHeight;
        FInfo.Duration = static_cast<double>(milliseconds) / 1000;
        FDeclaredEnd = FInfo.Duration;
        // 30 frames of 100 milliseconds make 3000 milliseconds, or 10 frames a second; a total of
        // 0 leaves the rate unknown.
        if (milliseconds > 0)
            FInfo.FrameRate = frames * 1000.0 / static_cast<double>(milliseconds);

        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options))
            Fail(NotAVideoText, platform::TErrorKind::ekUnsupported);
        options.color_mode = MODE_RGBA;
        // Decoding stays on the calling thread.
        options.use_threads = 0;
        FDecoder = WebPAnimDecoderNew(&data, &options);
        if (FDecoder == nullptr)
            Fail(NotAVideoText);
    }

    ~TWebPSource() override { WebPAnimDecoderDelete(FDecoder); }

    const TVideoInfo& Info() const override { return FInfo; }
    double DeclaredEnd() const override { return FDeclaredEnd; }
    // The frames build on each other: every one is decoded, and the import passes over those
    // before the range.
    void SeekBefore(double) override {}

    // Each call yields the canvas as composed so far, timed from the previous frame's end. A frame
    // ending at 100 ms after one ending at 0 starts at 0 s and lasts 0.1 s. An end that goes back
    // gives a length of 0 and leaves the running end where it was.
    std::unique_ptr<TSourceFrame> Next() override
    {
        if (!WebPAnimDecoderHasMoreFrames(FDecoder))
            return nullptr;
        std::uint8_t* canvas = nullptr;
        int end = 0; // milliseconds at which the frame ends
        if (!WebPAnimDecoderGetNext(FDecoder, &canvas, &end))
            Fail("The video is damaged after " + Seconds(FPreviousEnd / 1000.0) + " seconds");
        const std::size_t bytes = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 4;
        auto frame = std::make_unique<TWebPFrame>(std::vector<std::uint8_t>(canvas, canvas + bytes), FWidth, FHeight,
                                                  FScaler);
        frame->Time = FPreviousEnd / 1000.0;
        frame->Duration = std::max(0, end - FPreviousEnd) / 1000.0;
        FPreviousEnd = std::max(FPreviousEnd, end);
        return frame;
    }

private:
    std::vector<std::uint8_t> FBytes; // the decoder reads from them as it goes
    WebPAnimDecoder* FDecoder = nullptr;
    TPictureScaler FScaler;
    TVideoInfo FInfo;
    double FDeclaredEnd = 0;
    int FWidth = 0;
    int FHeight = 0;
    // Milliseconds at which the last frame read ends.
    int FPreviousEnd = 0;
};

bool IsWebP(const std::vector<std::uint8_t>& start)
{
    // RIFF at byte 0 and WEBP at byte 8. A file of fewer than 12 bytes never matches, so it goes
    // to FFmpeg.
    return start.size() >= 12 && std::memcmp(start.data(), "RIFF", 4) == 0 && std::memcmp(start.data() + 8, "WEBP", 4) == 0;
}

} // namespace

std::unique_ptr<TVideoSource> TVideoSource::Open(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        Fail("Cannot open the file: " + std::string(std::strerror(errno)), platform::TErrorKind::ekIOFailure);
    // Reads up to 12 bytes; gcount trims the vector when the file is shorter.
    std::vector<std::uint8_t> start(12);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (!IsWebP(start))
        return std::make_unique<TFFmpegSource>(fileName);
    in.seekg(0, std::ios::end);
    // tellg gives -1 when it fails, and the size test refuses that.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > MaxWebPFileBytes)
        Fail("The WebP file is larger than Loopcraft reads (1 GiB)", platform::TErrorKind::ekRefusedBound);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    // A short read fails rather than handing on a partly filled buffer.
    if (in.gcount() != size)
        Fail("Cannot read the file", platform::TErrorKind::ekIOFailure);
    return std::make_unique<TWebPSource>(std::move(bytes));
}

} // namespace app

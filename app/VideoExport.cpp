/*
 * Exports a GIF animation as animated WebP, APNG, MP4 or WebM. ExportVideo composes each frame of
 * a copy of the document and hands the picture, its start and its length in milliseconds to a
 * TAnimationWriter, creating the writer once the first picture gives the size. TWebPWriter feeds
 * libwebp's animation encoder and writes the assembled file in Finish. TFFmpegWriter opens an
 * FFmpeg muxer and encoder that write through the output stream by callbacks, converts each
 * picture with swscale, and drains packets after every frame and at the end.
 */
#include "app/VideoExport.h"

#include "app/FFmpegLibrary.h"
#include "platform/SafeFile.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>
#include <numeric>

namespace app {

namespace {

// Every export error goes out as EVideoError; the kind defaults to unsupported.
[[noreturn]] void Fail(const std::string& text, platform::TErrorKind kind = platform::TErrorKind::ekUnsupported)
{
    throw EVideoError(text, kind);
}

// How often the animation plays, as browsers play a GIF: once without a looping block, forever
// for a count of 0, and the count and once more otherwise; 0 stands for forever.
int Plays(const gif::TGIFImage& document)
{
    // A count of 3 gives 4 plays; the sum is capped at 65535.
    const gif::TLoopingBlock looping = gif::FirstLoopingBlock(document);
    if (looping.Block == nullptr)
        return 1;
    if (looping.Block->LoopCount == 0)
        return 0;
    return std::min(looping.Block->LoopCount + 1, 65535);
}

// The delay a frame is shown for, as browsers show it.
int ShownCentis(gif::TGIFSubImage& frame)
{
    // Without a graphic control extension the delay passed on is 0; BrowserDelayCentis turns the
    // stored delay into the one shown.
    return gif::BrowserDelayCentis(frame.ControlExt() != nullptr ? frame.ControlExt()->DelayCentis() : 0);
}

bool Undrawn(const std::uint8_t* pixel)
{
    // Compares the fourth byte with UndrawnMark, which Compose writes where no frame has drawn.
    return pixel[3] == gif::UndrawnMark;
}

// The composed pictures, in order, each with the time it starts and how long it lasts, in
// milliseconds.
class TAnimationWriter {
public:
    // Writers are owned through a unique_ptr to this base, so destroying them needs a virtual
    // destructor to free each encoder.
    virtual ~TAnimationWriter() = default;
    // screen: 32 bits a pixel, its fourth byte UndrawnMark where no frame covers it.
    virtual void Add(const platform::TBitmap& screen, std::int64_t start, std::int64_t duration) = 0;
    // Ends the animation at end and writes it.
    virtual void Finish(std::int64_t end) = 0;
};

// --- WebP ---

class TWebPWriter : public TAnimationWriter {
public:
    TWebPWriter(platform::TStream& out, int width, int height, int plays, const TVideoExportOptions& options)
        : FOut(out), FWidth(width), FHeight(height)
    {
        // Checked before the encoder is made, so an oversized picture fails with a bound error
        // rather than a generic encoder failure.
        if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
            Fail("WebP pictures are at most 16383 x 16383 pixels; the animation is " + std::to_string(width) + " x " +
                     std::to_string(height),
                 platform::TErrorKind::ekRefusedBound);
        WebPAnimEncoderOptions encoding;
        if (!WebPAnimEncoderOptionsInit(&encoding) || !WebPConfigInit(&FConfig))
            Fail("libwebp does not match the version Loopcraft was built with");
        // plays uses 0 for forever, which is also how WebP stores an endless loop.
        encoding.anim_params.loop_count = plays;
        FConfig.lossless = options.Lossless ? 1 : 0;
        // Quality outside 1 to 100 is clamped; with lossless on, libwebp reads it as effort rather
        // than as a loss level.
        FConfig.quality = static_cast<float>(std::clamp(options.Quality, 1, 100));
        FConfig.method = 4;
        if (!WebPValidateConfig(&FConfig))
            Fail("libwebp refuses the settings");
        FEncoder = WebPAnimEncoderNew(width, height, &encoding);
        if (FEncoder == nullptr)
            throw platform::EOutOfMemory("Out of memory starting the WebP encoder");
    }
    ~TWebPWriter() override { WebPAnimEncoderDelete(FEncoder); }

    // The duration is not used: libwebp takes each frame's length from the next timestamp, and
    // Finish supplies the last one.
    void Add(const platform::TBitmap& screen, std::int64_t start, std::int64_t) override
    {
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            Fail("libwebp does not match the version Loopcraft was built with");
        picture.use_argb = 1;
        picture.width = FWidth;
        picture.height = FHeight;
        if (!WebPPictureAlloc(&picture))
            throw platform::EOutOfMemory("Out of memory encoding WebP");
        for (int y = 0; y < FHeight; ++y) {
            const std::uint8_t* in = screen.ScanLine(y);
            std::uint32_t* out = picture.argb + static_cast<std::ptrdiff_t>(y) * picture.argb_stride;
            // The screen is stored blue, green, red, then the mark; each pixel is packed as ARGB,
            // with alpha 0 where undrawn and 0xFF elsewhere.
            for (int x = 0; x < FWidth; ++x, in += 4)
                out[x] = (Undrawn(in) ? 0u : 0xFF000000u) | std::uint32_t{in[2]} << 16 | std::uint32_t{in[1]} << 8 | in[0];
        }
        // The picture is freed before any error is raised, so a failed add frees its pixels too.
        const int added = WebPAnimEncoderAdd(FEncoder, &picture, static_cast<int>(start), &FConfig);
        WebPPictureFree(&picture);
        if (!added)
            Failed();
    }

    void Finish(std::int64_t end) override
    {
        // A null frame at time end closes the last frame, which gives it its length.
        if (!WebPAnimEncoderAdd(FEncoder, nullptr, static_cast<int>(end), nullptr))
            Failed();
        WebPData data;
        WebPDataInit(&data);
        if (!WebPAnimEncoderAssemble(FEncoder, &data))
            Failed();
        // Frees the assembled bytes even when WriteBuffer throws.
        struct TRelease {
            WebPData& Data;
            ~TRelease() { WebPDataClear(&Data); }
        } release{data};
        FOut.WriteBuffer(data.bytes, static_cast<std::int64_t>(data.size));
    }

private:
    [[noreturn]] void Failed()
    {
        const char* reason = WebPAnimEncoderGetError(FEncoder);
        Fail(std::string("The WebP encoder failed: ") + (reason != nullptr ? reason : "no reason given"));
    }

    platform::TStream& FOut;
    int FWidth;
    int FHeight;
    WebPConfig FConfig{};
    WebPAnimEncoder* FEncoder = nullptr;
};

// --- FFmpeg: APNG, MP4, WebM ---

class TFFmpegWriter : public TAnimationWriter {
public:
    TFFmpegWriter(platform::TStream& out, TVideoFormat format, int width, int height, int plays, AVRational rate,
                  const TVideoExportOptions& options)
        : FOut(out), FFormat(format), FWidth(width), FHeight(height), FBackground(options.Background)
    {
        // The libraries are loaded only on first need; without them only WebP export can run.
        if (LoadFFmpeg() == nullptr)
            Fail("FFmpeg's libraries (libavformat, libavcodec, libswscale) could not be loaded");
        // A constructor that throws never runs its destructor, so what Open made so far is freed
        // here before the exception goes on.
        try {
            Open(plays, rate, options);
        } catch (...) {
            Release();
            throw;
        }
    }

    ~TFFmpegWriter() override { Release(); }

    void Add(const platform::TBitmap& screen, std::int64_t start, std::int64_t duration) override
    {
        Flatten(screen);
        if (FFrame == nullptr) {
            FFrame = Av().av_frame_alloc();
            if (FFrame == nullptr)
                throw platform::EOutOfMemory("Out of memory encoding the video");
            // The frame is allocated on the first Add and reused after that, at the coded size and
            // in the encoder's pixel format.
            FFrame->format = FPixelFormat;
            FFrame->width = FCodedWidth;
            FFrame->height = FCodedHeight;
            Check(Av().av_frame_get_buffer(FFrame, 0), "make a picture");
        }
        // The encoder may still hold the last picture: a new one is then written into a buffer of its own.
        Check(Av().av_frame_make_writable(FFrame), "make a picture");
        const std::uint8_t* planes[4] = {FPicture.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {FCodedWidth * 4, 0, 0, 0};
        // Converts the whole coded picture in one slice, starting at row 0 and running
        // FCodedHeight rows, from the packed BGRA buffer into the frame's planes.
        Av().sws_scale(FScaler, planes, strides, 0, FCodedHeight, FFrame->data, FFrame->linesize);
        FFrame->pts = start;
        FFrame->pkt_duration = duration;
        // Keyed by start time, because packets can come out later than their pictures and Drain
        // looks up each length by the packet's time.
        FDurations[start] = duration;
        FLastDuration = duration;
        Check(Av().avcodec_send_frame(FCodec, FFrame), "encode a picture");
        Drain();
    }

    void Finish(std::int64_t) override
    {
        // The APNG writer gives the last frame the delay of the one before unless told.
        if (FFormat == TVideoFormat::Apng)
            Av().av_opt_set(FMuxer->priv_data, "final_delay", (std::to_string(FLastDuration) + "/1000").c_str(), 0);
        // A null frame tells the encoder the input has ended, so Drain can collect the packets it
        // still holds until it returns EOF.
        Check(Av().avcodec_send_frame(FCodec, nullptr), "end the encoding");
        Drain();
        Check(Av().av_write_trailer(FMuxer), "end the file");
        // Errors of the output context that no call has returned are still reported.
        if (FOutput->error < 0)
            Check(FOutput->error, "write the file");
    }

private:
    // The muxer, the encoder and the file's header.
    void Open(int plays, AVRational rate, const TVideoExportOptions& options)
    {
        const TVideoFormat format = FFormat;
        const int width = FWidth;
        const int height = FHeight;
        // Anything that is neither MP4 nor WebM uses the APNG muxer and encoder.
        const char* muxer = format == TVideoFormat::Mp4 ? "mp4" : format == TVideoFormat::WebM ? "webm" : "apng";
        const char* encoderName =
            format == TVideoFormat::Mp4 ? "libx264" : format == TVideoFormat::WebM ? "libvpx-vp9" : "apng";
        // MP4 carries no alpha; WebM keeps alpha in YUVA, and APNG keeps it in RGBA.
        FPixelFormat = format == TVideoFormat::Mp4    ? AV_PIX_FMT_YUV420P
                       : format == TVideoFormat::WebM ? AV_PIX_FMT_YUVA420P
                                                      : AV_PIX_FMT_RGBA;
        // H.264 in 4:2:0 takes whole chroma samples only.
        FCodedWidth = format == TVideoFormat::Mp4 ? (width + 1) / 2 * 2 : width;
        // Odd sizes are rounded up by one: 101 x 75 is coded as 102 x 76, and Flatten fills the
        // extra row and column.
        FCodedHeight = format == TVideoFormat::Mp4 ? (height + 1) / 2 * 2 : height;

        const AVCodec* encoder = Av().avcodec_find_encoder_by_name(encoderName);
        if (encoder == nullptr)
            Fail(std::string("The FFmpeg found has no ") + encoderName + " encoder");
        if (Av().avformat_alloc_output_context2(&FMuxer, nullptr, muxer, nullptr) < 0 || FMuxer == nullptr)
            Fail(std::string("The FFmpeg found cannot write ") + muxer + " files");
        OpenOutput();
        FStream = Av().avformat_new_stream(FMuxer, nullptr);
        FCodec = Av().avcodec_alloc_context3(encoder);
        FPacket = Av().av_packet_alloc();
        // The three allocations are checked together; Release frees whichever of them succeeded.
        if (FStream == nullptr || FCodec == nullptr || FPacket == nullptr)
            throw platform::EOutOfMemory("Out of memory starting the video encoder");

        // Times in milliseconds: every frame's start and length are whole ones.
        FCodec->time_base = {1, 1000};
        FCodec->framerate = rate;
        FCodec->width = FCodedWidth;
        FCodec->height = FCodedHeight;
        FCodec->pix_fmt = FPixelFormat;
        if (format != TVideoFormat::Apng) {
            // Pictures are sRGB; YUV is made with the HD matrix, in the range players expect.
            FCodec->colorspace = AVCOL_SPC_BT709;
            FCodec->color_primaries = AVCOL_PRI_BT709;
            FCodec->color_trc = AVCOL_TRC_IEC61966_2_1;
            FCodec->color_range = AVCOL_RANGE_MPEG;
        }
        // Some containers want the codec's setup data in their header rather than in the stream;
        // the encoder is told so before it opens.
        if ((FMuxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
            FCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = nullptr;
        const int quality = std::clamp(options.Quality, 1, 100);
        if (format == TVideoFormat::Mp4) {
            // Quality 75 gives CRF 23, quality 100 gives 14, and quality 1 gives 51; lossless
            // gives 0.
            const long crf = options.Lossless ? 0 : std::lround(51 - quality * 28.0 / 75);
            Av().av_dict_set(&settings, "crf", std::to_string(crf).c_str(), 0);
            Av().av_dict_set(&settings, "preset", "medium", 0);
        } else if (format == TVideoFormat::WebM) {
            // Quality 75 gives CRF 31, quality 100 gives 20, and quality 1 gives 63.
            const long crf = std::lround(63 - quality * 32.0 / 75);
            FCodec->bit_rate = 0; // constant quality
            Av().av_dict_set(&settings, "crf", std::to_string(crf).c_str(), 0);
            if (options.Lossless)
                Av().av_dict_set(&settings, "lossless", "1", 0);
            Av().av_dict_set(&settings, "deadline", "good", 0);
            Av().av_dict_set(&settings, "cpu-used", "4", 0);
            Av().av_dict_set(&settings, "row-mt", "1", 0);
        }
        FCodec->thread_count = 2;
        // The encoder takes the options it knows out of settings; the rest are freed with the
        // dictionary.
        const int opened = Av().avcodec_open2(FCodec, encoder, &settings);
        Av().av_dict_free(&settings);
        if (opened < 0)
            Fail(std::string("The ") + encoderName + " encoder cannot start: " + FFmpegErrorText(opened));
        if (Av().avcodec_parameters_from_context(FStream->codecpar, FCodec) < 0)
            throw platform::EOutOfMemory("Out of memory starting the video encoder");
        // Writing the header may change the stream's time base, so Drain rescales each packet's
        // times from the codec's base to the stream's.
        FStream->time_base = FCodec->time_base;
        FStream->avg_frame_rate = rate;

        AVDictionary* muxing = nullptr;
        if (format == TVideoFormat::Apng)
            Av().av_dict_set(&muxing, "plays", std::to_string(plays).c_str(), 0);
        const int header = Av().avformat_write_header(FMuxer, &muxing);
        Av().av_dict_free(&muxing);
        Check(header, "write the file's header");
    }

    // Frees what Open made, however far it came.
    void Release()
    {
        // Each call is given a pointer to the field, so the field is cleared as the object is
        // freed.
        Av().av_frame_free(&FFrame);
        Av().av_packet_free(&FPacket);
        Av().avcodec_free_context(&FCodec);
        if (FScaler != nullptr)
            Av().sws_freeContext(FScaler);
        if (FOutput != nullptr) {
            // With custom IO the muxer does not free pb, so its buffer and context are freed here;
            // the buffer is read through FOutput because the context may have replaced the
            // original one.
            Av().av_freep(&FOutput->buffer);
            Av().avio_context_free(&FOutput);
        }
        // Freed last: FMuxer->pb points to FOutput, which is already gone by now.
        Av().avformat_free_context(FMuxer);
    }

    void OpenOutput()
    {
        constexpr int BufferSize = 1 << 16;
        auto* buffer = static_cast<unsigned char*>(Av().av_malloc(BufferSize));
        // If av_malloc fails, FOutput stays null and the same out-of-memory path is taken below.
        if (buffer != nullptr)
            FOutput = Av().avio_alloc_context(buffer, BufferSize, 1, this, nullptr, &TFFmpegWriter::WritePacket,
                                              &TFFmpegWriter::SeekOutput);
        if (FOutput == nullptr) {
            // Frees the buffer only when the IO context was not made.
            Av().av_freep(&buffer);
            throw platform::EOutOfMemory("Out of memory starting the video encoder");
        }
        // The flag keeps the muxer from opening or closing pb itself, since pb writes through this
        // writer's callbacks.
        FMuxer->pb = FOutput;
        FMuxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    }

    // The muxer writes through the stream of the file being written; an error of the stream is
    // kept and raised once FFmpeg has returned.
    static int WritePacket(void* opaque, std::uint8_t* bytes, int size)
    {
        // An exception must not cross FFmpeg's C code, so it is kept in FWriteError and Check
        // rethrows it.
        auto* self = static_cast<TFFmpegWriter*>(opaque);
        try {
            self->FOut.WriteBuffer(bytes, size);
            return size;
        } catch (...) {
            self->FWriteError = std::current_exception();
            return AVERROR(EIO);
        }
    }

    static std::int64_t SeekOutput(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<TFFmpegWriter*>(opaque);
        try {
            // AVSEEK_FORCE is masked off before the switch; AVSEEK_SIZE asks for the stream's
            // size, and the others map onto the stream's seek origins.
            switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return self->FOut.Size();
            case SEEK_SET: return self->FOut.Seek(offset, platform::TSeekOrigin::soBeginning);
            case SEEK_CUR: return self->FOut.Seek(offset, platform::TSeekOrigin::soCurrent);
            case SEEK_END: return self->FOut.Seek(offset, platform::TSeekOrigin::soEnd);
            default: return AVERROR(EINVAL);
            }
        } catch (...) {
            self->FWriteError = std::current_exception();
            return AVERROR(EIO);
        }
    }

    // The picture in 32-bit BGRA at the coded size: transparent where undrawn, or in MP4 the
    // background there and in the padding.
    void Flatten(const platform::TBitmap& screen)
    {
        const bool opaque = FFormat == TVideoFormat::Mp4;
        const std::uint8_t background[4] = {static_cast<std::uint8_t>(platform::BlueOf(FBackground)),
                                            static_cast<std::uint8_t>(platform::GreenOf(FBackground)),
                                            static_cast<std::uint8_t>(platform::RedOf(FBackground)), 0xFF};
        FPicture.resize(static_cast<std::size_t>(FCodedWidth) * static_cast<std::size_t>(FCodedHeight) * 4);
        for (int y = 0; y < FCodedHeight; ++y) {
            std::uint8_t* out = FPicture.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(FCodedWidth) * 4;
            const std::uint8_t* in = y < FHeight ? screen.ScanLine(y) : nullptr;
            for (int x = 0; x < FCodedWidth; ++x, out += 4) {
                const std::uint8_t* pixel = in != nullptr && x < FWidth ? in + 4 * x : nullptr;
                if (pixel == nullptr || (opaque && Undrawn(pixel))) {
                    // Padding beyond the screen, and undrawn pixels in MP4, take the opaque
                    // background color.
                    std::copy_n(background, 4, out);
                    continue;
                }
                std::copy_n(pixel, 3, out);
                // In WebM and APNG an undrawn pixel keeps its color bytes but is fully
                // transparent.
                out[3] = Undrawn(pixel) ? 0 : 0xFF;
            }
        }
        if (FScaler != nullptr)
            return;
        // The scaler is made once, on the first picture; its size does not change, because only
        // the pixel format is converted.
        FScaler = Av().sws_getCachedContext(nullptr, FCodedWidth, FCodedHeight, AV_PIX_FMT_BGRA, FCodedWidth, FCodedHeight,
                                            FPixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr,
                                            nullptr, nullptr);
        if (FScaler == nullptr)
            Fail("The pictures cannot be converted for the video encoder");
        // Source coefficients are the default with full range (1); target coefficients are BT.709
        // with limited range (0), matching the color settings Open gives the encoder.
        if (FFormat != TVideoFormat::Apng)
            Av().sws_setColorspaceDetails(FScaler, Av().sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                          Av().sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }

    // Writes the packets the encoder has ready.
    void Drain()
    {
        for (;;) {
            const int received = Av().avcodec_receive_packet(FCodec, FPacket);
            // EAGAIN means the encoder needs more input; EOF comes only after the null frame that
            // Finish sends.
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            Check(received, "encode a picture");
            // The encoder knows each picture's start; its length is the one it was given with.
            if (const auto found = FDurations.find(FPacket->pts); found != FDurations.end())
                FPacket->duration = found->second;
            FPacket->stream_index = FStream->index;
            Av().av_packet_rescale_ts(FPacket, FCodec->time_base, FStream->time_base);
            const int written = Av().av_interleaved_write_frame(FMuxer, FPacket);
            Av().av_packet_unref(FPacket);
            Check(written, "write the file");
        }
    }

    void Check(int result, const char* what)
    {
        // A stored stream error is raised first, so the stream's own exception is seen rather than
        // the EIO that FFmpeg reported for it.
        if (FWriteError)
            std::rethrow_exception(FWriteError);
        if (result < 0)
            Fail(std::string("FFmpeg could not ") + what + ": " + FFmpegErrorText(result));
    }

    platform::TStream& FOut;
    TVideoFormat FFormat;
    int FWidth;
    int FHeight;
    int FCodedWidth = 0;
    int FCodedHeight = 0;
    platform::TColor FBackground;
    AVPixelFormat FPixelFormat = AV_PIX_FMT_NONE;
    AVFormatContext* FMuxer = nullptr;
    AVIOContext* FOutput = nullptr;
    AVStream* FStream = nullptr;
    AVCodecContext* FCodec = nullptr;
    AVPacket* FPacket = nullptr;
    AVFrame* FFrame = nullptr;
    SwsContext* FScaler = nullptr;
    std::vector<std::uint8_t> FPicture;
    std::map<std::int64_t, std::int64_t> FDurations;
    std::int64_t FLastDuration = 0;
    std::exception_ptr FWriteError;
};

} // namespace

std::optional<TVideoFormat> VideoFormatOf(const std::string& fileName)
{
    // The extension is lowercased, so "Clip.MP4" gives Mp4; a name with no extension gives none.
    std::string extension = std::filesystem::path(fileName).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".webp")
        return TVideoFormat::WebP;
    // Both .png and .apng give APNG.
    if (extension == ".png" || extension == ".apng")
        return TVideoFormat::Apng;
    if (extension == ".mp4")
        return TVideoFormat::Mp4;
    if (extension == ".webm")
        return TVideoFormat::WebM;
    return std::nullopt;
}

void ExportVideo(gif::TGIFImage& document, const std::string& out, TVideoFormat format,
                 const TVideoExportOptions& options, const TVideoProgress& progress)
{
    // The export composes a copy made by Assign, not the document that was passed in.
    gif::TGIFImage copy;
    copy.Assign(&document);
    const int frames = copy.Frames()->ItemCount();
    std::int64_t totalCentis = 0;
    for (int i = 0; i < frames; ++i)
        totalCentis += ShownCentis(*copy.Frame(i));
    // The mean rate, for the encoders' rate control and the players that show one.
    std::int64_t numerator = std::int64_t{std::max(frames, 1)} * 100;
    std::int64_t denominator = std::max<std::int64_t>(totalCentis, 1);
    const std::int64_t common = std::gcd(numerator, denominator);
    numerator /= common;
    denominator /= common;
    // Halves both terms until each fits in an int, keeping the ratio close and neither term at 0.
    while (numerator > INT_MAX || denominator > INT_MAX) {
        numerator = std::max<std::int64_t>(numerator / 2, 1);
        denominator = std::max<std::int64_t>(denominator / 2, 1);
    }
    const AVRational rate{static_cast<int>(numerator), static_cast<int>(denominator)};
    const int plays = Plays(copy);
    platform::WriteFileSafely(out, [&](platform::TStream& stream) {
        std::unique_ptr<TAnimationWriter> writer;
        std::int64_t start = 0; // hundredths
        platform::TBitmap screen;
        gif::ComposeAnimation(copy, screen, [&](int index) {
            if (progress && !progress(start, totalCentis))
                throw platform::EAbort();
            // The writer is made here rather than before composing, because the screen's size is
            // known only once a picture has been composed.
            if (!writer) {
                if (format == TVideoFormat::WebP)
                    writer = std::make_unique<TWebPWriter>(stream, screen.Width(), screen.Height(), plays, options);
                else
                    writer = std::make_unique<TFFmpegWriter>(stream, format, screen.Width(), screen.Height(), plays, rate,
                                                             options);
            }
            const int shown = ShownCentis(*copy.Frame(index));
            // Times are kept in hundredths and passed on in milliseconds, times 10.
            writer->Add(screen, start * 10, std::int64_t{shown} * 10);
            start += shown;
            return true;
        });
        // No callback ran, so there was no frame to write.
        if (!writer)
            Fail("The animation shows no frame", platform::TErrorKind::ekDamagedData);
        writer->Finish(start * 10);
    });
}

} // namespace app

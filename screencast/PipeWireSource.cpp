/*
 * Connects to a PipeWire screen-cast stream over a handed-over remote fd and serves cut-out
 * pictures of it as an app::IScreenSource. The constructor builds a thread loop, context, core and
 * stream, offers the formats it accepts, and blocks until the stream reports its size. PipeWire's
 * own thread then calls StateChanged, ParamChanged and Process, which write the shared state under
 * FLock and wake FArrived. Grab, on the caller's thread, reads the newest copied picture under the
 * same lock. Release tears everything down in reverse order and runs the close callback once,
 * whether the constructor fails or the source is destroyed.
 */
#include "screencast/PipeWireSource.h"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace screencast {

namespace {

using TClock = std::chrono::steady_clock;

// Every failure here leaves as app::ERecordError. The kind defaults to ekIOFailure and is narrowed
// only for a region off the screen and for an ended stream.
[[noreturn]] void Fail(const std::string& text, platform::TErrorKind kind = platform::TErrorKind::ekIOFailure)
{
    throw app::ERecordError(text, kind);
}

class TPipeWireStream : public app::IScreenSource {
public:
    TPipeWireStream(int fd, std::uint32_t node, const QRect& cut, std::function<void()> onClose, int waitMilliseconds)
        : FCut(cut), FOnClose(std::move(onClose))
    {
        pw_init(nullptr, nullptr);
        // The thread loop runs PipeWire's callbacks on a thread of its own. Without a loop or a
        // context there is nothing to connect the fd to, so the fd is closed here and the partial
        // setup is released before raising.
        FLoop = pw_thread_loop_new("loopcraft-cast", nullptr);
        FContext = FLoop != nullptr ? pw_context_new(pw_thread_loop_get_loop(FLoop), nullptr, 0) : nullptr;
        if (FContext == nullptr) {
            ::close(fd);
            Release();
            Fail("PipeWire cannot be started");
        }
        // The loop's lock is taken before the loop starts and held until the listener and the
        // stream are set up, so no callback can run against a half-built object.
        pw_thread_loop_lock(FLoop);
        // When the loop thread does not start, the fd is closed here and FCore stays null. That
        // leaves FStream null, which ends in the failure below.
        if (pw_thread_loop_start(FLoop) == 0)
            FCore = pw_context_connect_fd(FContext, fd, nullptr, 0);
        else
            ::close(fd);
        if (FCore != nullptr) {
            FStream = pw_stream_new(FCore, "Loopcraft recording",
                                    pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                      PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        }
        if (FStream != nullptr) {
            // The table is static because the stream keeps a pointer to it for as long as the
            // listener is attached; this object is passed as each callback's data.
            static const pw_stream_events events = [] {
                pw_stream_events e{};
                e.version = PW_VERSION_STREAM_EVENTS;
                e.state_changed = &TPipeWireStream::StateChanged;
                e.param_changed = &TPipeWireStream::ParamChanged;
                e.process = &TPipeWireStream::Process;
                return e;
            }();
            pw_stream_add_listener(FStream, &FListener, &events, this);
            // The format offer is built in this stack buffer and is used only by the connect call
            // below.
            std::uint8_t bytes[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(bytes, sizeof bytes);
            const spa_rectangle smallest = SPA_RECTANGLE(1, 1);
            const spa_rectangle usual = SPA_RECTANGLE(1920, 1080);
            const spa_rectangle largest = SPA_RECTANGLE(16384, 16384);
            const spa_fraction noRate = SPA_FRACTION(0, 1);
            const spa_fraction usualRate = SPA_FRACTION(30, 1);
            const spa_fraction highestRate = SPA_FRACTION(1000, 1);
            // Each choice lists its default first. The enum's count of 5 covers BGRx as the
            // default plus the four accepted formats; the size range defaults to 1920x1080 within
            // 1x1 to 16384x16384; the rate range defaults to 30/1 within 0/1 to 1000/1. Only
            // four-byte formats are offered, which Process and Grab rely on.
            const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
                SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
                SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                       SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
                SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&usual, &smallest, &largest),
                SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&usualRate, &noRate, &highestRate)));
            const spa_pod* params[] = {format};
            // MAP_BUFFERS makes plane.data point at mapped memory that Process reads directly. A
            // failed connect sets FEnded, so the size wait below returns at once instead of
            // running out its timeout.
            if (pw_stream_connect(FStream, PW_DIRECTION_INPUT, node,
                                  static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                                  params, 1) != 0)
                FEnded = true;
        }
        pw_thread_loop_unlock(FLoop);
        // FStream is null when the loop, the core or the stream could not be made.
        if (FStream == nullptr) {
            Release();
            Fail("The screen cast's PipeWire stream cannot be reached");
        }
        // The size is known once the stream has agreed on a format.
        std::unique_lock lock(FLock);
        // The wait ends when ParamChanged reports a width or when the stream ends. A timeout and
        // an end before any format both count as no picture.
        if (!FArrived.wait_for(lock, std::chrono::milliseconds(waitMilliseconds), [this] { return FStreamWidth > 0 || FEnded; }) ||
            FStreamWidth == 0) {
            // FLock is let go before Release, since stopping the loop waits for its thread, and a
            // callback there may be waiting for this lock.
            lock.unlock();
            Release();
            Fail("The screen cast gave no picture");
        }
        // Example: with a 1920x1080 stream, a cut of (1800, 0, 400, 300) becomes (1800, 0, 120,
        // 300). An empty cut becomes the whole picture, and a cut wholly off the picture ends up
        // empty and is refused.
        const QRect whole(0, 0, FStreamWidth, FStreamHeight);
        if (FCut.isEmpty())
            FCut = whole;
        FCut = FCut.intersected(whole);
        if (FCut.isEmpty()) {
            lock.unlock();
            Release();
            Fail("The region does not lie on the shared screen", platform::TErrorKind::ekInvalidArgument);
        }
    }

    ~TPipeWireStream() override { Release(); }

    // Width and Height are the cut's, fixed at construction, even if the stream later changes
    // size.
    int Width() const override { return FCut.width(); }
    int Height() const override { return FCut.height(); }
    std::unique_ptr<app::TCaptureBuffer> NewBuffer() override { return app::NewHeapCaptureBuffer(Width(), Height()); }

    // Fills a buffer of the cut's size, as NewBuffer makes it, from the newest picture, and pads
    // with zeros whatever the picture no longer covers.
    void Grab(app::TCaptureBuffer& buffer) override
    {
        std::unique_lock lock(FLock);
        // The first picture may follow the format by a moment.
        FArrived.wait_for(lock, std::chrono::seconds(5), [this] { return !FLatest.empty() || FEnded; });
        // An ended stream is reported even when an older picture is still held, so a recording
        // stops rather than repeating that picture.
        if (FEnded)
            Fail("The desktop ended the screen cast", platform::TErrorKind::ekAborted);
        if (FLatest.empty())
            Fail("The screen cast gave no picture");
        // Both buffer and FLatest use four bytes per pixel; FLatest's rows are FLatestWidth pixels
        // long with no padding.
        const std::size_t row = static_cast<std::size_t>(buffer.Width) * 4;
        for (int y = 0; y < buffer.Height; ++y) {
            std::uint8_t* out = buffer.Pixels + y * row;
            const int sourceY = FCut.y() + y;
            // Rows below a picture that has since shrunk are zeroed.
            if (sourceY >= FLatestHeight) {
                std::memset(out, 0, row);
                continue;
            }
            // Example: with a picture 1920 wide, a cut at x 1800 and a buffer 120 wide, 120 pixels
            // are copied. If the picture shrank to 1600 wide, 1600 - 1800 clamps to 0 and the row
            // is all zeros.
            const int width = std::clamp(FLatestWidth - FCut.x(), 0, buffer.Width);
            std::memcpy(out, FLatest.data() + (static_cast<std::size_t>(sourceY) * FLatestWidth + FCut.x()) * 4,
                        static_cast<std::size_t>(width) * 4);
            std::memset(out + static_cast<std::size_t>(width) * 4, 0, row - static_cast<std::size_t>(width) * 4);
        }
    }

private:
    // Stopping the loop first ends PipeWire's thread, so no callback runs while the stream, core,
    // context and loop are destroyed in reverse order of creation. The pointers are cleared and
    // onClose is dropped after its one run, so a second call does nothing more.
    void Release()
    {
        if (FLoop != nullptr)
            pw_thread_loop_stop(FLoop);
        if (FStream != nullptr)
            pw_stream_destroy(FStream);
        if (FCore != nullptr)
            pw_core_disconnect(FCore);
        if (FContext != nullptr)
            pw_context_destroy(FContext);
        if (FLoop != nullptr)
            pw_thread_loop_destroy(FLoop);
        FStream = nullptr;
        FCore = nullptr;
        FContext = nullptr;
        FLoop = nullptr;
        if (FOnClose)
            FOnClose();
        FOnClose = nullptr;
    }

    // Both an error and a disconnect end the source; the waiters in the constructor and in Grab
    // are woken to see FEnded.
    static void StateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
    {
        auto* self = static_cast<TPipeWireStream*>(data);
        if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
            std::lock_guard lock(self->FLock);
            self->FEnded = true;
            self->FArrived.notify_all();
        }
    }

    // Only a negotiated Format counts. Its size is what the constructor waits for and what Process
    // copies with, and its format decides whether Process swaps bytes.
    static void ParamChanged(void* data, std::uint32_t id, const spa_pod* param)
    {
        auto* self = static_cast<TPipeWireStream*>(data);
        if (param == nullptr || id != SPA_PARAM_Format)
            return;
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0)
            return;
        std::lock_guard lock(self->FLock);
        self->FFormat = info.format;
        self->FStreamWidth = static_cast<int>(info.size.width);
        self->FStreamHeight = static_cast<int>(info.size.height);
        self->FArrived.notify_all();
    }

    // On PipeWire's thread: the newest picture, copied as blue, green, red and a spare byte.
    static void Process(void* data)
    {
        auto* self = static_cast<TPipeWireStream*>(data);
        pw_buffer* newest = nullptr;
        // Only the newest queued buffer is copied; the older ones go straight back to the stream.
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->FStream)) {
            if (newest != nullptr)
                pw_stream_queue_buffer(self->FStream, newest);
            newest = buffer;
        }
        if (newest == nullptr)
            return;
        const spa_data& plane = newest->buffer->datas[0];
        if (plane.data != nullptr && plane.chunk != nullptr && plane.chunk->size > 0) {
            std::lock_guard lock(self->FLock);
            const int width = self->FStreamWidth;
            const int height = self->FStreamHeight;
            // A stride of 0 is taken as tightly packed rows of width * 4 bytes.
            const int stride = plane.chunk->stride != 0 ? plane.chunk->stride : width * 4;
            // The check below tests the offset against maxsize first, so the subtraction cannot
            // wrap. It computes stride * height in 64 bits, e.g. 7680 * 1080 = 8294400 bytes for a
            // 1920x1080 picture, and requires a stride of at least one row's width, so each row
            // copy stays inside the buffer.
            const auto* bytes = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
            // A chunk that does not lie within its buffer is skipped, not read past the buffer's end.
            if (plane.chunk->offset <= plane.maxsize &&
                static_cast<std::uint64_t>(stride) * height <= plane.maxsize - plane.chunk->offset && stride >= width * 4) {
                // FLatest follows the current format's size, so a size change reshapes it, and
                // Grab's bounds follow FLatestWidth and FLatestHeight.
                self->FLatest.resize(static_cast<std::size_t>(width) * height * 4);
                // RGB-ordered formats are turned into blue, green, red order with the fourth byte
                // zeroed. BGRx and BGRA rows are copied as they are, fourth byte included.
                const bool swap = self->FFormat == SPA_VIDEO_FORMAT_RGBx || self->FFormat == SPA_VIDEO_FORMAT_RGBA;
                for (int y = 0; y < height; ++y) {
                    const std::uint8_t* in = bytes + static_cast<std::size_t>(y) * stride;
                    std::uint8_t* out = self->FLatest.data() + static_cast<std::size_t>(y) * width * 4;
                    if (!swap) {
                        std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
                        continue;
                    }
                    for (int x = 0; x < width; ++x, in += 4, out += 4) {
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                        out[3] = 0;
                    }
                }
                // Width and height are published under the lock together with the pixels, and
                // waiters in Grab are woken.
                self->FLatestWidth = width;
                self->FLatestHeight = height;
                self->FArrived.notify_all();
            }
        }
        // The buffer goes back to the stream whether or not it was copied.
        pw_stream_queue_buffer(self->FStream, newest);
    }

    QRect FCut;
    std::function<void()> FOnClose;
    pw_thread_loop* FLoop = nullptr;
    pw_context* FContext = nullptr;
    pw_core* FCore = nullptr;
    pw_stream* FStream = nullptr;
    spa_hook FListener{};

    std::mutex FLock;
    std::condition_variable FArrived;
    std::uint32_t FFormat = 0;
    int FStreamWidth = 0;
    int FStreamHeight = 0;
    std::vector<std::uint8_t> FLatest;
    int FLatestWidth = 0;
    int FLatestHeight = 0;
    bool FEnded = false;
};

} // namespace

// Any failure to open raises from the constructor, after the close callback has run.
std::unique_ptr<app::IScreenSource> OpenPipeWireStream(int fd, std::uint32_t node, const QRect& cut,
                                                       std::function<void()> onClose, int waitMilliseconds)
{
    return std::make_unique<TPipeWireStream>(fd, node, cut, std::move(onClose), waitMilliseconds);
}

} // namespace screencast

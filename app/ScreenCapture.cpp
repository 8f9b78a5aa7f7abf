/*
 * Reads pictures of an X11 screen for the recorder through XCB. TX11Screen opens its own
 * connection, refuses screens whose root pixels are not 32-bit LSB-first 0xRRGGBB true colour, and
 * fixes the recorded rectangle once, at construction: the whole screen, a checked region, or the
 * visible part of a window. NewBuffer hands out MIT-SHM segments the server writes into, and falls
 * back to heap buffers for later calls once a segment cannot be made. Grab fills either kind with
 * one image request and, when asked, blends the XFixes pointer image on top. Shared buffers keep
 * the connection pointer, so they must be destroyed before their source.
 */
#include "app/ScreenCapture.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

namespace {

// XCB replies and errors are allocated by the library and freed by the caller with free; TReply
// ties a reply's lifetime to its scope.
template <class T>
struct TFreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeReply<T>>;

// An explicit display wins; otherwise $DISPLAY, and an empty name when neither is set, which
// TConnection turns into an error.
std::string DisplayName(const std::string& display)
{
    if (!display.empty())
        return display;
    const char* variable = std::getenv("DISPLAY");
    return variable != nullptr ? variable : "";
}

// Formats a region for messages as "X,Y,Width,Height", e.g. "10,20,640,480".
std::string RegionText(const TScreenRegion& region)
{
    return std::to_string(region.X) + "," + std::to_string(region.Y) + "," + std::to_string(region.Width) + "," +
           std::to_string(region.Height);
}

// A connection that closes itself.
class TConnection {
public:
    // Connects, then walks the setup's list of roots to the screen number that xcb_connect took
    // from the display name (":0.1" gives screen 1). Each failure disconnects before throwing,
    // because the destructor does not run for a constructor that throws.
    explicit TConnection(const std::string& display)
    {
        const std::string name = DisplayName(display);
        if (name.empty())
            throw ERecordError("No X display to record: DISPLAY is not set; give one with --display");
        FConnection = xcb_connect(name.c_str(), &FScreenNumber);
        // xcb_connect returns a connection object even when it fails, and that object must still
        // be disconnected.
        if (xcb_connection_has_error(FConnection) != 0) {
            xcb_disconnect(FConnection);
            throw ERecordError("Cannot open the X display " + name);
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
        for (int i = 0; i < FScreenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0) {
            xcb_disconnect(FConnection);
            throw ERecordError("The X display " + name + " has no screen " + std::to_string(FScreenNumber));
        }
        // Points into the setup data the connection owns, so it is valid only while the connection
        // stays open.
        FScreen = screens.data;
    }
    ~TConnection() { xcb_disconnect(FConnection); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    xcb_connection_t* Get() const { return FConnection; }
    xcb_screen_t* Screen() const { return FScreen; }
    // Always starts at 0,0: the bounds are the whole root screen.
    TScreenRegion Bounds() const { return {0, 0, FScreen->width_in_pixels, FScreen->height_in_pixels}; }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_screen_t* FScreen = nullptr;
    int FScreenNumber = 0;
};

// The pictures are read as the root window's pixels; only 32-bit pixels of 8-bit blue, green and
// red in the server's own order are copied as they come.
void CheckPixelLayout(const TConnection& connection)
{
    // The pixmap format for the root depth must store 32 bits a pixel; if several formats list
    // that depth, the last one decides.
    const xcb_setup_t* setup = xcb_get_setup(connection.Get());
    const int depth = connection.Screen()->root_depth;
    bool wholeBytes = false;
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem > 0;
         xcb_format_next(&format))
        if (format.data->depth == depth)
            wholeBytes = format.data->bits_per_pixel == 32;
    // The root visual must be TrueColor with red, green and blue each a whole byte at 0xff0000,
    // 0xff00 and 0xff. With LSB-first byte order, that puts a pixel in memory as blue, green, red,
    // then a spare byte, the layout TCaptureBuffer describes.
    bool trueColour = false;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(connection.Screen()); d.rem > 0; xcb_depth_next(&d))
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
            if (v.data->visual_id == connection.Screen()->root_visual)
                trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                             v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    // Depths 24 and 32 both pass: only the three colour bytes are used later, so the fourth byte's
    // content does not matter.
    if ((depth != 24 && depth != 32) || !wholeBytes || !trueColour || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        throw ERecordError("The screen's pixels (" + std::to_string(depth) +
                               " bits deep) are not 24-bit true colour, which is all Loopcraft records",
                           platform::TErrorKind::ekUnsupported);
}

TScreenRegion WindowRegion(const TConnection& connection, std::uint32_t window)
{
    xcb_connection_t* c = connection.Get();
    xcb_generic_error_t* error = nullptr;
    // The error objects are freed without being read; a null reply alone decides the failure, and
    // free on a null error does nothing.
    TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error));
    std::free(error);
    if (!geometry)
        throw ERecordError("There is no window " + std::to_string(window) + " on the display",
                           platform::TErrorKind::ekInvalidArgument);
    // Translating the window's origin to the root gives its top-left corner in screen pixels,
    // whatever its parents are.
    TReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, connection.Screen()->root, 0, 0), &error));
    std::free(error);
    if (!place)
        throw ERecordError("The window " + std::to_string(window) + " is not on the recorded screen",
                           platform::TErrorKind::ekInvalidArgument);
    // What of the window lies on the screen.
    const TScreenRegion screen = connection.Bounds();
    // Clips the window to the screen. Example: a 300 x 200 window at (-50, 100) on a 1920 x 1080
    // screen gives left 0 and right 250, so the region is {0, 100, 250, 200}.
    const int left = std::max<int>(place->dst_x, 0);
    const int top = std::max<int>(place->dst_y, 0);
    const int right = std::min<int>(place->dst_x + geometry->width, screen.Width);
    const int bottom = std::min<int>(place->dst_y + geometry->height, screen.Height);
    if (right <= left || bottom <= top)
        throw ERecordError("The window " + std::to_string(window) + " lies off the screen",
                           platform::TErrorKind::ekInvalidArgument);
    return {left, top, right - left, bottom - top};
}

// Owns its pixels in a vector sized once, to width * height * 4 bytes with rows packed tightly, so
// Pixels stays valid for the buffer's life.
class THeapBuffer : public TCaptureBuffer {
public:
    THeapBuffer(int width, int height) : FBytes(static_cast<std::size_t>(width) * height * 4)
    {
        Pixels = FBytes.data();
        Width = width;
        Height = height;
    }

private:
    std::vector<std::uint8_t> FBytes;
};

// A segment of shared memory the X server writes a picture into.
class TSharedBuffer : public TCaptureBuffer {
public:
    // Makes a private System V segment of width * height * 4 bytes, maps it into this process, and
    // asks the server to attach it under a fresh id. Every failure throws ERecordError, which
    // NewBuffer catches to fall back to heap buffers.
    TSharedBuffer(xcb_connection_t* connection, int width, int height) : FConnection(connection)
    {
        const std::size_t size = static_cast<std::size_t>(width) * height * 4;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            throw ERecordError("Cannot make shared memory for the pictures: " + std::string(std::strerror(errno)),
                               platform::TErrorKind::ekRefusedBound);
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            throw ERecordError("Cannot map shared memory for the pictures: " + std::string(std::strerror(errno)),
                               platform::TErrorKind::ekRefusedBound);
        }
        FSegment = xcb_generate_id(connection);
        // xcb_request_check waits for the server's answer, so the server has attached or refused
        // the segment before its id is marked for removal.
        xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_checked(connection, FSegment, id, 0));
        // Marked for removal at once: it goes when both sides have let go, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            shmdt(address);
            throw ERecordError("The X server cannot share memory with Loopcraft");
        }
        Pixels = static_cast<std::uint8_t*>(address);
        Width = width;
        Height = height;
    }
    // The detach is flushed before the memory is unmapped, so the server lets go too; once both
    // sides are detached, the removal mark frees the segment.
    ~TSharedBuffer() override
    {
        xcb_shm_detach(FConnection, FSegment);
        xcb_flush(FConnection);
        shmdt(Pixels);
    }
    TSharedBuffer(const TSharedBuffer&) = delete;
    TSharedBuffer& operator=(const TSharedBuffer&) = delete;

    // The id Grab passes to the shared-memory image request, so that the server writes into this
    // buffer.
    xcb_shm_seg_t Segment() const { return FSegment; }

private:
    xcb_connection_t* FConnection;
    xcb_shm_seg_t FSegment = 0;
};

class TX11Screen : public IScreenSource {
public:
    // The steps run in this order: check the pixel layout, work out the region, probe for shared
    // memory, then check for XFixes when the pointer is wanted. Example: the region {1800, 0, 200,
    // 100} on a screen 1920 pixels wide is refused, since 1800 + 200 > 1920.
    explicit TX11Screen(const TX11Target& target) : FConnection(target.Display), FCursor(target.Cursor)
    {
        CheckPixelLayout(FConnection);
        const TScreenRegion screen = FConnection.Bounds();
        switch (target.Kind) {
        case TX11Target::TKind::Screen: FRegion = screen; break;
        case TX11Target::TKind::Region:
            FRegion = target.Region;
            if (FRegion.Width <= 0 || FRegion.Height <= 0 || FRegion.X < 0 || FRegion.Y < 0 ||
                FRegion.X + FRegion.Width > screen.Width || FRegion.Y + FRegion.Height > screen.Height)
                throw ERecordError("The region " + RegionText(FRegion) + " does not lie on the screen of " +
                                       std::to_string(screen.Width) + " x " + std::to_string(screen.Height) +
                                       " pixels",
                                   platform::TErrorKind::ekInvalidArgument);
            break;
        case TX11Target::TKind::Window: FRegion = WindowRegion(FConnection, target.Window); break;
        }
        xcb_connection_t* c = FConnection.Get();
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
        // Shared memory counts as usable only when the extension is present and answers a version
        // query; even then, NewBuffer may find that no segment can be attached.
        FShared = shm != nullptr && shm->present;
        if (FShared) {
            TReply<xcb_shm_query_version_reply_t> version(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
            FShared = version != nullptr;
        }
        // Without XFixes, construction fails instead of recording with no pointer drawn. The
        // version query is also made here, before any cursor image request.
        if (FCursor) {
            const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
            TReply<xcb_xfixes_query_version_reply_t> version;
            if (fixes != nullptr && fixes->present)
                version.reset(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            if (!version)
                throw ERecordError("The X display cannot show Loopcraft its pointer (it has no XFixes extension); "
                                   "record without the pointer",
                                   platform::TErrorKind::ekUnsupported);
        }
    }

    int Width() const override { return FRegion.Width; }
    int Height() const override { return FRegion.Height; }

    // Buffers made before a failure stay shared and those made after are heap buffers; Grab serves
    // both kinds, because it checks each buffer's type.
    std::unique_ptr<TCaptureBuffer> NewBuffer() override
    {
        if (FShared) {
            try {
                return std::make_unique<TSharedBuffer>(FConnection.Get(), FRegion.Width, FRegion.Height);
            } catch (const ERecordError&) {
                // A server on another machine shares no memory with us: plain requests still work.
                FShared = false;
            }
        }
        return NewHeapCaptureBuffer(FRegion.Width, FRegion.Height);
    }

    void Grab(TCaptureBuffer& buffer) override
    {
        xcb_connection_t* c = FConnection.Get();
        const xcb_window_t root = FConnection.Screen()->root;
        xcb_generic_error_t* error = nullptr;
        // A shared buffer receives the pixels from the server straight into its segment at offset
        // 0; any other buffer is filled by copying from a reply. The plane mask ~0 asks for every
        // plane.
        if (auto* shared = dynamic_cast<TSharedBuffer*>(&buffer)) {
            TReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
                c,
                xcb_shm_get_image(c, root, static_cast<std::int16_t>(FRegion.X), static_cast<std::int16_t>(FRegion.Y),
                                  static_cast<std::uint16_t>(FRegion.Width), static_cast<std::uint16_t>(FRegion.Height),
                                  ~0U, XCB_IMAGE_FORMAT_Z_PIXMAP, shared->Segment(), 0),
                &error));
            Check(reply != nullptr, error);
        } else {
            TReply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(FRegion.X),
                              static_cast<std::int16_t>(FRegion.Y), static_cast<std::uint16_t>(FRegion.Width),
                              static_cast<std::uint16_t>(FRegion.Height), ~0U),
                &error));
            Check(reply != nullptr, error);
            // Compares the reply's byte length against the whole region, so a short reply is
            // refused instead of copied past its end.
            const std::size_t size = static_cast<std::size_t>(buffer.Width) * buffer.Height * 4;
            if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < size)
                throw ERecordError("The X display gave a picture smaller than the region");
            std::memcpy(buffer.Pixels, xcb_get_image_data(reply.get()), size);
        }
        if (FCursor)
            DrawPointer(buffer);
    }

private:
    void Check(bool ok, xcb_generic_error_t* error)
    {
        std::free(error);
        if (!ok)
            throw ERecordError(xcb_connection_has_error(FConnection.Get()) != 0
                                   ? "The X display closed while recording"
                                   : "The X display stopped giving pictures of the region");
    }

    // The pointer's picture (premultiplied ARGB) laid over the region where it shows.
    void DrawPointer(TCaptureBuffer& buffer)
    {
        // The image is placed so that its hotspot lies at the pointer: its top-left corner is the
        // pointer position minus the hotspot minus the region's origin. Example: the pointer at
        // (500, 300), hotspot (1, 1) and region origin (400, 200) put the image at (99, 99); the
        // loop bounds clip whatever falls outside the buffer.
        xcb_connection_t* c = FConnection.Get();
        TReply<xcb_xfixes_get_cursor_image_reply_t> cursor(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!cursor)
            return; // no pointer to show this time: the picture stays as it is
        const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(cursor.get());
        const int left = cursor->x - cursor->xhot - FRegion.X;
        const int top = cursor->y - cursor->yhot - FRegion.Y;
        for (int y = std::max(0, -top); y < cursor->height && top + y < buffer.Height; ++y)
            for (int x = std::max(0, -left); x < cursor->width && left + x < buffer.Width; ++x) {
                const std::uint32_t argb = image[static_cast<std::size_t>(y) * cursor->width + x];
                // A fully transparent pixel leaves the screen pixel as it is.
                const std::uint32_t alpha = argb >> 24;
                if (alpha == 0)
                    continue;
                // Premultiplied blending: each channel becomes source + dest * (255 - alpha) /
                // 255, rounded and capped at 255. Channels 0 to 2 of the ARGB word are blue, green
                // and red, matching the buffer's byte order. Example: alpha 128 and source 128
                // over dest 255 give 128 + 127 = 255.
                std::uint8_t* pixel = buffer.Pixels + (static_cast<std::size_t>(top + y) * buffer.Width + left + x) * 4;
                for (int channel = 0; channel < 3; ++channel) {
                    const std::uint32_t source = (argb >> (8 * channel)) & 0xff;
                    pixel[channel] = static_cast<std::uint8_t>(std::min<std::uint32_t>(
                        255, source + (pixel[channel] * (255 - alpha) + 127) / 255));
                }
            }
    }

    TConnection FConnection;
    TScreenRegion FRegion;
    bool FCursor;
    bool FShared = false;
};

} // namespace

std::unique_ptr<IScreenSource> OpenX11Screen(const TX11Target& target)
{
    return std::make_unique<TX11Screen>(target);
}

// Opens a connection only to read the size, and closes it on return; the region's origin is always
// 0,0.
TScreenRegion X11ScreenSize(const std::string& display)
{
    const TConnection connection(display);
    return connection.Bounds();
}

std::unique_ptr<TCaptureBuffer> NewHeapCaptureBuffer(int width, int height)
{
    return std::make_unique<THeapBuffer>(width, height);
}

} // namespace app

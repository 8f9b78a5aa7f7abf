/*
 * Takes Ctrl+Shift+R from the X server when the platform is xcb. It looks up the keycode that
 * carries the keysym in the server's keyboard map and grabs that key on the root window under four
 * Caps/Num Lock combinations. It then filters native events and emits Pressed for a matching key
 * press. The destructor ungrabs the same combinations. Available() is true only when every grab
 * succeeded.
 */
#include "ui/GlobalStopKey.h"

#include <QGuiApplication>
#include <QKeySequence>

#include <xcb/xcb.h>

#include <cstdlib>
#include <initializer_list>

namespace ui {

namespace {

constexpr std::uint32_t KeysymR = 0x72; // XK_r
constexpr std::uint16_t Modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
// The grab must hold whatever Caps Lock and Num Lock (Mod2 on every common layout) are.
constexpr std::uint16_t LockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

std::uint8_t KeyCodeOf(xcb_connection_t* connection, std::uint32_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    // Number of keycodes in the server's range; for a range of 8 to 255 this is 248, which fits
    // the byte the request takes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
    if (mapping == nullptr)
        return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    // The reply holds perCode keysyms for each keycode in turn, so keycode index c occupies
    // entries c*perCode to c*perCode+perCode-1.
    const int perCode = mapping->keysyms_per_keycode;
    std::uint8_t found = 0;
    for (int code = 0; code < count && found == 0; ++code)
        for (int i = 0; i < perCode; ++i)
            if (keysyms[code * perCode + i] == keysym) {
                found = static_cast<std::uint8_t>(setup->min_keycode + code);
                break;
            }
    // The reply is allocated by xcb and released with free.
    std::free(mapping);
    return found;
}

} // namespace

TGlobalStopKey::TGlobalStopKey(QObject* parent) : QObject(parent)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr)
        return;
    auto* connection = x11->connection();
    FConnection = connection;
    // The root window of the connection's first screen.
    FRoot = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    FKeyCode = KeyCodeOf(connection, KeysymR);
    if (FKeyCode == 0)
        return;
    FGrabbed = true;
    // Each grab is checked synchronously. One failure clears FGrabbed, but the grabs that did
    // succeed remain and the filter is still installed.
    for (const std::uint16_t locks : LockVariants) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, FRoot, Modifiers | locks, FKeyCode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
        if (error != nullptr) {
            // Another program holds the key.
            std::free(error);
            FGrabbed = false;
        }
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
}

TGlobalStopKey::~TGlobalStopKey()
{
    // Matches the constructor's early returns: in those cases nothing was grabbed and no filter
    // was installed.
    if (FConnection == nullptr || FKeyCode == 0)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    auto* connection = static_cast<xcb_connection_t*>(FConnection);
    for (const std::uint16_t locks : LockVariants)
        xcb_ungrab_key(connection, FKeyCode, FRoot, Modifiers | locks);
    // xcb buffers requests; flushing sends the ungrabs now.
    xcb_flush(connection);
}

QString TGlobalStopKey::KeyText()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R).toString(QKeySequence::NativeText);
}

bool TGlobalStopKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking the top bit also accepts key presses sent by another client with SendEvent.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS)
        return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Only the Ctrl and Shift bits are compared, so lock and other modifier bits do not stop a
    // match.
    if (key->detail != FKeyCode || (key->state & Modifiers) != Modifiers)
        return false;
    emit Pressed();
    // Returning true stops Qt from handling the event as an ordinary key press.
    return true;
}

} // namespace ui

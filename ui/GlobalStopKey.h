#pragma once
// A key that stops a recording from anywhere on the desktop, whichever window has the keyboard:
// Ctrl+Shift+R taken from the X server (a grab on the root window) while the object lives. Wayland
// lets no program take a key from the others (and the portal's global shortcuts are not in the
// desktops of Debian 12): there, and wherever the key is already taken, Available() is false and
// the key stops a recording only while the Record window has the keyboard.
#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace ui {

class TGlobalStopKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit TGlobalStopKey(QObject* parent = nullptr);
    ~TGlobalStopKey() override;

    bool Available() const { return FGrabbed; }
    // The key as a menu shows it.
    static QString KeyText();

signals:
    void Pressed();

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void* FConnection = nullptr; // xcb_connection_t
    std::uint32_t FRoot = 0;
    std::uint8_t FKeyCode = 0;
    bool FGrabbed = false;
};

} // namespace ui

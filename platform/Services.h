#pragma once
// Service hooks: what the program asks of the desktop (message boxes, the beep, the mouse
// cursor, serving pending window messages). The process has one set of services at a time; the
// headless default answers every question with its default button and shows nothing. The GUI
// installs its own set at start-up; a test installs a recording set for its own scope.
#include "platform/ScopedInstall.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform {

enum class TMsgDlgType : std::uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn : std::uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
};

// A set of buttons: bit n stands for the button of value n.
using TMsgDlgButtons = std::uint16_t;
constexpr TMsgDlgButtons ButtonBit(TMsgDlgBtn button) { return static_cast<TMsgDlgButtons>(1u << static_cast<unsigned>(button)); }
constexpr TMsgDlgButtons mbOKOnly = ButtonBit(TMsgDlgBtn::mbOK);
constexpr TMsgDlgButtons mbOKCancel = ButtonBit(TMsgDlgBtn::mbOK) | ButtonBit(TMsgDlgBtn::mbCancel);
constexpr TMsgDlgButtons mbYesNo = ButtonBit(TMsgDlgBtn::mbYes) | ButtonBit(TMsgDlgBtn::mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = mbYesNo | ButtonBit(TMsgDlgBtn::mbCancel);

enum class TCursor : std::uint8_t { crDefault, crHourGlass, crAppStart };

class TServices {
public:
    virtual ~TServices() = default;
    // Shows a modal message box and returns the button pressed. The headless default writes
    // the caption and the text to standard error and answers defaultButton.
    virtual TMsgDlgBtn MessageBox(const std::string& text, const std::string& caption, TMsgDlgType kind,
                                  TMsgDlgButtons buttons, TMsgDlgBtn defaultButton);
    virtual void Beep() {}
    // The cursor the screen shows from now on.
    virtual void ShowCursor(TCursor) {}
    // Serves the window messages waiting in the queue, so that a long operation keeps the
    // windows painted.
    virtual void ProcessMessages() {}
};

// The services in force.
TServices& Services();
// Puts services in force and returns the set that was; nullptr brings back the headless
// default. The caller keeps ownership.
TServices* InstallServices(TServices* services);

// Puts a set of services in force for its own lifetime.
using TScopedServices = TScopedInstall<TServices, InstallServices>;

// The caption a box of that kind carries: "Warning", "Error", "Information", "Confirm", and
// the application title for a custom box.
std::string MessageCaption(TMsgDlgType kind);
// A message box with the caption of its kind; the default button is OK when the set holds it,
// else Yes, else Retry, else the first button of the set.
TMsgDlgBtn MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);

// The application title that custom message boxes carry.
const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);

// The screen cursor as the program last set it; setting it tells the services.
TCursor ScreenCursor();
void SetScreenCursor(TCursor cursor);

// Shows a cursor for its lifetime and puts back the one that was shown before on every way
// out, an exception included.
class TCursorGuard {
public:
    explicit TCursorGuard(TCursor cursor = TCursor::crHourGlass) : FPrevious(ScreenCursor())
    {
        SetScreenCursor(cursor);
    }
    ~TCursorGuard() { SetScreenCursor(FPrevious); }
    TCursorGuard(const TCursorGuard&) = delete;
    TCursorGuard& operator=(const TCursorGuard&) = delete;

private:
    TCursor FPrevious;
};

// Services that show nothing and remember everything asked of them, for tests and for tools
// that must never block. Message boxes are answered from Answers in order, then with their
// default button.
class TRecordingServices : public TServices {
public:
    struct TShownMessage {
        std::string Text;
        std::string Caption;
        TMsgDlgType Kind;
        TMsgDlgButtons Buttons;
        TMsgDlgBtn DefaultButton;
        TMsgDlgBtn Answer;
    };

    TMsgDlgBtn MessageBox(const std::string& text, const std::string& caption, TMsgDlgType kind,
                          TMsgDlgButtons buttons, TMsgDlgBtn defaultButton) override;
    void Beep() override { ++Beeps; }
    void ShowCursor(TCursor cursor) override { Cursors.push_back(cursor); }
    void ProcessMessages() override { ++MessageRounds; }

    std::deque<TMsgDlgBtn> Answers;
    std::vector<TShownMessage> Messages;
    int Beeps = 0;
    std::vector<TCursor> Cursors; // every cursor shown, in order
    int MessageRounds = 0;
};

} // namespace platform

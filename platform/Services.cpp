/*
 * Routes message boxes and cursor changes to whichever TServices is installed, or else to a
 * built-in headless one that prints each message to standard error and answers with the default
 * button. InstallServices swaps the pointer atomically and returns the previous one, which fits
 * the Install parameter of TScopedInstall. The application title and the cursor are process-wide
 * values. TRecordingServices answers from a queue and logs every message it is shown.
 */
#include "platform/Services.h"

#include <atomic>
#include <iostream>

namespace platform {

namespace {

TServices& HeadlessServices()
{
    static TServices services;
    return services;
}

std::atomic<TServices*> InstalledServices{nullptr};
std::atomic<TCursor> CurrentCursor{TCursor::crDefault};

std::string& Title()
{
    static std::string title = "Loopcraft";
    return title;
}

} // namespace

TMsgDlgBtn TServices::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType, TMsgDlgButtons,
                                 TMsgDlgBtn defaultButton)
{
    std::cerr << caption << ": " << text << "\n";
    return defaultButton;
}

TServices& Services()
{
    // A null pointer means nothing is installed, so the headless services answer.
    TServices* services = InstalledServices.load();
    return services != nullptr ? *services : HeadlessServices();
}

TServices* InstallServices(TServices* services)
{
    // Returns the services that were in force, so that the caller can put them back.
    return InstalledServices.exchange(services);
}

std::string MessageCaption(TMsgDlgType kind)
{
    switch (kind) {
    case TMsgDlgType::mtWarning:
        return "Warning";
    case TMsgDlgType::mtError:
        return "Error";
    case TMsgDlgType::mtInformation:
        return "Information";
    case TMsgDlgType::mtConfirmation:
        return "Confirm";
    case TMsgDlgType::mtCustom:
        break;
    }
    // mtCustom has no caption of its own and takes the application title.
    return ApplicationTitle();
}

TMsgDlgBtn MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons)
{
    static constexpr TMsgDlgBtn preference[] = {TMsgDlgBtn::mbOK,     TMsgDlgBtn::mbYes,   TMsgDlgBtn::mbRetry,
                                                TMsgDlgBtn::mbNo,     TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbAbort,
                                                TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbAll,    TMsgDlgBtn::mbNoToAll,
                                                TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp};
    TMsgDlgBtn defaultButton = TMsgDlgBtn::mbOK;
    // Takes the first button of the preference list that buttons contains: for mbYes and mbNo that
    // is mbYes, since mbOK is absent. With no match, mbOK stays.
    for (const TMsgDlgBtn button : preference)
        if ((buttons & ButtonBit(button)) != 0) {
            defaultButton = button;
            break;
        }
    return Services().MessageBox(text, MessageCaption(kind), kind, buttons, defaultButton);
}

const std::string& ApplicationTitle()
{
    return Title();
}

void SetApplicationTitle(std::string title)
{
    Title() = std::move(title);
}

TCursor ScreenCursor()
{
    return CurrentCursor.load();
}

void SetScreenCursor(TCursor cursor)
{
    CurrentCursor.store(cursor);
    Services().ShowCursor(cursor);
}

TMsgDlgBtn TRecordingServices::MessageBox(const std::string& text, const std::string& caption, TMsgDlgType kind,
                                          TMsgDlgButtons buttons, TMsgDlgBtn defaultButton)
{
    TMsgDlgBtn answer = defaultButton;
    // Queued answers are used in order. Once the queue is empty the default button answers.
    if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
    }
    Messages.push_back({text, caption, kind, buttons, defaultButton, answer});
    return answer;
}

} // namespace platform

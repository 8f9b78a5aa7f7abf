#pragma once
// What the dialog suites share: message boxes and settings of the test's own, documents from
// GIF bytes, and answering a modal dialog that only the code under test opens.
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "platform/SettingsStore.h"
#include "platform/Streams.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace uitest {

inline std::unique_ptr<gif::TGIFImage> DocumentOf(const std::vector<std::uint8_t>& bytes)
{
    auto document = std::make_unique<gif::TGIFImage>();
    platform::TMemoryStream stream(bytes);
    document->LoadFromStream(stream);
    return document;
}

// Answers the next modal dialog of type T while it lives, and stops looking when it goes, so a
// dialog that never came cannot be answered in a later test.
template <typename T>
class TDialogAnswer {
public:
    explicit TDialogAnswer(std::function<void(T&)> answer) : FAnswer(std::move(answer))
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                FTimer.stop();
                FSeen = true;
                FAnswer(*dialog);
            }
        });
        FTimer.start();
    }
    bool Seen() const { return FSeen; }

private:
    std::function<void(T&)> FAnswer;
    QTimer FTimer;
    bool FSeen = false;
};

// Message boxes answered and recorded, settings in a store of the test's own.
class DialogTest : public ::testing::Test {
protected:
    static constexpr const char* Key = "Software\\Tollbeck Software\\Loopcraft\\Settings";

    platform::TRecordingServices services;
    platform::TMemorySettingsStore settings;

private:
    platform::TScopedServices FScopedServices{services};
    platform::TScopedSettingsStore FScopedSettings{settings};
};

} // namespace uitest

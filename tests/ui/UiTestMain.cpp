// Runs the window tests on Qt's offscreen platform: real widgets, no display needed.
#include "gif/Document.h"
#include "platform/Services.h"
#include "ui/QtPlatform.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Settings stay in memory: a test never touches the user's own.
    ui::StartEditor(false);
    // A message box a test did not expect answers at once instead of waiting for a click.
    platform::TRecordingServices quietServices;
    platform::InstallServices(&quietServices);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The frame list's rows follow the edit model after every kind of edit: one row per frame, each
// caption and size those of its frame, and Qt's own checks of a model hold throughout.
#include "UiTestSupport.h"

#include "app/EditModel.h"
#include "gif/GIFImage.h"
#include "platform/Services.h"
#include "support/GifBuilder.h"
#include "ui/FrameListModel.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using app::TEditModel;
using testsupport::GifBuilder;
using testsupport::Greys;

// Reads column 0 and column 1 of each row through the model's own data(), joined with " | ", so
// the test compares what a view would show.
std::vector<std::string> Rows(const QAbstractItemModel& rows)
{
    std::vector<std::string> shown;
    for (int row = 0; row < rows.rowCount(); ++row)
        shown.push_back(rows.index(row, 0).data().toString().toStdString() + " | " +
                        rows.index(row, 1).data().toString().toStdString());
    return shown;
}

// Builds the same strings from the edit model itself: "Frame n - source" with n counted from 1,
// then the document frame's "w x h". For example, the first frame here gives "Frame 1 - <its
// source> | 1 x 2".
std::vector<std::string> Expected(TEditModel& model)
{
    std::vector<std::string> expected;
    for (int i = 0; i < model.FrameCount(); ++i) {
        const gif::TGIFSubImage& frame = *model.Document().Frame(i);
        expected.push_back("Frame " + std::to_string(i + 1) + " - " + model.Frames()[static_cast<std::size_t>(i)].Source +
                           " | " + std::to_string(frame.Width()) + " x " + std::to_string(frame.Height()));
    }
    return expected;
}

TEST(FrameListModel, RowsFollowTheEditModelAfterEveryKindOfEdit)
{
    platform::TRecordingServices services;
    platform::TScopedServices scope(services);
    QTemporaryDir folder;
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(0);
    // Frame i is 1 + i % 4 wide (1, 2, 3 and 4) and filled with value i, so every row has a
    // different size. A row showing the wrong frame after an edit then fails the comparison.
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        gif.Control(10).Image(0, 0, static_cast<std::uint16_t>(1 + i % 4), 2,
                              std::vector<std::uint8_t>(static_cast<std::size_t>(2 * (1 + i % 4)), v));
    }
    const std::string file = folder.filePath("rows.gif").toStdString();
    testsupport::WriteFile(file, gif.Trailer().Bytes());
    // Two 4 x 2 frames that the insert edit puts in at position 2.
    GifBuilder other;
    other.Screen(4, 2).GlobalTable(Greys(4)).Image(0, 0, 4, 2, std::vector<std::uint8_t>(8, 1)).Image(
        0, 0, 4, 2, std::vector<std::uint8_t>(8, 2));
    const std::string inserted = folder.filePath("other.gif").toStdString();
    testsupport::WriteFile(inserted, other.Trailer().Bytes());

    TEditModel model;
    ui::TFrameListModel rows(model);
    // The tester watches every signal the model emits during the edits. In Warning mode it reports
    // a broken model rule as a Qt warning instead of aborting the run.
    QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(model.Open(file));
    EXPECT_EQ(Rows(rows), Expected(model));

    // The edits run in order on one model, each on the frames left by the one before. An index
    // such as {0, 3} refers to the frames as they stand at that point.
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"delay", [&] { model.SetDelay({0, 1}, 50); }},
        {"disposal", [&] { model.SetDisposal({2}, gif::dispPrevious); }},
        {"play count", [&] { model.SetPlayCount(3); }},
        {"transparency", [&] { model.SetImageTransparency(true); }},
        {"transparent colour", [&] { model.SetFrameTransparentColor(1, 2, 0xAAAAAA); }},
        {"insert", [&] { model.InsertFiles({inserted}, 2); }},
        {"remove", [&] { model.RemoveFrames({0, 3}); }},
        {"move", [&] { model.MoveFrames({0}, model.FrameCount()); }},
        {"speed", [&] { model.ChangeSpeed({0, 1}, 50); }},
        {"frame rate", [&] { model.SetFrameRate({0, 1, 2}, 1200); }},
        {"reverse", [&] { model.ReverseFrames({0, 1, 2}); }},
        {"yo-yo", [&] { model.YoyoFrames({0, 1, 2}); }},
        {"optimize", [&] {
             // Copies the document and drops its first frame, so the replacement through
             // ReplaceDocument changes the row count.
             auto fewer = std::make_unique<gif::TGIFImage>();
             fewer->Assign(&model.Document());
             fewer->Frames()->DeleteAt(0);
             model.ReplaceDocument(std::move(fewer), app::TEditId::Optimize);
         }},
        {"import", [&] {
             auto imported = std::make_unique<gif::TGIFImage>();
             imported->Assign(&model.Document());
             // An unchanged copy, imported with its own source name.
             model.ImportDocument(std::move(imported), app::TEditId::AviImport, "clip.avi");
         }},
        {"undo", [&] { model.Undo(); }},
        {"undo again", [&] { model.Undo(); }},
        {"redo", [&] { model.Redo(); }},
        {"clear", [&] { model.Clear(); }},
    };
    // The edit's name is streamed into a failure message, so that message points to the edit after
    // which the rows went wrong.
    for (const auto& [name, edit] : edits) {
        edit();
        EXPECT_EQ(Rows(rows), Expected(model)) << name;
    }
}

} // namespace

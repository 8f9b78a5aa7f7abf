// The edit model without a window: each edit changes what it names and nothing else, tells its
// observers, is one step that undoes to the very bytes before it and redoes to the bytes after.
#include "AppTestSupport.h"
#include "app/EditModel.h"
#include "app/GifRoutines.h"
#include "support/GifBuilder.h"

#include <functional>
#include <map>

namespace {

using app::TEditId;
using app::TEditModel;
using app::TModelChange;
using testsupport::GifBuilder;
using testsupport::Greys;

// Four 4 x 2 frames of their own shades; delays 10 to 40, disposals 0 to 3, plays 4 times.
std::vector<std::uint8_t> FourFrames()
{
    // Frame i shows shade shades[i] in its top row and 0 below, with delay 10 * (i + 1) and
    // disposal i. Loop(3) stores three repeats, which is four plays.
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable(Greys(4)).Loop(3);
    const std::uint8_t shades[] = {1, 2, 3, 0};
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t v = shades[i];
        gif.Control(static_cast<std::uint16_t>(10 * (i + 1)), i).Image(0, 0, 4, 2, {v, v, v, v, 0, 0, 0, 0});
    }
    return gif.Trailer().Bytes();
}

// The bytes the document writes; the tests compare states byte for byte with these.
std::vector<std::uint8_t> Saved(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// Returns -1 when the frame has no control record, so a missing record never matches a real delay.
int Delay(TEditModel& model, int frame)
{
    const gif::TGIFGraphicControlExtension* record = app::FindControlRecord(*model.Document().Frame(frame));
    return record != nullptr ? record->DelayCentis() : -1;
}

// The first shade of each frame: which picture stands where.
std::vector<int> Pictures(TEditModel& model)
{
    // Pixel 0 of a frame is its top-left index, which is its shade, so the opened file reads {1,
    // 2, 3, 0}.
    std::vector<int> shades;
    for (int i = 0; i < model.Document().Frames()->ItemCount(); ++i)
        shades.push_back(model.Document().Frame(i)->Pixels()[0]);
    return shades;
}

// Counts how many notices of each change kind the model sent.
class TNotices : public app::IEditObserver {
public:
    std::map<TModelChange, int> Seen;
    void ModelChanged(const app::TModelNotice& notice) override { ++Seen[notice.Change]; }
};

class EditModel : public apptest::AppTest {
protected:
    TEditModel model;
    TNotices notices;

    // The observer is added after Open, so the notices of opening are not counted against an edit.
    void SetUp() override
    {
        const std::string file = dir.File("four.gif");
        apptest::WriteBytes(file, FourFrames());
        ASSERT_TRUE(model.Open(file));
        model.AddObserver(&notices);
    }
    // notices is declared after model and so is destroyed first; removing it here leaves the model
    // no pointer to it.
    void TearDown() override { model.RemoveObserver(&notices); }
};

struct TEditCase {
    const char* Name;
    TEditId Edit;
    std::function<bool(TEditModel&)> Apply;
    std::function<void(TEditModel&)> Check; // what the edit did, and nothing else
    TModelChange Shows;                     // the notice that tells what changed
};

// Each case is run by EachEdit: it is applied, checked, undone to the opened bytes and redone.
const TEditCase EditCases[] = {
    {"delay", TEditId::Delay, [](TEditModel& m) { return m.SetDelay({1, 2}, 55); },
     [](TEditModel& m) {
         // Only frames 1 and 2 take 55; frames 0 and 3 keep 10 and 40, and frame 1 keeps its
         // disposal.
         EXPECT_EQ(Delay(m, 0), 10);
         EXPECT_EQ(Delay(m, 1), 55);
         EXPECT_EQ(Delay(m, 2), 55);
         EXPECT_EQ(Delay(m, 3), 40);
         EXPECT_EQ(app::FindControlRecord(*m.Document().Frame(1))->DisposalMode(), gif::dispKeep);
     },
     TModelChange::FrameProperties},
    {"disposal", TEditId::Disposal, [](TEditModel& m) { return m.SetDisposal({0, 3}, gif::dispBackground); },
     [](TEditModel& m) {
         // Only the named frames 0 and 3 take the background disposal; frame 1 keeps its own, and
         // delays are untouched.
         EXPECT_EQ(app::FindControlRecord(*m.Document().Frame(0))->DisposalMode(), gif::dispBackground);
         EXPECT_EQ(app::FindControlRecord(*m.Document().Frame(3))->DisposalMode(), gif::dispBackground);
         EXPECT_EQ(app::FindControlRecord(*m.Document().Frame(1))->DisposalMode(), gif::dispKeep);
         EXPECT_EQ(Delay(m, 0), 10);
     },
     TModelChange::FrameProperties},
    {"play count", TEditId::PlayCount, [](TEditModel& m) { return m.SetPlayCount(0); },
     [](TEditModel& m) { EXPECT_EQ(app::GetPlayCount(m.Document()), 0); }, TModelChange::Animation},
    {"transparency", TEditId::Transparency, [](TEditModel& m) { return m.SetImageTransparency(true); },
     [](TEditModel& m) {
         EXPECT_TRUE(app::AllFramesTransparent(m.Document()));
         EXPECT_TRUE(m.ImageTransparency());
     },
     TModelChange::FrameProperties},
    {"a frame's transparent colour", TEditId::TransparentColor,
     [](TEditModel& m) { return m.SetFrameTransparentColor(2, 3, 0xFFFFFF); },
     [](TEditModel& m) {
         // Frame 2 is made transparent at index 3 and its entry's Mark becomes 1; frame 1 is
         // untouched.
         EXPECT_TRUE(m.Document().Frame(2)->ControlExt()->HasTransparency());
         EXPECT_EQ(m.Document().Frame(2)->ControlExt()->TransparentIndex(), 3);
         EXPECT_EQ(m.Frames()[2].Mark, 1);
         EXPECT_FALSE(m.Document().Frame(1)->ControlExt()->HasTransparency());
     },
     TModelChange::FrameProperties},
    {"transparent index", TEditId::TransparentColor,
     [](TEditModel& m) { return m.SetTransparentIndex({0, 1}, 0); },
     [](TEditModel& m) {
         // Setting a transparent index leaves each frame's disposal as it was and touches no other
         // frame.
         EXPECT_TRUE(m.Document().Frame(0)->ControlExt()->HasTransparency());
         EXPECT_EQ(m.Document().Frame(1)->ControlExt()->TransparentIndex(), 0);
         EXPECT_EQ(m.Document().Frame(1)->ControlExt()->DisposalMode(), gif::dispKeep);
         EXPECT_FALSE(m.Document().Frame(2)->ControlExt()->HasTransparency());
     },
     TModelChange::FrameProperties},
    {"remove", TEditId::Remove, [](TEditModel& m) { return m.RemoveFrames({1, 3}); },
     [](TEditModel& m) {
         // Frames 0 and 2, shades 1 and 3, remain, and the selection becomes {0}.
         EXPECT_EQ(Pictures(m), (std::vector<int>{1, 3}));
         EXPECT_EQ(m.FrameCount(), 2);
         EXPECT_EQ(m.Selection(), std::vector<int>{0});
     },
     TModelChange::Frames},
    {"move", TEditId::Move, [](TEditModel& m) { return m.MoveFrames({0}, 4); },
     [](TEditModel& m) {
         // The first frame goes to the end, giving {2, 3, 0, 1}. The selection follows it to index
         // 3, and the loop record moves to the new first frame.
         EXPECT_EQ(Pictures(m), (std::vector<int>{2, 3, 0, 1}));
         EXPECT_EQ(app::FindLoopRecord(*m.Document().Frame(0)), 0) << "the loop record stays first";
         EXPECT_EQ(m.Selection(), std::vector<int>{3});
     },
     TModelChange::Frames},
    {"speed", TEditId::Speed, [](TEditModel& m) { return m.ChangeSpeed({0, 1, 2, 3}, 200); },
     [](TEditModel& m) {
         // Speed 200 halves each delay: 10, 20, 30 and 40 become 5, 10, 15 and 20.
         for (int i = 0; i < 4; ++i)
             EXPECT_EQ(Delay(m, i), 5 * (i + 1));
     },
     TModelChange::FrameProperties},
    {"frame rate", TEditId::FrameRate, [](TEditModel& m) { return m.SetFrameRate({0, 1, 2}, 3000); },
     [](TEditModel& m) {
         // The three named frames' delays add up to 10, and frame 3 keeps its 40.
         EXPECT_EQ(Delay(m, 0) + Delay(m, 1) + Delay(m, 2), 10);
         EXPECT_EQ(Delay(m, 3), 40);
     },
     TModelChange::FrameProperties},
    {"reverse", TEditId::Reverse, [](TEditModel& m) { return m.ReverseFrames({1, 2, 3}); },
     [](TEditModel& m) { EXPECT_EQ(Pictures(m), (std::vector<int>{1, 0, 3, 2})); }, TModelChange::Frames},
    {"yo-yo", TEditId::Yoyo, [](TEditModel& m) { return m.YoyoFrames({0, 1, 2}); },
     [](TEditModel& m) {
         // Frames 0 to 2 are followed by the way back without the turning frame, 2 then 1, which
         // are shades 2 and 1. Frame 3, shade 0, comes after. The selection spans indices 0 to 4.
         EXPECT_EQ(Pictures(m), (std::vector<int>{1, 2, 3, 2, 1, 0}));
         EXPECT_EQ(m.Selection(), (std::vector<int>{0, 1, 2, 3, 4}));
     },
     TModelChange::Frames},
    {"optimize", TEditId::Optimize,
     [](TEditModel& m) {
         // Stands in for an optimizer: a copy without the last frame replaces the document as one
         // Optimize step.
         auto joined = std::make_unique<gif::TGIFImage>();
         joined->Assign(&m.Document());
         joined->Frames()->DeleteAt(3);
         m.ReplaceDocument(std::move(joined), TEditId::Optimize);
         return true;
     },
     [](TEditModel& m) {
         // The remaining entries keep their source name, and the document keeps its file name.
         EXPECT_EQ(m.FrameCount(), 3);
         EXPECT_EQ(m.Frames()[2].Source, "four.gif");
         EXPECT_EQ(m.FileName().empty(), false);
     },
     TModelChange::Frames},
    {"remove the first frame", TEditId::Remove, [](TEditModel& m) { return m.RemoveFrames({0, 1}); },
     [](TEditModel& m) {
         // The frame holding the loop record is removed, yet four plays remain, so the count is
         // carried to the new first frame.
         EXPECT_EQ(Pictures(m), (std::vector<int>{3, 0}));
         EXPECT_EQ(app::GetPlayCount(m.Document()), 4) << "the animation still plays four times";
     },
     TModelChange::Frames},
    {"duplicate", TEditId::Duplicate, [](TEditModel& m) { return m.DuplicateFrames({0, 2}); },
     [](TEditModel& m) {
         // Copies of frames 0 and 2 go after the last selected frame, at indices 3 and 4, with
         // their delays of 10 and 30. The copy of frame 0 does not bring its loop record along,
         // and the selection moves to the copies.
         EXPECT_EQ(Pictures(m), (std::vector<int>{1, 2, 3, 1, 3, 0}));
         EXPECT_EQ(Delay(m, 3), 10);
         EXPECT_EQ(Delay(m, 4), 30);
         EXPECT_EQ(app::FindLoopRecord(*m.Document().Frame(3)), -1) << "one loop record, on the first frame";
         EXPECT_EQ(m.Selection(), (std::vector<int>{3, 4}));
     },
     TModelChange::Frames},
    {"cut", TEditId::Cut, [](TEditModel& m) { return m.CutFrames({2}); },
     [](TEditModel& m) { EXPECT_EQ(Pictures(m), (std::vector<int>{1, 2, 0})); }, TModelChange::Frames},
    {"paste", TEditId::Paste,
     [](TEditModel& m) {
         // Copies frames 0 and 3, then pastes them after selected frame 1, naming their sources.
         // The result is {1, 2, 1, 0, 3, 0}. The pasted frame 3 keeps delay 40 and disposal 3
         // (previous), and the play count stays 4.
         const std::vector<std::uint8_t> clip = m.CopyFrames({0, 3});
         m.SetSelection({1});
         return m.PasteFrames(clip, {"a.gif", "b.gif"}) == 2;
     },
     [](TEditModel& m) {
         EXPECT_EQ(Pictures(m), (std::vector<int>{1, 2, 1, 0, 3, 0}));
         EXPECT_EQ(Delay(m, 2), 10);
         EXPECT_EQ(Delay(m, 3), 40);
         EXPECT_EQ(app::FindControlRecord(*m.Document().Frame(3))->DisposalMode(), gif::dispPrevious);
         EXPECT_EQ(m.Frames()[3].Source, "b.gif");
         EXPECT_EQ(m.Selection(), (std::vector<int>{2, 3}));
         EXPECT_EQ(app::GetPlayCount(m.Document()), 4);
     },
     TModelChange::Frames},
    {"import", TEditId::AviImport,
     [](TEditModel& m) {
         // Stands in for an import: the document minus its first frame, tied to a path.
         auto imported = std::make_unique<gif::TGIFImage>();
         imported->Assign(&m.Document());
         imported->Frames()->DeleteAt(0);
         m.ImportDocument(std::move(imported), TEditId::AviImport, "/videos/clip.avi");
         return true;
     },
     [](TEditModel& m) {
         // The entries are named after the base name of the imported path.
         EXPECT_TRUE(m.FileName().empty()) << "an import is untitled";
         EXPECT_EQ(m.Frames()[0].Source, "clip.avi");
         EXPECT_EQ(m.FrameCount(), 3);
     },
     TModelChange::Frames},
};

// Runs the same steps for every case in EditCases.
class EachEdit : public EditModel, public ::testing::WithParamInterface<TEditCase> {};

TEST_P(EachEdit, ChangesWhatItNamesAndUndoesToTheBytesBefore)
{
    const TEditCase& edit = GetParam();
    const std::vector<std::uint8_t> before = Saved(model.Document());
    const std::vector<app::TFrameEntry> entriesBefore = model.Frames();
    const std::string fileBefore = model.FileName();
    // The model starts each case unmodified, straight from Open.
    ASSERT_FALSE(model.Modified());

    ASSERT_TRUE(edit.Apply(model));
    edit.Check(model);
    EXPECT_TRUE(model.Modified());
    EXPECT_GT(notices.Seen[edit.Shows], 0);
    EXPECT_GT(notices.Seen[TModelChange::State], 0);
    EXPECT_EQ(model.FrameCount(), model.Document().Frames()->ItemCount()) << "one entry per frame";
    // One undo step exists and names this edit.
    ASSERT_EQ(model.UndoEdit(), edit.Edit);
    const std::vector<std::uint8_t> after = Saved(model.Document());
    // Every case must change the bytes, or the undo check below would prove nothing.
    EXPECT_NE(after, before);
    // What the frame pictures are drawn from is the document shown, after every step.
    EXPECT_EQ(model.PiecesToShow().Bytes(), after);

    // Undo restores the bytes, the entries, the file name and the unmodified state.
    model.Undo();
    EXPECT_EQ(Saved(model.Document()), before);
    EXPECT_EQ(model.PiecesToShow().Bytes(), before);
    EXPECT_EQ(model.Frames(), entriesBefore);
    EXPECT_EQ(model.FileName(), fileBefore);
    EXPECT_FALSE(model.Modified()) << "back at the file as read";
    EXPECT_EQ(model.RedoEdit(), edit.Edit);

    // Redo gives the same bytes as the edit, and the case's check must pass again.
    model.Redo();
    EXPECT_EQ(Saved(model.Document()), after);
    EXPECT_EQ(model.PiecesToShow().Bytes(), after);
    edit.Check(model);
    EXPECT_TRUE(model.Modified());
}

// Test names keep only letters and digits: "a frame's transparent colour" becomes
// "aframestransparentcolour".
INSTANTIATE_TEST_SUITE_P(Edits, EachEdit, ::testing::ValuesIn(EditCases),
                         [](const ::testing::TestParamInfo<TEditCase>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.Name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

// Each call either sets a value a frame already has, names only frames out of range (7 and -1), or
// asks for something refused. A play count of 65537 would need 65536 stored repeats, one more than
// 16 bits hold. Index 4 lies past the four greys, and removing every frame is refused with a
// message. None of these calls may make an undo step or change a byte.
TEST_F(EditModel, EditsThatChangeNothingAreNoStepAndOutOfRangeFramesAreLeftOut)
{
    const std::vector<std::uint8_t> before = Saved(model.Document());
    EXPECT_FALSE(model.SetDelay({0}, 10));
    EXPECT_FALSE(model.SetDelay({7, -1}, 99));
    EXPECT_FALSE(model.SetDisposal({1}, gif::dispKeep));
    EXPECT_FALSE(model.SetPlayCount(4));
    EXPECT_FALSE(model.SetPlayCount(65537));
    EXPECT_FALSE(model.ReverseFrames({2}));
    EXPECT_FALSE(model.MoveFrames({1, 2}, 1));
    EXPECT_FALSE(model.SetTransparentIndex({0}, 4)) << "past the frame's table";
    EXPECT_FALSE(model.RemoveFrames({0, 1, 2, 3})) << "an animation keeps a frame";
    EXPECT_EQ(services.Messages.back().Text, "The image must have at least one frame.");
    EXPECT_EQ(Saved(model.Document()), before);
    EXPECT_FALSE(model.Modified());
    EXPECT_FALSE(model.CanUndo());
}

TEST_F(EditModel, TypedEditsOfOneKindJoinOneStepUntilTheRunEnds)
{
    std::int64_t now = 0;
    // The model's clock is replaced so that the pauses between keys are set by the test.
    model.Clock = [&now] { return now; };
    model.SetSelection({1});
    const std::vector<std::uint8_t> opened = Saved(model.Document());
    // Three delays typed 100 apart on the clock; the test relies on that being within the fold, so
    // they join one pending step.
    for (const std::uint16_t centis : {0, 20, 25}) {
        model.SetDelay({1}, centis);
        now += 100;
    }
    EXPECT_TRUE(model.StepPending());
    EXPECT_EQ(model.PiecesToShow().Bytes(), Saved(model.Document())) << "the pictures show the keys typed";
    // Closes the run, so the three keys become a single step on the undo stack.
    model.CompletePendingStep();
    EXPECT_EQ(Delay(model, 1), 25);
    model.Undo();
    EXPECT_EQ(Saved(model.Document()), opened);
    EXPECT_FALSE(model.CanUndo()) << "the keys made one step";
    model.Redo();

    // A pause longer than the fold ends the run: the next key is a step of its own.
    now += TEditModel::FoldMilliseconds + 1;
    model.SetDelay({1}, 30);
    model.Undo();
    EXPECT_EQ(Delay(model, 1), 25);
}

TEST_F(EditModel, SavingWritesTheDocumentAndMarksTheSavedStep)
{
    model.SetDelay({0}, 70);
    const std::string copy = dir.File("copy.gif");
    // Saving takes the new name and marks this step as the one on disk.
    ASSERT_TRUE(model.Save(copy));
    EXPECT_EQ(model.FileName(), copy);
    EXPECT_FALSE(model.Modified());
    EXPECT_EQ(apptest::ReadBytes(copy), Saved(model.Document()));
    model.Undo();
    // Undo leaves the saved step, so the model reads as modified even though it was just saved.
    EXPECT_TRUE(model.Modified()) << "the file on disk holds the edit";
    model.Redo();
    EXPECT_FALSE(model.Modified());
}

TEST_F(EditModel, InsertedPicturesAndAnimationsGetEntriesNamedAfterTheirFiles)
{
    GifBuilder two;
    two.Screen(4, 2).GlobalTable(Greys(4)).Image(0, 0, 4, 2, std::vector<std::uint8_t>(8, 3)).Image(
        0, 0, 4, 2, std::vector<std::uint8_t>(8, 2));
    const std::string anim = dir.File("two.gif");
    apptest::WriteBytes(anim, two.Trailer().Bytes());
    model.SetSelection({0});
    // The two-frame animation goes in at index 1 as two frames named after its file, and the
    // opened frame 1 moves to index 3.
    EXPECT_EQ(model.InsertFiles({anim}, 1), 2);
    ASSERT_EQ(model.FrameCount(), 6);
    EXPECT_EQ(model.Frames()[1].Source, "two.gif");
    EXPECT_EQ(model.Frames()[2].Source, "two.gif");
    EXPECT_EQ(model.Frames()[3].Source, "four.gif");
    // The insert is one step that undoes back to four frames.
    EXPECT_EQ(model.UndoEdit(), TEditId::InsertFiles);
    model.Undo();
    EXPECT_EQ(model.FrameCount(), 4);
}

} // namespace

// Pasting between two models: a 4 x 2 frame into a 2 x 1 red and blue animation.
TEST_F(EditModel, FramesPastedIntoAnotherAnimationKeepTheirColoursAndGrowTheScreen)
{
    TEditModel& from = model;
    TEditModel into;
    GifBuilder other;
    other.Screen(2, 1).GlobalTable({{255, 0, 0}, {0, 0, 255}}).Image(0, 0, 2, 1, {0, 1});
    const std::string otherFile = dir.File("other.gif");
    apptest::WriteBytes(otherFile, other.Trailer().Bytes());
    ASSERT_TRUE(into.Open(otherFile));

    // Pasting without names still gives one frame.
    ASSERT_EQ(into.PasteFrames(from.CopyFrames({2})), 1);
    ASSERT_EQ(into.FrameCount(), 2);
    // The screen grows to the pasted frame's 4 x 2.
    EXPECT_EQ(into.Document().Width(), 4);
    EXPECT_EQ(into.Document().Height(), 2);
    gif::TGIFSubImage& pasted = *into.Document().Frame(1);
    const gif::TGIFColorMap* drawn = pasted.EffectiveColorMap();
    const gif::TGIFColorMap* source = from.Document().Frame(2)->EffectiveColorMap();
    ASSERT_EQ(drawn->ColorCount(), source->ColorCount());
    EXPECT_TRUE(std::equal(drawn->Triples(), drawn->Triples() + drawn->ColorCount(), source->Triples()))
        << "the frame is drawn with the greys it was drawn with before";
    // The pasted frame takes its source's colours without changing the receiving animation's
    // two-colour global table.
    EXPECT_EQ(into.Document().GlobalColorMap()->ColorCount(), 2) << "the animation's own table is left alone";

    into.Undo();
    EXPECT_EQ(into.FrameCount(), 1);
    // Undo also takes back the grown screen.
    EXPECT_EQ(into.Document().Width(), 2);
    EXPECT_EQ(into.PasteFrames({'n', 'o', 't'}), 0) << "bytes that are not a GIF file paste nothing";
    EXPECT_EQ(into.FrameCount(), 1);
}

namespace {

// The screens playback shows after each frame, as RGB with undrawn pixels apart.
std::vector<std::vector<std::uint32_t>> Screens(const gif::TGIFImage& document)
{
    // Composes the screen after each frame. Pixels are read as blue, green, red and mark bytes
    // into 0xRRGGBB. An undrawn pixel becomes 0xFF000000, which no composed colour can equal
    // because the top byte of a colour is always 0.
    std::vector<std::vector<std::uint32_t>> screens;
    for (int i = 0; i < const_cast<gif::TGIFImage&>(document).Frames()->ItemCount(); ++i) {
        const std::unique_ptr<platform::TBitmap> screen = app::ComposedScreen(document, i);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < screen->Height(); ++y)
            for (int x = 0; x < screen->Width(); ++x) {
                const std::uint8_t* p = screen->ScanLine(y) + 4 * x;
                pixels.push_back(p[3] == gif::UndrawnMark ? 0xFF000000u
                                                          : (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0]);
            }
        screens.push_back(std::move(pixels));
    }
    return screens;
}

TEST_F(EditModel, UnoptimizingMakesEveryFrameTheWholePictureItShows)
{
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> File;
    };
    // A partial first frame leaves pixels no frame covers; a patch with a transparent pixel
    // over it; a patch cleared to the background; a patch in colours of its own.
    GifBuilder partial;
    // Loop(0) stores 0, which GetPlayCount must still read as 0 after the frames are made whole.
    partial.Screen(4, 2).GlobalTable(Greys(4)).Loop(0);
    // The first frame covers only the left half, so the right half stays undrawn until later
    // frames draw there.
    partial.Control(10, 1).Image(0, 0, 2, 2, {1, 1, 1, 1});
    // Transparent at index 0, so the pixel at (1, 0) lets the first frame show through.
    partial.Control(20, 1, 0).Image(1, 0, 2, 1, {0, 3});
    // Disposal 2 clears this patch to the background after it is shown.
    partial.Control(30, 2).Image(2, 1, 2, 1, {2, 2});
    // This frame has its own red and blue table; index 1 draws blue.
    partial.Control(40, 1).Image(0, 0, 1, 1, {1}, testsupport::ImageOptions().LocalTable({{250, 0, 0}, {0, 0, 250}}));
    const Case cases[] = {{"partial", partial.Trailer().Bytes()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = dir.File(std::string(c.Name) + ".gif");
        apptest::WriteBytes(file, c.File);
        // Reopening replaces the fixture's four-frame file and its history.
        ASSERT_TRUE(model.Open(file));
        const std::vector<std::uint8_t> before = Saved(model.Document());
        const auto shown = Screens(model.Document());
        // The file must really depend on earlier frames, or making the frames whole would prove
        // nothing.
        ASSERT_TRUE(app::DrawsOverEarlierFrames(model.Document()));

        ASSERT_TRUE(model.MakeFramesWhole());
        for (int i = 0; i < model.FrameCount(); ++i) {
            EXPECT_EQ(model.Document().Frame(i)->Width(), 4) << i;
            EXPECT_EQ(model.Document().Frame(i)->Height(), 2) << i;
            EXPECT_EQ(Delay(model, i), 10 * (i + 1)) << "delays stay";
        }
        // Whole frames must compose to exactly the screens the partial ones did, undrawn pixels
        // included.
        EXPECT_EQ(Screens(model.Document()), shown) << "every frame shows what it showed";
        EXPECT_EQ(app::GetPlayCount(model.Document()), 0);
        // Now a frame goes without changing the others.
        model.SetSelection({});
        // With every frame whole, removing frame 1 leaves the later frames showing what they
        // showed before.
        ASSERT_TRUE(model.RemoveFrames({1}));
        const auto after = Screens(model.Document());
        EXPECT_EQ(after[1], shown[2]);
        EXPECT_EQ(after[2], shown[3]);

        model.Undo();
        // Two undos, for the removal and for making the frames whole, bring back the opened bytes
        // and leave no step to undo.
        model.Undo();
        EXPECT_EQ(Saved(model.Document()), before);
        EXPECT_EQ(model.UndoEdit(), std::nullopt);
    }
}

} // namespace

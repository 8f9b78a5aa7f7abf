// Cropping, turning, mirroring and scaling the picture: the animation plays afterwards as the
// same operation on what it showed before, frame for frame and pixel for pixel, whatever the
// frames' rectangles, transparency and disposal.
#include "AppTestSupport.h"
#include "ComposedFrames.h"
#include "app/EditModel.h"
#include "app/GifRoutines.h"
#include "app/ImageGeometry.h"
#include "support/GifBuilder.h"

#include <filesystem>
#include <functional>

namespace {

using apptest::Composed;
using apptest::TPicture;
using platform::TRect;
using testsupport::GifBuilder;
using testsupport::Greys;

// The picture of width x height whose pixel (x, y) is source's pixel from(x, y).
TPicture Mapped(const TPicture& source, int width, int height, const std::function<std::pair<int, int>(int, int)>& from)
{
    // Pixels are pushed with y in the outer loop and x in the inner one, so the result is
    // row-major like the composed frames it is compared with. For "crop middle", from(0, 0) gives
    // (1, 1), so the new first pixel is the old pixel at (1, 1). Each from must land inside
    // source.
    TPicture result{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto [sx, sy] = from(x, y);
            result.Pixels.push_back(source.At(sx, sy));
        }
    return result;
}

// The tests compare these bytes directly, or read them back through apptest::Document, so what
// gets checked is what the document would write rather than only its state in memory.
std::vector<std::uint8_t> Saved(gif::TGIFImage& document)
{
    platform::TMemoryStream stream;
    document.SaveToStream(stream);
    return stream.Bytes();
}

// Members are set up in declaration order, so document is read before before is composed from it;
// swapping the two lines would compose an empty pointer.
class ImageGeometry : public apptest::AppTest {
protected:
    std::unique_ptr<gif::TGIFImage> document = apptest::Document(apptest::OptimizedAnimation());
    std::vector<TPicture> before = Composed(*document);
};

TEST_F(ImageGeometry, EachOperationPlaysAsTheSameOperationOnTheComposedFrames)
{
    // The rest of the test relies on the six frames, whose delays are 10, 20, …, 60 hundredths.
    ASSERT_EQ(before.size(), 6u);
    const int w = document->Width();
    const int h = document->Height();
    struct TCase {
        const char* Name;
        std::function<void(gif::TGIFImage&)> Apply;
        int Width, Height;
        std::function<std::pair<int, int>(int, int)> From;
    };
    // Each case gives the operation, the picture size it should leave, and the map from a new
    // pixel back to the old one. For "rotate 90", width and height swap and new (x, y) takes old
    // (y, h - 1 - x), so new (0, 0) shows the old bottom-left pixel (0, h - 1).
    const TCase cases[] = {
        {"crop middle", [](auto& d) { app::CropDocument(d, {1, 1, 4, 4}); }, 3, 3,
         [](int x, int y) { return std::pair{x + 1, y + 1}; }},
        {"crop corner leaving frames outside", [](auto& d) { app::CropDocument(d, {5, 4, 6, 5}); }, 1, 1,
         [](int x, int y) { return std::pair{x + 5, y + 4}; }},
        {"crop column", [](auto& d) { app::CropDocument(d, {4, 0, 5, 5}); }, 1, 5,
         [](int x, int y) { return std::pair{x + 4, y}; }},
        {"rotate 90", [](auto& d) { app::RotateDocument(d, 90); }, h, w,
         [h](int x, int y) { return std::pair{y, h - 1 - x}; }},
        {"rotate 180", [](auto& d) { app::RotateDocument(d, 180); }, w, h,
         [w, h](int x, int y) { return std::pair{w - 1 - x, h - 1 - y}; }},
        {"rotate 270", [](auto& d) { app::RotateDocument(d, 270); }, h, w,
         [w](int x, int y) { return std::pair{w - 1 - y, x}; }},
        {"flip horizontal", [](auto& d) { app::FlipDocument(d, app::TFlipDirection::Horizontal); }, w, h,
         [w](int x, int y) { return std::pair{w - 1 - x, y}; }},
        {"flip vertical", [](auto& d) { app::FlipDocument(d, app::TFlipDirection::Vertical); }, w, h,
         [h](int x, int y) { return std::pair{x, h - 1 - y}; }},
        {"nearest larger", [](auto& d) { app::ResizeNearest(d, 13, 7); }, 13, 7,
         [w, h](int x, int y) { return std::pair{app::NearestSource(x, w, 13), app::NearestSource(y, h, 7)}; }},
        {"nearest smaller", [](auto& d) { app::ResizeNearest(d, 4, 2); }, 4, 2,
         [w, h](int x, int y) { return std::pair{app::NearestSource(x, w, 4), app::NearestSource(y, h, 2)}; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case edits a fresh document, so one edit never feeds the next and the fixture's
        // document stays as it was read.
        auto edited = apptest::Document(apptest::OptimizedAnimation());
        c.Apply(*edited);
        ASSERT_EQ(edited->Width(), c.Width);
        ASSERT_EQ(edited->Height(), c.Height);
        // What is written plays the same too.
        auto written = apptest::Document(Saved(*edited));
        // Composing the reread file checks the written result, so anything the writer drops or
        // reorders shows up here.
        const std::vector<TPicture> after = Composed(*written);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(after[i], Mapped(before[i], c.Width, c.Height, c.From));
            // Frame i kept its delay of 10 × (i + 1) hundredths through the edit and the write.
            EXPECT_EQ(app::FindControlRecord(*written->Frame(static_cast<int>(i)))->DelayCentis(), 10 * (i + 1));
        }
        EXPECT_EQ(app::GetPlayCount(*written), 0);
    }
}

// Animations from other encoders, each with its own optimizations and disposals.
TEST_F(ImageGeometry, PublicAnimationsPlayAsTheSameOperationOnWhatTheyShowed)
{
    // LOOPCRAFT_CORPUS_DIR comes from the build; without that folder the test is skipped rather
    // than failed.
    const std::filesystem::path corpus = LOOPCRAFT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "the public GIF corpus is not beside the project";
    for (const char* name : {"giflib/pic/fire.gif", "giflib/doc/whatsinagif/sample_2_animation.gif",
                             "gifsicle-testie/002-cropresize__file__x.gif", "gifsicle-testie/004-careful__file__x.gif",
                             "gifsicle-testie/006-unoptdisposal__file__x.gif", "image-gif/tests/samples/anim-gr.gif"}) {
        SCOPED_TRACE(name);
        // The original is loaded once and composed once; each operation below works on a copy made
        // with Assign, so every case starts from the same file.
        auto original = std::make_unique<gif::TGIFImage>();
        original->LoadFromFile((corpus / name).string());
        const std::vector<TPicture> shown = Composed(*original);
        const int w = original->Width();
        const int h = original->Height();
        // For "crop the middle" with w = 10, the rectangle runs from 2 to 7, the new width is 5,
        // and new x maps to old x + 2; odd sizes round down on both sides.
        const struct {
            const char* Operation;
            std::function<void(gif::TGIFImage&)> Apply;
            int Width, Height;
            std::function<std::pair<int, int>(int, int)> From;
        } cases[] = {
            {"rotate 90", [](auto& d) { app::RotateDocument(d, 90); }, h, w,
             [h](int x, int y) { return std::pair{y, h - 1 - x}; }},
            {"flip horizontal", [](auto& d) { app::FlipDocument(d, app::TFlipDirection::Horizontal); }, w, h,
             [w](int x, int y) { return std::pair{w - 1 - x, y}; }},
            {"crop the middle", [w, h](auto& d) { app::CropDocument(d, {w / 4, h / 4, w / 4 + w / 2, h / 4 + h / 2}); },
             w / 2, h / 2, [w, h](int x, int y) { return std::pair{x + w / 4, y + h / 4}; }},
            {"nearest", [](auto& d) { app::ResizeNearest(d, 37, 23); }, 37, 23,
             [w, h](int x, int y) { return std::pair{app::NearestSource(x, w, 37), app::NearestSource(y, h, 23)}; }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Operation);
            gif::TGIFImage edited;
            edited.Assign(original.get());
            c.Apply(edited);
            const std::vector<TPicture> after = Composed(*apptest::Document(Saved(edited)));
            ASSERT_EQ(after.size(), shown.size());
            // ASSERT stops at the first frame that differs, so one failure does not flood the
            // output with every later frame.
            for (std::size_t i = 0; i < shown.size(); ++i)
                ASSERT_EQ(after[i], Mapped(shown[i], c.Width, c.Height, c.From)) << "frame " << i;
        }
    }
}

TEST_F(ImageGeometry, AFrameCutAwayKeepsItsTimeAsOneInvisiblePixel)
{
    // Cropping to the top-left pixel leaves frames 1 and 4 with nothing inside. Each is kept as a
    // 1 × 1 frame at the origin whose one pixel is its transparent index and whose disposal is
    // keep, so its delay still counts and the picture does not change.
    app::CropDocument(*document, {0, 0, 1, 1});
    // The frame at (1, 1), which cleared to the background, and the one in the far corner.
    for (const int index : {1, 4}) {
        const gif::TGIFSubImage& frame = *document->Frame(index);
        EXPECT_EQ(frame.FrameRect(), (TRect{0, 0, 1, 1}));
        const auto* record = frame.ControlExt();
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->HasTransparency());
        EXPECT_EQ(frame.Pixels()[0], record->TransparentIndex());
        EXPECT_EQ(record->DisposalMode(), gif::dispKeep);
    }
    // Rereading still gives six frames, so the writer keeps these invisible frames as well.
    EXPECT_EQ(apptest::Document(Saved(*document))->Frames()->ItemCount(), 6);
}

TEST_F(ImageGeometry, FramesReachingPastTheScreenAreCutToItBeforeTurning)
{
    // The second frame stands half outside the 4 x 3 screen; a viewer shows only its inside.
    auto wide = apptest::Document(GifBuilder()
                                      .Screen(4, 3)
                                      .GlobalTable(Greys(4))
                                      .Control(10, 1)
                                      .Image(0, 0, 4, 3, std::vector<std::uint8_t>(12, 1))
                                      .Control(10, 1)
                                      .Image(2, 1, 4, 1, {2, 3, 2, 3})
                                      .Trailer()
                                      .Bytes());
    // Width reports the 4-pixel screen, not the second frame's reach to x = 6.
    ASSERT_EQ(wide->Width(), 4);
    const std::vector<TPicture> shown = Composed(*wide);
    app::RotateDocument(*wide, 90);
    const std::vector<TPicture> turned = Composed(*apptest::Document(Saved(*wide)));
    ASSERT_EQ(turned.size(), 2u);
    // After turning, the picture is 3 × 4 and new (x, y) takes old (y, 2 - x), where 2 is the old
    // height minus one. Only frame 1 is checked, since it is the one that was cut.
    EXPECT_EQ(turned[1], Mapped(shown[1], 3, 4, [](int x, int y) { return std::pair{y, 2 - x}; }));
}

TEST_F(ImageGeometry, EachEditIsOneStepThatUndoesToTheBytesBefore)
{
    // The model opens files rather than documents, so the animation is first written into the
    // test's folder.
    const std::string file = dir.File("optimized.gif");
    apptest::WriteBytes(file, apptest::OptimizedAnimation());
    app::TEditModel model;
    ASSERT_TRUE(model.Open(file));
    const std::vector<std::uint8_t> original = Saved(model.Document());
    const std::vector<std::pair<app::TEditId, std::function<bool(app::TEditModel&)>>> edits = {
        {app::TEditId::Crop, [](auto& m) { return m.Crop({1, 0, 4, 5}); }},
        {app::TEditId::Rotate, [](auto& m) { return m.Rotate(270); }},
        {app::TEditId::Flip, [](auto& m) { return m.Flip(app::TFlipDirection::Vertical); }},
    };
    // Each edit must succeed, mark the model modified, name itself as the step to undo, and change
    // the bytes. Undo must restore the exact bytes, and Redo must reproduce the edited ones. The
    // closing Undo returns to the original, so the next edit starts from the same state.
    for (const auto& [id, edit] : edits) {
        SCOPED_TRACE(app::EditName(id));
        ASSERT_TRUE(edit(model));
        EXPECT_TRUE(model.Modified());
        EXPECT_EQ(model.UndoEdit(), id);
        const std::vector<std::uint8_t> edited = Saved(model.Document());
        EXPECT_NE(edited, original);
        model.Undo();
        EXPECT_EQ(Saved(model.Document()), original);
        model.Redo();
        EXPECT_EQ(Saved(model.Document()), edited);
        model.Undo();
    }
    // Values that cannot apply change nothing and leave no step.
    const TRect refused[] = {{0, 0, 7, 5}, {-1, 0, 3, 3}, {2, 2, 2, 4}, {6, 0, 7, 1}, {0, 0, 6, 5}};
    // Among these, {-1, 0, 3, 3} starts left of the picture and {2, 2, 2, 4} has no width; each
    // must return false.
    for (const TRect& rect : refused)
        EXPECT_FALSE(model.Crop(rect));
    // Only quarter turns apply, so 45 is refused.
    EXPECT_FALSE(model.Rotate(45));
    EXPECT_EQ(Saved(model.Document()), original);
    // After the refusals and the last Undo, no undo step is left.
    EXPECT_EQ(model.UndoEdit(), std::nullopt);
}

} // namespace

// A picture laid over some frames (a caption): those frames show it blended over what they
// showed, every other frame shows exactly what it showed before, whatever the disposals.
#include "AppTestSupport.h"
#include "ComposedFrames.h"
#include "app/EditModel.h"
#include "app/FrameOverlay.h"

#include <filesystem>

namespace {

using apptest::Composed;
using apptest::TPicture;

// Lays one ARGB overlay pixel over one composed pixel. Alpha 0 keeps the pixel below; over a pixel
// of 0 the overlay is all or nothing, shown opaque from alpha 128 and left 0 below that. Otherwise
// each channel is a rounded weighted mean and the result is opaque: the half-covering red
// 0x80FF2010 over opaque black gives red (255 * 128 + 127) / 255 = 128.
std::uint32_t Blend(std::uint32_t over, std::uint32_t under)
{
    const std::uint32_t alpha = over >> 24;
    if (alpha == 0 || under == 0)
        return alpha == 0 ? under : (alpha >= 128 ? 0xFF000000u | over : 0);
    std::uint32_t blended = 0xFF000000u;
    for (const int shift : {16, 8, 0})
        blended |= ((((over >> shift) & 0xFF) * alpha + ((under >> shift) & 0xFF) * (255 - alpha) + 127) / 255) << shift;
    return blended;
}

// Red over 4 x 3 pixels of the 6 x 5 screen from (left, top), solid inside and half covering at
// its sides.
app::TOverlay RedPatch(int left = 1, int top = 1)
{
    // Starts fully transparent, so pixels outside the patch leave every frame as it was.
    app::TOverlay overlay{6, 5, std::vector<std::uint32_t>(30, 0)};
    // Both loops stop at the 6 x 5 screen. With left 3 only columns 3 to 5 are set, so the right
    // half-covering column is cut off.
    for (int y = top; y < std::min(top + 3, 5); ++y)
        for (int x = left; x < std::min(left + 4, 6); ++x)
            overlay.Pixels[static_cast<std::size_t>(y * 6 + x)] =
                (x == left || x == left + 3 ? 0x80u : 0xFFu) << 24 | 0xFF2010;
    return overlay;
}

// Any frame outside the named run must stay identical after saving and reloading, even in an
// animation whose frames rely on their disposals.
TEST(FrameOverlay, OnlyTheFramesNamedShowTheOverlay)
{
    const std::vector<TPicture> before = Composed(*apptest::Document(apptest::OptimizedAnimation()));
    // Places 0 to 11 put the patch at left 0 to 3 and top 0 to 2. Place 7 is left 3, top 1, which
    // clips the patch at the right edge.
    for (int place = 0; place < 12; ++place) {
        // The runs cover single frames, inner runs, the last frame used here and every frame at
        // once.
        for (const auto& [first, last] : {std::pair{0, 0}, std::pair{1, 2}, std::pair{2, 4}, std::pair{3, 3},
                                          std::pair{5, 5}, std::pair{0, 5}}) {
            const app::TOverlay overlay = RedPatch(place % 4, place / 4);
            SCOPED_TRACE("frames " + std::to_string(first) + "-" + std::to_string(last) + " at " + std::to_string(place));
            // A fresh document for each case, since OverlayFrames changes the one it is given.
            auto document = apptest::Document(apptest::OptimizedAnimation());
            EXPECT_EQ(app::OverlayFrames(*document, first, last, overlay), 0);
            platform::TMemoryStream stream;
            document->SaveToStream(stream);
            // The check reads back the saved bytes, so it tests what the written file shows rather
            // than the state in memory.
            const std::vector<TPicture> after = Composed(*apptest::Document(stream.Bytes()));
            ASSERT_EQ(after.size(), before.size());
            for (int i = 0; i < static_cast<int>(before.size()); ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                TPicture expected = before[static_cast<std::size_t>(i)];
                // Both ends of the run are included.
                if (i >= first && i <= last)
                    for (std::size_t p = 0; p < expected.Pixels.size(); ++p)
                        expected.Pixels[p] = Blend(overlay.Pixels[p], expected.Pixels[p]);
                EXPECT_EQ(after[static_cast<std::size_t>(i)], expected);
            }
        }
    }
}

// Animations from other encoders: outside the run of frames, and outside the overlay within it,
// every pixel shows as before.
TEST(FrameOverlay, PublicAnimationsChangeOnlyUnderTheOverlayOfTheFramesNamed)
{
    // A skipped test does not count as a failure, so a missing corpus only shows up as skipped
    // cases.
    const std::filesystem::path corpus = LOOPCRAFT_CORPUS_DIR;
    if (!std::filesystem::exists(corpus))
        GTEST_SKIP() << "the public GIF corpus is not beside the project";
    for (const char* name : {"giflib/pic/fire.gif", "gifsicle-testie/002-cropresize__file__x.gif",
                             "gifsicle-testie/004-careful__file__x.gif", "gifsicle-testie/006-unoptdisposal__file__x.gif",
                             "image-gif/tests/samples/anim-gr.gif"}) {
        SCOPED_TRACE(name);
        gif::TGIFImage document;
        document.LoadFromFile((corpus / name).string());
        const std::vector<TPicture> before = Composed(document);
        const int w = document.Width();
        const int h = document.Height();
        app::TOverlay overlay{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0)};
        // Covers the middle third of the rows and the middle half of the columns. Every third
        // column is only partly opaque (alpha 0x90).
        for (int y = h / 3; y < h * 2 / 3; ++y)
            for (int x = w / 4; x < w * 3 / 4; ++x)
                overlay.Pixels[static_cast<std::size_t>(y) * w + x] = (x % 3 == 0 ? 0x90u : 0xFFu) << 24 | 0x20E040;
        const int first = 1;
        // Covers frame 1 through half the frame count, leaving frame 0 and the later frames
        // untouched.
        const int last = static_cast<int>(before.size()) / 2;
        EXPECT_EQ(app::OverlayFrames(document, first, last, overlay), 0);
        platform::TMemoryStream stream;
        document.SaveToStream(stream);
        const std::vector<TPicture> after = Composed(*apptest::Document(stream.Bytes()));
        ASSERT_EQ(after.size(), before.size());
        for (int i = 0; i < static_cast<int>(before.size()); ++i) {
            const bool covered = i >= first && i <= last;
            for (std::size_t p = 0; p < overlay.Pixels.size(); ++p) {
                // Pixels under the overlay in covered frames are not compared. Only the pixels
                // that must not change are checked.
                if (!covered || overlay.Pixels[p] == 0) {
                    ASSERT_EQ(after[static_cast<std::size_t>(i)].Pixels[p], before[static_cast<std::size_t>(i)].Pixels[p])
                        << "frame " << i << ", pixel " << p;
                }
            }
        }
    }
}

TEST(FrameOverlay, AFullTableTakesTheNearestColourAndOtherFramesStayExact)
{
    // 256 greys: no room for red, which becomes the nearest grey.
    std::vector<std::uint8_t> pixels(16 * 8);
    // Frame 0 uses the even indices 0 to 254 over its 128 pixels.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 2);
    auto document = apptest::Document(testsupport::GifBuilder()
                                          .Screen(16, 8)
                                          .GlobalTable(testsupport::Greys(256))
                                          .Control(10, 1)
                                          .Image(0, 0, 16, 8, pixels)
                                          .Control(10, 1)
                                          .Image(4, 4, 2, 2, {255, 255, 255, 255})
                                          .Control(10, 1)
                                          .Image(0, 0, 1, 1, {7})
                                          .Trailer()
                                          .Bytes());
    const std::vector<TPicture> before = Composed(*document);
    app::TOverlay overlay{16, 8, std::vector<std::uint32_t>(128, 0)};
    // Row 5 from x 2 to 9 is covered, which reaches beyond frame 1's 2 x 2 rectangle at (4, 4).
    for (int x = 2; x < 10; ++x)
        overlay.Pixels[static_cast<std::size_t>(5 * 16 + x)] = 0xFFFF0000u;
    EXPECT_EQ(app::OverlayFrames(*document, 1, 1, overlay), 0);
    // Composes the edited document directly, without saving and reloading.
    const std::vector<TPicture> after = Composed(*document);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    for (int x = 2; x < 10; ++x) {
        const std::uint32_t shown = after[1].At(x, 5);
        // In a grey the red and blue channels are equal, so red cannot have been added to the
        // table.
        EXPECT_EQ(shown & 0xFF, (shown >> 16) & 0xFF) << "a grey, " << x; // red's nearest grey
        EXPECT_NE(shown, before[1].At(x, 5));
    }
}

TEST(FrameOverlay, IsOneStepOfTheModel)
{
    apptest::TempDir dir;
    const std::string file = dir.File("optimized.gif");
    apptest::WriteBytes(file, apptest::OptimizedAnimation());
    app::TEditModel model;
    ASSERT_TRUE(model.Open(file));
    platform::TMemoryStream original;
    model.Document().SaveToStream(original);
    // Frames 1 to 3 take the patch as one caption, and that caption is the edit Undo reverses
    // next.
    ASSERT_TRUE(model.AddCaption(1, 3, RedPatch()));
    EXPECT_EQ(model.UndoEdit(), app::TEditId::Caption);
    model.Undo();
    platform::TMemoryStream undone;
    model.Document().SaveToStream(undone);
    // Undo must restore the saved bytes exactly, not just a similar picture.
    EXPECT_EQ(undone.Bytes(), original.Bytes());
    EXPECT_FALSE(model.AddCaption(2, 6, RedPatch()));
    // A run whose first frame comes after its last is refused.
    EXPECT_FALSE(model.AddCaption(3, 2, RedPatch()));
    // An overlay whose every pixel has alpha 0 is refused.
    EXPECT_FALSE(model.AddCaption(0, 0, app::TOverlay{6, 5, std::vector<std::uint32_t>(30, 0x00FFFFFF)}));
    // A 5 x 5 overlay, whose size differs from the 6 x 5 one accepted above, is refused.
    EXPECT_FALSE(model.AddCaption(0, 0, app::TOverlay{5, 5, std::vector<std::uint32_t>(25, 0xFFFFFFFF)}));
    // After the undo, the refused captions must not have left a new edit that could be undone.
    EXPECT_FALSE(model.CanRedo() && model.UndoEdit().has_value());
}

} // namespace

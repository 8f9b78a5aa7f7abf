// The preview's zoom as the user sees it: the picture's size and pixel blocks at each zoom, the
// Ctrl + wheel steps, the checkerboard behind transparent pixels (still and while playing), and
// the zoom kept between runs.
#include "UiTestSupport.h"

#include "support/GifBuilder.h"
#include "app/Settings.h"
#include "platform/Bitmap.h"
#include "platform/SettingsStore.h"
#include "ui/FileDialogs.h"
#include "ui/GifMainForm.h"
#include "ui/GifPreviewForm.h"
#include "ui/ImageControl.h"
#include "ui/MainCommands.h"

#include <QAction>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace ui;
using testsupport::GifBuilder;
using testsupport::Rgb;

// A distinct colour for every pixel of a small picture.
QRgb Distinct(int x, int y) { return qRgb(40 * x + 10, 50 * y + 20, 200 - 30 * x); }

std::unique_ptr<platform::TBitmap> Picture(int width, int height, const std::function<QRgb(int, int)>& colour)
{
    auto bitmap = std::make_unique<platform::TBitmap>(width, height, platform::TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb c = colour(x, y);
            bitmap->SetPixelColor(x, y, platform::RGBColor(qRed(c), qGreen(c), qBlue(c)));
        }
    return bitmap;
}

bool IsChecker(QRgb pixel) { return pixel == CheckerLight || pixel == CheckerDark; }

// A shown control with its viewport at the given size.
struct ShownControl {
    TImageControl control;
    ShownControl(int width, int height, std::unique_ptr<platform::TGraphic> picture)
    {
        control.resize(width, height);
        control.SetGraphic(std::move(picture));
        control.show();
        Settle();
    }
    void Settle()
    {
        // Scroll bars come and go through queued layout requests.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QImage Grab() { return control.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void Wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::ControlModifier, std::optional<QPointF> pointer = {})
    {
        const QPointF at = pointer.value_or(QRectF(control.viewport()->rect()).center());
        QWheelEvent event(at, control.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(control.viewport(), &event);
        Settle();
    }
};

// Every picture pixel shows as a factor x factor block of its own colour at rect.
void ExpectBlocks(const QImage& shown, const QRect& rect, int width, int height, int factor,
                  const std::function<QRgb(int, int)>& colour)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int dy = 0; dy < factor; ++dy)
                for (int dx = 0; dx < factor; ++dx) {
                    const QPoint at = rect.topLeft() + QPoint(x * factor + dx, y * factor + dy);
                    if (!shown.rect().contains(at))
                        continue;
                    ASSERT_EQ(shown.pixel(at), colour(x, y)) << "picture pixel " << x << "," << y << " at " << at.x()
                                                             << "," << at.y();
                }
}

TEST(PreviewZoom, EachZoomShowsThePictureAtItsSizeInEvenBlocks)
{
    struct Case {
        const char* name;
        int zoom;
        QSize shown;
        int factor;
    };
    const Case cases[] = {
        {"fit enlarges a picture that fits in whole steps, up to 400 %", ZoomFit, {24, 16}, 4},
        {"100 %", 100, {6, 4}, 1},
        {"200 %", 200, {12, 8}, 2},
        {"400 %", 400, {24, 16}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownControl view(60, 40, Picture(6, 4, Distinct));
        view.control.SetZoom(c.zoom);
        view.Settle();
        EXPECT_EQ(view.control.Zoom(), c.zoom);
        const QRect rect = view.control.PictureRect();
        // Centred in the page, as the picture always sat at its own size.
        EXPECT_EQ(rect, QRect(QPoint((60 - c.shown.width()) / 2, (40 - c.shown.height()) / 2), c.shown));
        const QImage shown = view.Grab();
        ExpectBlocks(shown, rect, 6, 4, c.factor, Distinct);
        // Nothing of the picture beside it.
        EXPECT_NE(shown.pixel(rect.left() - 1, rect.top()), Distinct(0, 0));
        EXPECT_NE(shown.pixel(rect.right() + 1, rect.bottom()), Distinct(5, 3));
    }
}

TEST(PreviewZoom, FitShrinksALargePictureWithoutBlendingAndZoomScrolls)
{
    // One-pixel stripes: any smoothing would show a blend of the two colours.
    const auto stripes = [](int x, int) { return x % 2 == 0 ? qRgb(255, 0, 0) : qRgb(0, 0, 255); };
    ShownControl view(20, 20, Picture(40, 20, stripes));
    EXPECT_EQ(view.control.PictureRect(), QRect(0, 5, 20, 10));
    EXPECT_FALSE(view.control.horizontalScrollBar()->isVisible());
    const QImage fitted = view.Grab();
    for (int y = 5; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_TRUE(fitted.pixel(x, y) == stripes(0, 0) || fitted.pixel(x, y) == stripes(1, 0)) << x << "," << y;

    // At 200 % the picture is larger than the page: it scrolls, and Fit takes the bars away.
    view.control.SetZoom(200);
    view.Settle();
    QScrollBar* bar = view.control.horizontalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    bar->setValue(bar->maximum());
    view.Settle();
    const QRect scrolled = view.control.PictureRect();
    EXPECT_EQ(scrolled.size(), QSize(80, 40));
    EXPECT_EQ(scrolled.right(), view.control.viewport()->width() - 1);
    ExpectBlocks(view.Grab(), scrolled, 40, 20, 2, stripes);
    view.control.SetZoom(ZoomFit);
    view.Settle();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view.control.PictureRect(), QRect(0, 5, 20, 10));
}

TEST(PreviewZoom, CtrlWheelStepsThroughTheZoomLevels)
{
    struct Case {
        const char* name;
        QSize picture;
        int start;
        std::vector<int> angles;
        std::vector<int> zooms; // after each wheel turn
    };
    const Case cases[] = {
        {"in from fit goes past what fit shows", {20, 15}, ZoomFit, {120, 120, 120}, {400, 400, 400}},
        {"fit already shows a tiny picture at the largest step", {6, 4}, ZoomFit, {120}, {ZoomFit}},
        {"out down to fit and no further", {6, 4}, 400, {-120, -120, -120, -120}, {200, 100, ZoomFit, ZoomFit}},
        {"in from a shrunk picture goes to 100 %", {120, 80}, ZoomFit, {120}, {100}},
        {"two half notches make one step", {6, 4}, 100, {60, 60}, {100, 200}},
        {"several notches at once", {6, 4}, 100, {240}, {400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownControl view(60, 40, Picture(c.picture.width(), c.picture.height(), Distinct));
        view.control.SetZoom(c.start);
        QSignalSpy stepped(&view.control, &TImageControl::ZoomStepped);
        std::vector<int> zooms;
        int changes = 0;
        int last = c.start;
        for (const int angle : c.angles) {
            view.Wheel(angle);
            zooms.push_back(view.control.Zoom());
            changes += view.control.Zoom() != last ? 1 : 0;
            last = view.control.Zoom();
        }
        EXPECT_EQ(zooms, c.zooms);
        ASSERT_EQ(stepped.size(), changes);
        if (changes > 0) {
            EXPECT_EQ(stepped.back().at(0).toInt(), last);
        }
    }

    // Without Ctrl the wheel scrolls and leaves the zoom alone.
    ShownControl view(20, 20, Picture(40, 40, Distinct));
    view.control.SetZoom(200);
    view.Settle();
    view.Wheel(-120, Qt::NoModifier);
    EXPECT_EQ(view.control.Zoom(), 200);
    EXPECT_GT(view.control.verticalScrollBar()->value(), 0);

    // Zooming with the wheel keeps the picture's point under the pointer where it was.
    ShownControl shrunk(100, 100, Picture(400, 400, Distinct));
    const QPointF pointer(70, 30);
    const QRect before = shrunk.control.PictureRect();
    ASSERT_EQ(before.size(), QSize(100, 100));
    const QPointF spot = (pointer - before.topLeft()) * 4.0; // in picture pixels
    shrunk.Wheel(120, Qt::ControlModifier, pointer);
    ASSERT_EQ(shrunk.control.Zoom(), 100);
    const QPointF under = pointer - shrunk.control.PictureRect().topLeft();
    EXPECT_NEAR(under.x(), spot.x(), 2.0);
    EXPECT_NEAR(under.y(), spot.y(), 2.0);
}

TEST(PreviewZoom, TransparentPixelsShowTheCheckerboardAtEveryZoom)
{
    // The left half opaque, the right half in the bitmap's transparent colour.
    const QRgb opaque = qRgb(10, 120, 30);
    const QRgb keyed = qRgb(255, 0, 255);
    for (const int zoom : {100, 400}) {
        SCOPED_TRACE(zoom);
        auto bitmap = Picture(8, 4, [&](int x, int) { return x < 4 ? opaque : keyed; });
        bitmap->TransparentMode = platform::TTransparentMode::tmFixed;
        bitmap->TransparentColorValue = platform::RGBColor(255, 0, 255);
        bitmap->SetTransparent(true);
        ShownControl view(80, 40, std::move(bitmap));
        view.control.SetZoom(zoom);
        view.Settle();
        const QRect rect = view.control.PictureRect();
        const QImage shown = view.Grab();
        const int f = zoom / 100;
        bool light = false;
        bool dark = false;
        for (int y = 0; y < 4 * f; ++y)
            for (int x = 0; x < 8 * f; ++x) {
                const QRgb pixel = shown.pixel(rect.topLeft() + QPoint(x, y));
                if (x < 4 * f) {
                    ASSERT_EQ(pixel, opaque) << x << "," << y;
                } else {
                    ASSERT_TRUE(IsChecker(pixel)) << x << "," << y;
                    light = light || pixel == CheckerLight;
                    dark = dark || pixel == CheckerDark;
                }
            }
        if (zoom == 400) {
            EXPECT_TRUE(light && dark);
        }
        // What the control holds is still the picture with its background behind it.
        EXPECT_NE(view.control.Snapshot().pixel(7, 0), keyed);
    }
}

class MainPreview : public ::testing::Test {
protected:
    QTemporaryDir folder;
    platform::TMemorySettingsStore store;
    platform::TScopedSettingsStore storeScope{store};

    struct OneFile : TFileDialogs {
        QString File;
        QStringList GetOpenFileNames(QWidget*, const TFileDialogRequest&) override { return {File}; }
        QString GetSaveFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
    } dialogs;
    TScopedFileDialogs dialogsScope{dialogs};

    void Open(TfrmGifMain& window, const testsupport::ByteVector& bytes)
    {
        dialogs.File = folder.filePath("shown.gif");
        testsupport::WriteFile(dialogs.File.toStdString(), bytes);
        window.Action(cmdOpen)->trigger();
    }
    static void Close(TfrmGifMain& window)
    {
        window.Model().SetModified(false);
        window.close();
    }
    std::optional<std::string> StoredZoom() const
    {
        return store.Value(app::SettingsKeyPath, "PreviewZoom");
    }
};

const Rgb Red{255, 0, 0};
const Rgb Green{0, 200, 0};
const Rgb Magenta{255, 0, 255};
const Rgb Black{0, 0, 0};

// Whether the picture's columns [left, right), all rows, show colour in every pixel of the
// control's grab (the checkerboard when colour is none); false at Fit.
bool RegionShows(TImageControl& control, int left, int right, int height, std::optional<QRgb> colour)
{
    const QImage shown = control.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect rect = control.PictureRect();
    if (rect.isEmpty() || control.Zoom() == ZoomFit)
        return false;
    const int f = control.Zoom() / 100;
    for (int y = 0; y < height * f; ++y)
        for (int x = left * f; x < right * f; ++x) {
            const QRgb pixel = shown.pixel(rect.topLeft() + QPoint(x, y));
            if (colour ? pixel != *colour : !IsChecker(pixel))
                return false;
        }
    return true;
}

TEST_F(MainPreview, TheSelectedFrameAndThePlayingAnimationShowTransparencyAsTheCheckerboard)
{
    // Frame 1 red all over, disposed to the background; frame 2 green on its left half, its
    // right half transparent and held long. Playing frame 2, the right half shows nothing
    // drawn: the checkerboard, not the red of frame 1 nor a background colour.
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable({Black, Red, Green, Magenta}).Loop(0);
    gif.Control(5, 2).Image(0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1});
    gif.Control(300, 1, 3).Image(0, 0, 4, 2, {2, 2, 3, 3, 2, 2, 3, 3});
    TfrmGifMain window;
    Open(window, gif.Trailer().Bytes());
    window.show();
    window.Action(cmdZoom400)->trigger();
    ASSERT_EQ(window.EntryCount(), 2);

    // The still picture of frame 2: green, then the checkerboard where it is transparent.
    window.SelectOnly(1);
    QApplication::processEvents();
    EXPECT_TRUE(RegionShows(*window.imgPreview, 0, 2, 2, qRgb(0, 200, 0)));
    EXPECT_TRUE(RegionShows(*window.imgPreview, 2, 4, 2, std::nullopt));
    // Frame 1 has no transparency: all red.
    window.SelectOnly(0);
    QApplication::processEvents();
    EXPECT_TRUE(RegionShows(*window.imgPreview, 0, 4, 2, qRgb(255, 0, 0)));

    window.Action(cmdPlay)->trigger();
    ASSERT_TRUE(window.FPlaying);
    EXPECT_EQ(window.ImageGIF->Zoom(), 400);
    EXPECT_TRUE(uitest::WaitFor([&] {
        return window.PreviewCaption() == "Playing Frame 2 of 2" &&
               RegionShows(*window.ImageGIF, 0, 2, 2, qRgb(0, 200, 0)) &&
               RegionShows(*window.ImageGIF, 2, 4, 2, std::nullopt);
    })) << window.PreviewCaption().toStdString();
    window.Action(cmdPause)->trigger();
    Close(window);
}

TEST_F(MainPreview, TheZoomCommandsAreOneCheckedChoiceThatPersists)
{
    const auto checked = [](TfrmGifMain& window) {
        std::vector<int> tags;
        for (const int tag : {cmdZoomFit, cmdZoom100, cmdZoom200, cmdZoom400})
            if (window.Action(tag)->isChecked())
                tags.push_back(tag);
        return tags;
    };
    GifBuilder gif;
    gif.Screen(4, 2).GlobalTable({Black, Red}).Image(0, 0, 4, 2, {1, 1, 1, 1, 1, 1, 1, 1});
    const testsupport::ByteVector bytes = gif.Trailer().Bytes();
    {
        TfrmGifMain window;
        // Nothing stored yet: Fit.
        EXPECT_EQ(checked(window), std::vector<int>{cmdZoomFit});
        EXPECT_EQ(window.imgPreview->Zoom(), ZoomFit);
        Open(window, bytes);
        window.Action(cmdViewPreviewWindow)->trigger();
        ASSERT_NE(PreviewWindow(), nullptr);

        window.Action(cmdZoom200)->trigger();
        EXPECT_EQ(checked(window), std::vector<int>{cmdZoom200});
        for (TImageControl* control : {window.imgPreview, window.ImageGIF, PreviewWindow()->imgPreview})
            EXPECT_EQ(control->Zoom(), 200);
        EXPECT_EQ(StoredZoom(), "200");

        // Ctrl + wheel in the floating window moves every preview and the menu along.
        const QPointF at(5, 5);
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(PreviewWindow()->imgPreview->viewport(), &wheel);
        EXPECT_EQ(window.imgPreview->Zoom(), 400);
        EXPECT_EQ(window.ImageGIF->Zoom(), 400);
        EXPECT_EQ(checked(window), std::vector<int>{cmdZoom400});
        EXPECT_EQ(StoredZoom(), "400");
        FreePreviewWindow();
        Close(window);
    }
    // The next run starts where this one left, the floating window too.
    TfrmGifMain again;
    EXPECT_EQ(checked(again), std::vector<int>{cmdZoom400});
    EXPECT_EQ(again.imgPreview->Zoom(), 400);
    EXPECT_EQ(TfrmGifPreview().imgPreview->Zoom(), 400);
    // A value the program never writes reads as Fit.
    store.SetValue(app::SettingsKeyPath, "PreviewZoom", "300");
    EXPECT_EQ(StoredPreviewZoom(), ZoomFit);
    Close(again);
}

} // namespace

/*
 * Draws caption text with Qt onto a transparent ARGB picture and hands it over as an overlay, and
 * also reports where that text sits. The functions that need fonts first make sure a Qt
 * application exists, creating a hidden offscreen one once per process if none does. TextPath is
 * the one place that lays out the lines. Both DrawCaption and CaptionBox use it, so the reported
 * box always matches the drawn text. CaptionFont and OutlineWidth derive the font and stroke width
 * from the style and the screen height.
 */
#include "captions/CaptionText.h"

#include "platform/Exceptions.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace captions {

namespace {

// Fonts need a Qt application; a program without windows gets one that shows none.
void EnsureApplication()
{
    // An application the program already has, such as one with windows, is used as it is.
    if (QCoreApplication::instance() != nullptr)
        return;
    // The platform has to be chosen before QGuiApplication is built. A platform the user set
    // through the variable is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's notes about the desktop it does not have (no runtime folder, no session) mean
    // nothing to a program that only draws text; its errors still come through.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    // QGuiApplication keeps references to argc and argv, so they are statics that outlive it. The
    // application itself is built on the first call and destroyed at exit.
    static int argc = 1;
    static char name[] = "loopcraft";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QGuiApplication> application = std::make_unique<QGuiApplication>(argc, argv);
}

QColor QtColor(platform::TColor colour)
{
    return QColor(platform::RedOf(colour), platform::GreenOf(colour), platform::BlueOf(colour));
}

QFont CaptionFont(const TCaptionStyle& style, int height)
{
    // Without a family, the style hint lets the font system substitute any sans-serif for the
    // generic name.
    QFont font(style.Font.empty() ? QStringLiteral("Sans Serif") : QString::fromStdString(style.Font));
    if (style.Font.empty())
        font.setStyleHint(QFont::SansSerif);
    // A SizePixels of zero or below falls back to DefaultSize, so a 768-pixel screen gives 96. The
    // result is never below 1.
    font.setPixelSize(std::max(style.SizePixels > 0 ? style.SizePixels : DefaultSize(height), 1));
    font.setBold(true);
    return font;
}

// A tenth of the font's pixel size, at least 1: 96 gives 9, and 5 gives 1.
int OutlineWidth(const QFont& font) { return std::max(1, font.pixelSize() / 10); }

// The text's lines as outlines, placed on the screen.
QPainterPath TextPath(const TCaptionStyle& style, int width, int height, QRect* box)
{
    const QFont font = CaptionFont(style, height);
    const QFontMetrics metrics(font);
    // Empty text still splits into one empty line, which gives a width of 0 and one line's height.
    const QStringList lines = QString::fromStdString(style.Text).split('\n');
    int textWidth = 0;
    for (const QString& line : lines)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
    const int textHeight = metrics.height() * static_cast<int>(lines.size());
    // The margin is a twentieth of the height (at least 2) plus the outline, so the stroke stays
    // on screen. For height 768 and a 96 px font that is 38 + 9 = 47.
    const int margin = std::max(2, height / 20) + OutlineWidth(font);
    int left = (width - textWidth) / 2;
    int top = 0;
    switch (style.Place) {
    case TCaptionPlace::Top: top = margin; break;
    case TCaptionPlace::Bottom: top = height - margin - textHeight; break;
    case TCaptionPlace::Center: top = (height - textHeight) / 2; break;
    case TCaptionPlace::At:
        left = style.X;
        top = style.Y;
        break;
    }
    QPainterPath path;
    for (int i = 0; i < lines.size(); ++i) {
        // With At, every line starts at X. Otherwise each line is centred within the widest line's
        // span.
        const int lineLeft = style.Place == TCaptionPlace::At ? left
                                                              : left + (textWidth - metrics.horizontalAdvance(lines[i])) / 2;
        path.addText(lineLeft, top + metrics.ascent() + i * metrics.height(), font, lines[i]);
    }
    if (box != nullptr)
        *box = QRect(left, top, textWidth, textHeight);
    return path;
}

} // namespace

// 768 / 8 = 96. A 60-pixel screen gives 7, which is raised to 10.
int DefaultSize(int screenHeight) { return std::max(10, screenHeight / 8); }

app::TOverlay DrawCaption(const TCaptionStyle& style, int width, int height)
{
    EnsureApplication();
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        throw platform::EOutOfResources("There is no room to draw a caption over " + std::to_string(width) + " x " +
                                        std::to_string(height) + " pixels");
    // A new QImage holds undefined pixels, so it is cleared to transparent before painting.
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it ends before the image is converted.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = TextPath(style, width, height, nullptr);
        const int outline = OutlineWidth(CaptionFont(style, height));
        if (style.Shadow) {
            // The shadow is the path moved one pixel beyond the outline, filled with black at
            // alpha 160, and drawn first so that everything else covers it.
            const QPainterPath shadow = path.translated(outline + 1, outline + 1);
            painter.fillPath(shadow, QColor(0, 0, 0, 160));
        }
        if (style.Outline) {
            // The pen is centred on the letters' edges, so a width of 2 * outline shows one
            // outline width outside them once the fill covers the inner half.
            QPen pen(QtColor(*style.Outline), 2 * outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.strokePath(path, pen);
        }
        painter.fillPath(path, QtColor(style.Color));
    }
    // Straight alpha, 0xAARRGGBB a pixel, as the overlay takes it.
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    app::TOverlay overlay{width, height, {}};
    overlay.Pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        // Each row copies exactly width pixels from its scan line.
        overlay.Pixels.insert(overlay.Pixels.end(), row, row + width);
    }
    return overlay;
}

platform::TRect CaptionBox(const TCaptionStyle& style, int width, int height)
{
    EnsureApplication();
    QRect box;
    TextPath(style, width, height, &box);
    // The right and bottom edges are left + width and top + height, one past the last pixel.
    return {box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
}

std::optional<platform::TColor> ParseColor(const std::string& text)
{
    // QColor::fromString accepts #RGB, #RRGGBB and colour names. Any alpha it reads is dropped
    // from the result.
    const QColor colour = QColor::fromString(QString::fromStdString(text));
    if (!colour.isValid())
        return std::nullopt;
    return platform::RGBColor(static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                              static_cast<std::uint8_t>(colour.blue()));
}

} // namespace captions

#pragma once
// The frame exporter: writes the frames chosen in its list as separate GIF, JPEG or BMP files,
// named after one file name the save dialog asks for, and shows the current frame meanwhile.
// The writing itself is app::ExportFrames; this window gathers its options.
#include "app/FrameExport.h"
#include "ui/FileDialogs.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QStackedWidget;

namespace gif {
class TGIFImage;
}

namespace ui {

class TImageControl;

class TfrmExporter : public QDialog {
    Q_OBJECT
public:
    // The document whose frames are exported; it must outlive the window.
    explicit TfrmExporter(gif::TGIFImage& document, QWidget* parent = nullptr);
    ~TfrmExporter() override;

    // Fills the frame list: one item per caption, in frame order (item i stands for frame i),
    // with the items of selectedFrames selected. Replaces what the list held.
    void SetFrames(const QStringList& captions, const QList<int>& selectedFrames);

    // The save dialog that asks for the base name: the caller's title and folder. The exporter
    // sets the filter and default extension of the chosen format; the base name itself is never
    // written, so the exporter asks about the files it would replace once the dialog is done.
    TFileDialogRequest SaveDialog;
    // The file the document was read from, which no exported file may replace; empty when none.
    QString SourceFile;

    // The options the controls stand for now.
    app::TExportOptions Options() const;
    // The frame indices of the selected items, in list order.
    std::vector<int> SelectedFrames() const;
    // The save dialog's filter for a format.
    static QString ExportFilter(app::TExportFormat format);

    QLabel* lblInstructions;
    QListWidget* lbExport;
    QScrollArea* sbPreview;
    TImageControl* imgPreview;
    QLabel* lblFormat;
    QRadioButton* optGIF;
    QRadioButton* optJpeg;
    QRadioButton* optBitmap;

    QGroupBox* pnlGIF;
    QRadioButton* optGIFNetscape;
    QRadioButton* optGIFGray;
    QRadioButton* optGIFMonochrome;
    QRadioButton* optGIFWindows;
    QComboBox* cbGIFColors;
    QRadioButton* optGIFWinSys20;
    QCheckBox* chkGIFOptimized;

    QWidget* pnlJPEG;
    QCheckBox* chkJProgress;
    QCheckBox* chkJSmooth;
    QCheckBox* chkJGrayscale;
    QRadioButton* optJBestQuality;
    QRadioButton* optJSpdQuality;
    QSlider* trackbar;

    QGroupBox* pnlBitmap;
    QCheckBox* chkBMono;

    QProgressBar* Progress;
    QPushButton* btnOk;
    QPushButton* btnCancel;

public slots:
    // Closing with result OK and at least one item selected asks for the file name and exports;
    // a cancelled file dialog keeps the window open.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void optFormatClick(int tag);
    void optGIFPaletteClick(int tag);
    void chkJProgressClick(bool checked);
    void UpdatePreview();
    // Asks for the base name and writes the files; false when the user cancelled, or the files
    // were refused or not to be replaced.
    bool Export();

    gif::TGIFImage& FDocument;
    QButtonGroup* FFormats;
    QButtonGroup* FPalettes;
    QStackedWidget* FPanels;
    int FPaletteChoice = 0;
    bool FActivated = false;
    bool FExporting = false;
};

// Shows the exporter for document, read from sourceFile (empty when none), modally: captions of
// the frames in order, the frames to start selected, the save dialog's title and folder. True
// when it closed with OK.
bool ShowExporter(gif::TGIFImage& document, const QString& sourceFile, const QStringList& captions,
                  const QList<int>& selectedFrames, const TFileDialogRequest& saveDialog, QWidget* parent = nullptr);

} // namespace ui

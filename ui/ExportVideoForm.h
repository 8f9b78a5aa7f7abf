#pragma once
// The Export As window: the file to write and its format (animated WebP, animated PNG, MP4 or
// WebM, following the name's extension), the quality, lossless, and what transparent pixels show
// in MP4; then the export with its progress and a Cancel that stops it. The window runs the export
// of the app layer, the one `loopcraft-cli export-video` runs.
#include "app/VideoExport.h"
#include "platform/Geometry.h"
#include "ui/WorkDialog.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace gif {
class TGIFImage;
}

namespace ui {

class TfrmExportVideo : public TWorkDialog {
    Q_OBJECT
public:
    // animation is what is written, as its file holds it; fileName the name offered, whose
    // extension picks the format (WebP for any other).
    TfrmExportVideo(gif::TGIFImage& animation, const QString& fileName, QWidget* parent = nullptr);

    // The file to write: the name typed, made absolute against the folder of the name offered,
    // with the format's extension added when it has none of the format's own.
    QString FileName() const;
    app::TVideoFormat Format() const;
    app::TVideoExportOptions Options() const;
    void SetBackground(platform::TColor colour);

    QLabel* lblFileName;
    QLineEdit* txtFileName;
    QPushButton* btnBrowse;
    QLabel* lblFormat;
    QComboBox* cboFormat;
    QLabel* lblQuality;
    QSpinBox* spinQuality;
    QCheckBox* chkLossless;
    QLabel* lblBackground;
    QPushButton* btnBackground;
    QLabel* lblNotes;
    QProgressBar* prgExport;
    QPushButton* btnExport;
    QPushButton* btnCancel;

    // The handlers, as the controls call them.
    void txtFileNameEdited();
    void cboFormatChange();
    void btnBrowseClick();
    void btnBackgroundClick();
    void btnExportClick();
    void btnCancelClick();

private:
    void ShowFormat();
    void EnableFields(bool enabled);

    gif::TGIFImage& FAnimation;
    QString FFolder;
    platform::TColor FBackground = 0xFFFFFF;
    // The name a file dialog already asked about replacing.
    QString FConfirmed;
    bool FNaming = false;
};

} // namespace ui

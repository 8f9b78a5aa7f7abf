#pragma once
// The Import Video window: a slider over the clip with the picture at its place, the range to take
// (set from the slider or typed in seconds), the frames a second, the size (the other side follows
// the picture's shape) and the quality; then the import with its progress and a Cancel that stops
// it. The window runs the import of the app layer, the one `loopcraft-cli import-video` runs; the
// frames become the main window's new document.
#include "app/VideoImport.h"
#include "ui/WorkDialog.h"

#include <QImage>

#include <memory>
#include <optional>
#include <string>
#include <thread>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace gif {
class TGIFImage;
}

namespace ui {

class TRangeSlider;

class TfrmImportVideo : public TWorkDialog {
    Q_OBJECT
public:
    explicit TfrmImportVideo(QWidget* parent = nullptr);
    ~TfrmImportVideo() override;

    // Reads the file's headers and shows its first picture; false, after a box that says why,
    // when it is no video Loopcraft reads.
    bool OpenVideo(const std::string& fileName);
    const std::string& FileName() const { return FFileName; }
    const app::TVideoInfo& Info() const { return FInfo; }
    // The import the fields ask for.
    app::TVideoImportOptions Options() const;
    // Once accepted: the frames imported, which the caller takes.
    std::unique_ptr<gif::TGIFImage> TakeDocument();

    // The picture shown and the second it was taken at; the picture follows the slider a moment
    // later, being decoded away from the window's thread.
    QImage PreviewImage() const { return FPreview; }
    std::optional<double> PreviewSeconds() const { return FPreviewSeconds; }

    QLabel* imgPreview;
    // Shows the range chosen below its groove.
    TRangeSlider* sldPosition;
    QLabel* lblPosition;
    QPushButton* btnSetStart;
    QPushButton* btnSetEnd;
    QLabel* lblFrom;
    QDoubleSpinBox* spinFrom;
    QLabel* lblTo;
    QDoubleSpinBox* spinTo;
    QLabel* lblFps;
    QDoubleSpinBox* spinFps;
    QLabel* lblWidth;
    QSpinBox* spinWidth;
    QLabel* lblHeight;
    QSpinBox* spinHeight;
    QLabel* lblQuality;
    QSpinBox* spinQuality;
    QCheckBox* chkNoSizeLimit;
    QLabel* lblEstimate;
    QProgressBar* prgImport;
    QPushButton* btnImport;
    QPushButton* btnCancel;

    // The handlers, as the controls call them.
    void sldPositionChange();
    void btnSetStartClick();
    void btnSetEndClick();
    // The other side follows the picture's shape.
    void spinWidthChange();
    void spinHeightChange();
    void btnImportClick();
    void btnCancelClick();

private:
    struct TPreview;
    // The second the slider stands at.
    double SliderSeconds() const;
    void ShowPosition();
    // Shows what the fields would import and whether it can be.
    void UpdateEstimate();
    // One side chosen, the other made to follow.
    void SideChosen(bool heightChosen);
    void EnableFields(bool enabled);
    // Asks for the picture at seconds; a request made while one is decoded replaces any waiting.
    void RequestPreview(double seconds);
    void StartPreview(double seconds);
    void PreviewDecoded(const std::shared_ptr<TPreview>& preview);
    void JoinPreview();

    std::string FFileName;
    app::TVideoInfo FInfo;
    std::unique_ptr<gif::TGIFImage> FDocument;
    // Set while one size field follows the other.
    bool FSizing = false;
    // The side the user chose; the other follows the picture's shape.
    bool FHeightChosen = false;

    QImage FPreview;
    std::optional<double> FPreviewSeconds;
    std::thread FPreviewThread;
    bool FDecoding = false;
    std::optional<double> FWaitingPreview;
};

} // namespace ui

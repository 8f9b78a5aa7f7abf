#pragma once
// The optimization wizard: the user picks how the open animation is to be made smaller, sees the
// sizes before and after with the saving and a download-time estimate, and Finish replaces the
// document with the optimized copy. All work is done on a copy, so Cancel leaves the document
// as it was.
#include "ui/WizardDialog.h"

#include <QLocale>
#include <QString>

#include <initializer_list>
#include <memory>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QWidget;

namespace gif {
class TGIFImage;
}

namespace ui {

// "12,345 bytes": a size with the locale's thousands separator and no decimals.
QString SizeText(double bytes, const QLocale& locale = QLocale());
// "None" when nothing was saved, else the bytes saved and the share of the current size, one
// decimal padded to four characters: "1,024 bytes (12.5%)", "300 bytes ( 2.5%)".
QString SavingsText(double currentSize, double optimizedSize, const QLocale& locale = QLocale());
// The seconds a file of size bytes takes over the link of cbBps item speedIndex (-1: none
// chosen), rounded to single precision as the estimate shows it.
float DownloadSeconds(double size, int speedIndex);
// "2.77778 secs with a": five decimals, at least four characters.
QString DownloadTimeText(float seconds, const QLocale& locale = QLocale());

class TfrmGifOptimize : public TWizardDialog {
    Q_OBJECT
public:
    // document: the open animation, replaced by the optimized copy on Finish and left untouched
    // otherwise. It must outlive the wizard.
    explicit TfrmGifOptimize(gif::TGIFImage& document, QWidget* parent = nullptr);
    ~TfrmGifOptimize() override;

    // True once Finish has replaced the document: the main window's document is then modified.
    bool Modified() const { return FModified; }
    double CurrentSize() const { return FCurrentSize; }
    // The size of the file the document is, while it is that file as read: the current size
    // then, rather than what a save would write. Before the wizard shows.
    void SetFileSize(std::int64_t bytes) { FFileSize = bytes; }
    // The optimized copy as last computed for the results page; empty before.
    gif::TGIFImage& WorkDocument() const { return *FWorkDocument; }

    // Pages: 1 palettes, 2 frames, 3 results.
    QWidget* pnlOpt1;
    QCheckBox* chkPaletteSort;
    QCheckBox* chkOptAll;
    QCheckBox* chkRemoveLocal;
    QWidget* pnlOpt2;
    QCheckBox* chkTrim;
    QCheckBox* chkDupPixels;
    QCheckBox* chkNonVisible;
    QCheckBox* chkMinimize;
    // Smaller files for slightly different colours, and a size to fit within.
    QSpinBox* spinLossy;
    QCheckBox* chkFitSize;
    QComboBox* cbTargetSize;
    QLabel* lblFitted; // on the results page: what fitting did
    QWidget* pnlOpt3;
    QLabel* lblCurrSize;
    QLabel* lblOptimizedSize;
    QLabel* lblTotal;
    QLabel* lblDLTime;
    QComboBox* cbBps;

protected:
    void showEvent(QShowEvent* event) override;
    void EnterPage() override;

private:
    static QLabel* Heading(const QString& text, QWidget* parent);
    // A page of check boxes under a heading; AddOptions puts the boxes on it.
    static QWidget* OptionsPage(const char* name, const QString& heading);
    static void AddOptions(QWidget* page, std::initializer_list<QCheckBox*> boxes);
    QWidget* BuildPalettePage();
    QWidget* BuildFramePage();
    QWidget* BuildResultsPage();

    void FormShow();
    // False when the library failed; the error has been shown then.
    bool ComputeResults();
    void cbBpsChange();

    gif::TGIFImage& FDocument;
    std::unique_ptr<gif::TGIFImage> FWorkDocument;
    double FCurrentSize = 0;
    std::int64_t FFileSize = -1;
    bool FShown = false;
    bool FModified = false;
};

} // namespace ui

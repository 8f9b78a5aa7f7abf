/*
 * Builds the frame size question dialog and runs it. AskFrameSizeAction reads the stored answer
 * and returns it at once when it is the default and the caller did not force the question;
 * otherwise it shows the dialog with the stored values already set. After each showing, the
 * dialog's default check box and its trim choice are written back, so the next call starts from
 * them.
 */
#include "ui/DialogButtons.h"
#include "ui/FrameSizeForm.h"

#include "app/Settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

TfrmFrameSize::TfrmFrameSize(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmFrameSize");
    setWindowTitle(tr("Frame Size Difference"));

    lblQuestion = new QLabel(tr("The image dimensions are larger than the animation, how should this be handled?"), this);
    lblQuestion->setObjectName("lblQuestion");
    lblQuestion->setWordWrap(true);
    optTrim = new QRadioButton(tr("&Trim frame to match the animation size"), this);
    optTrim->setObjectName("optTrim");
    optTrim->setToolTip(tr("Cut the frame down to the size of the animation"));
    optChange = new QRadioButton(tr("&Change the animation size to match the frame size"), this);
    optChange->setObjectName("optChange");
    optChange->setToolTip(tr("Make the animation large enough to hold the whole frame"));
    // Growing the animation is the starting choice; AskFrameSizeAction switches to trimming when
    // the stored answer says so.
    optChange->setChecked(true);
    // The group keeps exactly one of the two options checked, apart from the check box below.
    auto* choices = new QButtonGroup(this);
    choices->addButton(optTrim);
    choices->addButton(optChange);
    chkDefault = new QCheckBox(tr("&Make this the Default Action"), this);
    chkDefault->setObjectName("chkDefault");
    chkDefault->setToolTip(tr("Use this answer from now on without asking"));

    // Sets btnOk and btnCancel, which the button row and the tab order below use, so it has to
    // come before them.
    CreateOkCancelButtons(this, btnOk, btnCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblQuestion);
    layout->addSpacing(4);
    layout->addWidget(optTrim);
    layout->addWidget(optChange);
    layout->addSpacing(8);
    layout->addWidget(chkDefault);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(360);

    setTabOrder(optTrim, optChange);
    setTabOrder(optChange, chkDefault);
    setTabOrder(chkDefault, btnOk);
    setTabOrder(btnOk, btnCancel);
}

TFrameSizeAnswer AskFrameSizeAction(bool force, QWidget* parent)
{
    const app::TFrameSizeSettings stored = app::ReadFrameSizeSettings();
    TFrameSizeAnswer answer;
    // Only a stored default together with force false skips the dialog; this path writes nothing,
    // so the stored values stay as they were.
    if (stored.ClipDefault && !force) {
        answer.Result = QDialog::Accepted;
        answer.Trim = stored.ClipFrame;
        return answer;
    }

    bool keepAsDefault = false;
    {
        TfrmFrameSize dialog(parent);
        if (stored.ClipFrame)
            dialog.optTrim->setChecked(true);
        dialog.chkDefault->setChecked(stored.ClipDefault);
        // exec blocks until OK or Cancel. Trim is read only on OK, so on Cancel it keeps its
        // initial false.
        answer.Result = static_cast<QDialog::DialogCode>(dialog.exec());
        if (answer.Result == QDialog::Accepted)
            answer.Trim = dialog.optTrim->isChecked();
        // Read whatever button ended the dialog. Example: Cancel with the check box ticked and
        // trim selected stores {true, false}, so the default stays on but now means growing the
        // animation.
        keepAsDefault = dialog.chkDefault->isChecked();
    }
    app::WriteFrameSizeSettings({keepAsDefault, answer.Trim});
    return answer;
}

} // namespace ui

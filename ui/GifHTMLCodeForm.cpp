/*
 * Implements the up-down border edit and the HTML code dialog. TUpDownEdit keeps a clamped
 * position of its own but leaves its text free, so stepping and the arrows' enabled state read the
 * number from the text each time. The dialog passes the file name, the animation size and the
 * link, hint and border fields to app::BuildHtmlCode whenever one of the three editable fields
 * changes. btnCopyClick puts the code area's text, hand edits included, on the clipboard.
 */
#include "ui/GifHTMLCodeForm.h"

#include "app/HtmlCode.h"
#include "platform/Services.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

// TUpDownEdit

TUpDownEdit::TUpDownEdit(int minimum, int maximum, QWidget* parent)
    : QAbstractSpinBox(parent), FMinimum(minimum), FMaximum(maximum), FPosition(minimum)
{
    // At a limit the arrows stop instead of jumping to the other end; stepEnabled also greys the
    // arrow that would pass it.
    setWrapping(false);
}

void TUpDownEdit::SetPosition(int position)
{
    // Example with limits 0 to 100: SetPosition(150) stores 100 and writes "100". Writing the text
    // emits the line edit's textChanged, which the dialog listens to.
    FPosition = std::clamp(position, FMinimum, FMaximum);
    lineEdit()->setText(QString::number(FPosition));
}

int TUpDownEdit::CurrentPosition() const
{
    bool isNumber = false;
    // Surrounding spaces are ignored: " 7 " gives 7. Text that is no number, the empty text
    // included, falls back to the last set position; "250" gives 100 with limits 0 to 100, while
    // the text itself stays as typed.
    const int typed = text().trimmed().toInt(&isNumber);
    return isNumber ? std::clamp(typed, FMinimum, FMaximum) : FPosition;
}

void TUpDownEdit::stepBy(int steps)
{
    // Steps start from the text, not from FPosition. Example: text "5" stepped up by 1 gives 6;
    // text "x" with position 3 stepped down gives 2; the result is clamped and written back.
    SetPosition(CurrentPosition() + steps);
}

QAbstractSpinBox::StepEnabled TUpDownEdit::stepEnabled() const
{
    // The arrows follow the text as it is typed: typing 100 with a maximum of 100 greys the up
    // arrow before any step is taken.
    const int position = CurrentPosition();
    StepEnabled enabled = StepNone;
    if (position < FMaximum)
        enabled |= StepUpEnabled;
    if (position > FMinimum)
        enabled |= StepDownEnabled;
    return enabled;
}

// TfrmGifHTMLCode

TfrmGifHTMLCode::TfrmGifHTMLCode(const QString& fileName, int width, int height, QWidget* parent)
    : QDialog(parent), FWidth(width), FHeight(height)
{
    setObjectName("frmGifHTMLCode");
    setWindowTitle(tr("HTML Code"));

    lblInstructions = new QLabel(tr("Fill in any extra image tag attributes you would like to include into the HTML "
                                    "code, then select the Copy button which will copy the HTML to the clipboard."),
                                 this);
    lblInstructions->setObjectName("lblInstructions");
    lblInstructions->setWordWrap(true);

    auto* attributes = new QGroupBox(tr("Image Attributes"), this);
    txtFileName = new QLineEdit(fileName, attributes);
    txtFileName->setObjectName("txtFileName");
    txtFileName->setReadOnly(true);
    txtFileName->setToolTip(tr("The image's file name, as the page refers to it"));
    txtLink = new QLineEdit(attributes);
    txtLink->setObjectName("txtLink");
    txtLink->setToolTip(tr("The address the image links to; leave it empty for no link"));
    txtHint = new QLineEdit(attributes);
    txtHint->setObjectName("txtHint");
    txtHint->setToolTip(tr("The text shown in place of the image"));
    udBorder = new TUpDownEdit(0, 100, attributes);
    udBorder->setObjectName("udBorder");
    udBorder->setToolTip(tr("The width of the border around the image"));
    // The spin box's own line edit, so its textChanged reports both typing and arrow steps.
    txtBorder = udBorder->Edit();
    txtBorder->setObjectName("txtBorder");
    udBorder->setMinimumWidth(80);

    auto* form = new QFormLayout(attributes);
    form->addRow(tr("&File Name:"), txtFileName);
    form->addRow(tr("&Link:"), txtLink);
    form->addRow(tr("Hin&t (Alt tag):"), txtHint);
    auto* borderRow = new QHBoxLayout;
    borderRow->addWidget(udBorder);
    borderRow->addStretch();
    form->addRow(tr("&Border:"), borderRow);
    // The buddy of the border's label is the up-down edit: Alt+B lands in its text.
    if (auto* borderLabel = qobject_cast<QLabel*>(form->labelForField(borderRow)))
        borderLabel->setBuddy(udBorder);

    txtHTML = new QPlainTextEdit(this);
    txtHTML->setObjectName("txtHTML");
    txtHTML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtHTML->setToolTip(tr("The HTML code; you may edit it before copying"));
    auto* htmlLabel = new QLabel(tr("&HTML Code"), this);
    htmlLabel->setBuddy(txtHTML);

    btnCopy = new QPushButton(tr("&Copy To Clipboard"), this);
    btnCopy->setObjectName("btnCopy");
    btnCopy->setToolTip(tr("Copy the HTML code to the clipboard"));
    connect(btnCopy, &QPushButton::clicked, this, &TfrmGifHTMLCode::btnCopyClick);
    btnCancel = new QPushButton(tr("Close"), this);
    btnCancel->setObjectName("btnCancel");
    // Close accepts, and ShowHtmlCodeDialog ignores the result, so closing the window some other
    // way ends the dialog the same way.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblInstructions);
    layout->addWidget(attributes);
    layout->addWidget(htmlLabel);
    layout->addWidget(txtHTML, 1);
    layout->addLayout(buttons);
    setMinimumSize(420, 360);

    setTabOrder(txtFileName, txtLink);
    setTabOrder(txtLink, txtHint);
    setTabOrder(txtHint, udBorder);
    setTabOrder(udBorder, txtHTML);
    setTabOrder(txtHTML, btnCopy);
    setTabOrder(btnCopy, btnCancel);

    // Each change in any of these three fields rebuilds the whole code area, so hand edits in the
    // code area are lost on the next field change.
    connect(txtLink, &QLineEdit::textChanged, this, &TfrmGifHTMLCode::BuildCode);
    connect(txtHint, &QLineEdit::textChanged, this, &TfrmGifHTMLCode::BuildCode);
    connect(txtBorder, &QLineEdit::textChanged, this, &TfrmGifHTMLCode::BuildCode);
    // The up-down writes its starting position into the border text, and that write is a
    // change like any other: the code area opens filled in.
    udBorder->SetPosition(0);
}

void TfrmGifHTMLCode::BuildCode()
{
    app::THtmlImageTag tag;
    // The file name field is read-only, so this is the constructor's value; an empty one is passed
    // on unchanged.
    tag.FileName = txtFileName->text().toStdString();
    tag.Width = FWidth;
    tag.Height = FHeight;
    tag.Link = txtLink->text().toStdString();
    tag.Hint = txtHint->text().toStdString();
    // The border goes as the raw text, not the clamped Position(), so whatever is typed there
    // reaches the tag.
    tag.Border = txtBorder->text().toStdString();
    txtHTML->setPlainText(QString::fromStdString(app::BuildHtmlCode(tag)));
}

void TfrmGifHTMLCode::btnCopyClick()
{
    const QString code = txtHTML->toPlainText();
    // An empty code area copies nothing and shows no message.
    if (code.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(code);
    platform::MessageDlg(tr("HTML Code successfully copied to clipboard.").toStdString(),
                         platform::TMsgDlgType::mtInformation, platform::mbOKOnly);
}

void ShowHtmlCodeDialog(const QString& fileName, int width, int height, QWidget* parent)
{
    // Modal: returns once Close or the window's own close button ends it; nothing is returned to
    // the caller.
    TfrmGifHTMLCode dialog(fileName, width, height, parent);
    dialog.exec();
}

} // namespace ui

/*
 * Builds the about dialog as a column with an icon beside a bold, enlarged title, a wrapped
 * description and a link to the local help page, and an OK button below. Both OK and Escape end
 * with Accepted. ShowAboutBox creates the dialog, runs it modally and returns once it closes.
 */
#include "ui/AboutLoopcraftForm.h"

#include "ui/ShellUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace ui {

TfrmAboutLoopcraft::TfrmAboutLoopcraft(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAboutLoopcraft");
    setWindowTitle(tr("About Tollbeck Loopcraft"));

    auto* icon = new QLabel(this);
    // The platform style's standard information icon, at 48 by 48 pixels.
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
    lblTitle = new QLabel(tr("Tollbeck Loopcraft 7.0"), this);
    lblTitle->setObjectName("lblTitle");
    QFont title = lblTitle->font();
    title.setBold(true);
    // The title uses 1.4 times the label's default point size.
    title.setPointSizeF(title.pointSizeF() * 1.4);
    lblTitle->setFont(title);

    const QString help = QString::fromStdString(AppFolder() + "help/index.html");
    // The file URL is HTML-escaped because it goes inside the href attribute of rich text.
    lblLink = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(QUrl::fromLocalFile(help).toString().toHtmlEscaped(), tr("Loopcraft help")),
                         this);
    lblLink->setObjectName("lblLink");
    // External links are not opened automatically, so activating the link only emits
    // linkActivated.
    lblLink->setTextInteractionFlags(Qt::TextBrowserInteraction);
    connect(lblLink, &QLabel::linkActivated, this,
            [this, help](const QString&) { OpenDocument(help.toStdString(), this); });

    lblDescription = new QLabel(tr("An editor for animated GIF images, for Linux, with a GIF library of "
                               "its own for reading, writing, optimizing and playing animations."),
                            this);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setWordWrap(true);

    btnOk = new QPushButton(tr("OK"), this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Escape answers OK as well: the box has nothing to cancel.
    connect(this, &QDialog::rejected, this, [this] { setResult(QDialog::Accepted); });

    auto* text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(lblDescription);
    text->addWidget(lblLink);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(340);
    // With SetFixedSize, the dialog takes the layout's size hint and cannot be resized; the
    // minimum width still applies.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ShowAboutBox(QWidget* parent)
{
    // The box lives on the stack: exec blocks until it closes, and the dialog is destroyed when
    // the function returns.
    TfrmAboutLoopcraft box(parent);
    box.exec();
}

} // namespace ui

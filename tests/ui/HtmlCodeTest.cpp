// The HTML code dialog: the tag rebuilt from the fields as the user types, and the copy to the
// clipboard with its message.
#include "DialogTestSupport.h"

#include "ui/GifHTMLCodeForm.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace ui;
using uitest::DialogTest;

// Replaces a field's whole text through key events rather than setText, as a user would: select
// all, Backspace to empty it, then type. With an empty text, only the Backspace reaches the field.
void Retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Returns the code as the dialog's text area holds it right now, hand edits included, as a
// std::string for comparing with raw literals.
std::string Code(const TfrmGifHTMLCode& dialog)
{
    return dialog.txtHTML->toPlainText().toStdString();
}

class HtmlCodeDialog : public DialogTest {};

TEST_F(HtmlCodeDialog, TheTagFollowsEveryFieldHeightBeforeWidth)
{
    // Width 120 and height 60 are passed in that order, yet the tag writes height="60" before
    // width="120". The border field starts at "0", so border="0" is there before anything is
    // typed.
    TfrmGifHTMLCode dialog("spin.gif", 120, 60);
    dialog.show();
    EXPECT_EQ(dialog.txtFileName->text(), "spin.gif");
    EXPECT_TRUE(dialog.txtFileName->isReadOnly());
    EXPECT_EQ(dialog.txtBorder->text(), "0");
    EXPECT_EQ(Code(dialog), R"(<img src="spin.gif" height="60" width="120" border="0">)");

    QTest::keyClicks(dialog.txtLink, "http://example.org/");
    QTest::keyClicks(dialog.txtHint, "Spinning <b>");
    // The link wraps the img in an a element. The hint becomes alt, with its angle brackets
    // written as &lt; and &gt;, so "Spinning <b>" cannot open a tag.
    EXPECT_EQ(Code(dialog),
              R"(<a href="http://example.org/"><img src="spin.gif" height="60" width="120" alt="Spinning &lt;b&gt;" border="0"></a>)");

    // Texts go in as typed, unchecked but for what would end an attribute; emptied fields drop
    // their attribute.
    Retype(dialog.txtBorder, "abc\"");
    // The quote typed into the border comes out as &quot;, so it cannot close the attribute. The
    // letters stay as typed.
    EXPECT_EQ(Code(dialog),
              R"(<a href="http://example.org/"><img src="spin.gif" height="60" width="120" alt="Spinning &lt;b&gt;" border="abc&quot;"></a>)");
    Retype(dialog.txtBorder, "");
    Retype(dialog.txtHint, "");
    Retype(dialog.txtLink, "");
    // With link, hint and border all empty, only src, height and width remain, and no a element
    // wraps the img.
    EXPECT_EQ(Code(dialog), R"(<img src="spin.gif" height="60" width="120">)");

    // Hand edits of the code last only until the next change of a field.
    dialog.txtHTML->setPlainText("edited by hand");
    // One key in the hint rebuilds the whole code from the fields, so the hand-written text is
    // gone.
    QTest::keyClicks(dialog.txtHint, "x");
    EXPECT_EQ(Code(dialog), R"(<img src="spin.gif" height="60" width="120" alt="x">)");
}

// The same bytes as `loopcraft-cli html` (CliHtml.TheFileNameIsPercentEncoded).
TEST_F(HtmlCodeDialog, TheFileNameIsPercentEncoded)
{
    // Characters that could end the attribute or start markup are percent-encoded: the quote as
    // %22, space as %20, = as %3D, ( as %28, ) as %29, < as %3C and > as %3E. Letters, digits and
    // the dot stay as they are.
    TfrmGifHTMLCode dialog(QString::fromUtf8("x\" onerror=\"alert(1)<b>.gif"), 2, 3);
    EXPECT_EQ(Code(dialog), R"(<img src="x%22%20onerror%3D%22alert%281%29%3Cb%3E.gif" height="3" width="2" border="0">)");
    // The name is encoded as its UTF-8 bytes with upper-case hex, so é becomes %C3%A9. The & and #
    // become %26 and %23.
    TfrmGifHTMLCode accented(QString::fromUtf8("caf\xc3\xa9 & co #1.gif"), 2, 3);
    EXPECT_EQ(Code(accented), R"(<img src="caf%C3%A9%20%26%20co%20%231.gif" height="3" width="2" border="0">)");
}

TEST_F(HtmlCodeDialog, AnUntitledDocumentGivesAnEmptySource)
{
    // An empty name still writes a src attribute, left empty, with the usual size and border.
    TfrmGifHTMLCode dialog("", 16, 32);
    EXPECT_EQ(Code(dialog), R"(<img src="" height="32" width="16" border="0">)");
}

TEST_F(HtmlCodeDialog, TheBorderStepsWithinZeroToAHundredFromWhatIsTyped)
{
    TfrmGifHTMLCode dialog("a.gif", 1, 1);
    dialog.show();
    dialog.udBorder->setFocus();
    // From the starting 0, one Up gives 1, and the tag follows the stepped value just as it
    // follows typing.
    QTest::keyClick(dialog.udBorder, Qt::Key_Up);
    EXPECT_EQ(dialog.txtBorder->text(), "1");
    EXPECT_EQ(Code(dialog), R"(<img src="a.gif" height="1" width="1" border="1">)");
    QTest::keyClick(dialog.udBorder, Qt::Key_Down);
    // The second Down from 0 stays at 0, because the stepper stops at its lower end.
    QTest::keyClick(dialog.udBorder, Qt::Key_Down);
    EXPECT_EQ(dialog.txtBorder->text(), "0");

    Retype(dialog.txtBorder, "99");
    // From the typed 99, two Ups reach 100 and stop there, so stepping starts from the typed
    // number.
    QTest::keyClick(dialog.udBorder, Qt::Key_Up);
    QTest::keyClick(dialog.udBorder, Qt::Key_Up);
    EXPECT_EQ(dialog.txtBorder->text(), "100");
    // A text that holds no number steps from the last position.
    Retype(dialog.txtBorder, "wide");
    // With no number to read, Down starts from the last position, 100, and gives 99.
    QTest::keyClick(dialog.udBorder, Qt::Key_Down);
    EXPECT_EQ(dialog.txtBorder->text(), "99");
}

TEST_F(HtmlCodeDialog, CopyPlacesTheCodeAsShownOnTheClipboardAndSaysSo)
{
    // The clipboard starts with a known text so that a copy that does nothing can be told apart.
    QGuiApplication::clipboard()->setText("before");
    TfrmGifHTMLCode dialog("spin.gif", 120, 60);
    dialog.txtHTML->setPlainText("<img src=\"hand.gif\">");
    // The hand-set text is copied as it stands; the copy does not rebuild the code from the fields
    // first.
    dialog.btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "<img src=\"hand.gif\">");
    // Exactly one information box, with only an OK button, reports the copy.
    ASSERT_EQ(services.Messages.size(), 1u);
    EXPECT_EQ(services.Messages[0].Text, "HTML Code successfully copied to clipboard.");
    EXPECT_EQ(services.Messages[0].Kind, platform::TMsgDlgType::mtInformation);
    EXPECT_EQ(services.Messages[0].Buttons, platform::mbOKOnly);

    // An empty code area copies nothing and says nothing.
    QGuiApplication::clipboard()->setText("before");
    dialog.txtHTML->clear();
    dialog.btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    // The count stays at the one message left by the first copy.
    EXPECT_EQ(services.Messages.size(), 1u);
}

TEST_F(HtmlCodeDialog, ShowHtmlCodeDialogShowsTheCallersDocumentAndCloses)
{
    std::string shown;
    // The answer runs on the dialog once it shows. It records the code, then Cancel closes the
    // dialog so ShowHtmlCodeDialog can return.
    uitest::TDialogAnswer<TfrmGifHTMLCode> close([&shown](TfrmGifHTMLCode& dialog) {
        shown = Code(dialog);
        dialog.btnCancel->click();
    });
    ShowHtmlCodeDialog("spin.gif", 120, 60);
    // Seen proves the dialog actually appeared and the answer ran before the recorded text is
    // checked.
    ASSERT_TRUE(close.Seen());
    EXPECT_EQ(shown, R"(<img src="spin.gif" height="60" width="120" border="0">)");
}

} // namespace

// The editor's own look as the X server shows it: Markdown colours and line numbers in a dark theme, a
// banner in a wide and a narrow pane, and the card of an image.
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorBanners.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/FileCardView.h"
#include "CorvaneUI/FileViews/FittingRow.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "support/LocalBuffer.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::runUntil;

// How many pixels of the box are within a small distance of the colour.
int pixelsOf(const QImage& image, const QRect& box, const QColor& colour) {
    // The box is in the image's own pixels and is cut to the image first, so a box reaching past
    // an edge counts only what lies inside, and one wholly outside gives 0. QRect's right and
    // bottom are inclusive, hence the <=.
    int count = 0;
    for (int y = std::max(0, box.top()); y <= std::min(image.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(image.width() - 1, box.right()); ++x)
            if (test::sameColor(image.pixelColor(x, y), colour, 24)) ++count;
    return count;
}

// Places the caret on the last text line and reads the colours back out of a grab. Qt's boxes are
// in logical pixels and the grab in device pixels, so the boxes taken from the views are
// multiplied by the window's ratio before they are compared.
TEST(EditorLookScreen, AMarkdownFileInADarkTheme) {
    QTemporaryDir folder;
    const QString path = folder.filePath("notes.md");
    test::writeFile(path, "# A heading\n\nplain words\n\nmore words\n");
    auto buffer = test::localBuffer(path, 14);
    // The spans catch up with the text some time after the load. Until both revisions agree, the
    // colouring could be painted from spans that don't belong to this text.
    ASSERT_TRUE(runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new EditorTextView(&window);
    view->setFrameShape(QFrame::NoFrame);
    layout->addWidget(view);
    view->setBuffer(buffer.get());
    auto* ruler = new LineNumberRuler(*view, buffer->textFont());
    auto* colouring = new EditorColouring(*view);
    const EditorPalette palette(TerminalTheme::corvaneDark());
    colouring->paint(palette);
    QTextCursor caret(buffer->textStorage());
    // "more" starts at position 26, on the fifth line, so the current line and the heading's line
    // are different ones and their numbers can be told apart.
    caret.setPosition(static_cast<int>(buffer->text().indexOf("more")));
    view->setTextCursor(caret);
    window.resize(420, 200);
    window.show();
    const QImage grab = test::grabWindow(&window);
    ASSERT_FALSE(grab.isNull());
    const QString kept = test::keepImages("EditorMarkdownDark", {{"editor", grab}});

    const qreal ratio = window.devicePixelRatioF();
    // A fresh cursor stands at position 0, so this is the top and height of the heading's line.
    // With no frame and no margins, the viewport's y is also the window's.
    const QRect heading = view->cursorRect(QTextCursor(buffer->textStorage()));
    // Starts 4 pixels right of the ruler, so that the line number's own pixels don't count as
    // heading text.
    const QRect headingLine(qRound((ruler->thickness() + 4) * ratio), qRound(heading.top() * ratio),
                            qRound(200 * ratio), qRound(heading.height() * ratio));
    EXPECT_GT(pixelsOf(grab, headingLine, toQColor(palette.heading)), 10) << kept.toStdString();
    // Not one pixel may be in the plain foreground, so the "#" in front of the heading may not be
    // left uncoloured either.
    EXPECT_EQ(pixelsOf(grab, headingLine, toQColor(palette.foreground)), 0) << kept.toStdString();
    // The current line's number in the foreground, the first line's muted.
    const QRect current = view->cursorRect();
    const QRect currentNumber(0, qRound(current.top() * ratio), qRound(ruler->thickness() * ratio),
                              qRound(current.height() * ratio));
    const QRect firstNumber(0, qRound(heading.top() * ratio), qRound(ruler->thickness() * ratio),
                            qRound(heading.height() * ratio));
    EXPECT_GT(pixelsOf(grab, currentNumber, toQColor(palette.foreground)), 3) << kept.toStdString();
    EXPECT_EQ(pixelsOf(grab, firstNumber, toQColor(palette.foreground)), 0) << kept.toStdString();
    // Four rows hold 4 times the width in pixels, so more than a quarter of them must be in the
    // background colour: at a width of 420, more than 420 of 1680.
    EXPECT_GT(pixelsOf(grab, QRect(0, 0, grab.width(), 4), toQColor(palette.background)), grab.width())
        << kept.toStdString();
}

// The editor's colours beside a bare Qt text view showing a copy of the text with the same stretches as its
// formats: every pixel alike, the caret and a selection included.
TEST(EditorLookScreen, TheColoursAreDrawnAsQtDrawsThemAsFormats) {
    QTemporaryDir folder;
    const QString path = folder.filePath("notes.md");
    QByteArray text =
        "## A *heading* here\n\nSome *stressed* and **strong** words, `code`, [a *link*](https://"
        "example.com/x) and ~~gone~~ text with ![pic](img/p.png \"Title\").\n\n";
    // The three rounds add no line break, so they form one long paragraph that has to wrap in a
    // view about 420 pixels wide. Stretches then run across the wrapped lines too.
    for (int i = 0; i < 3; ++i)
        text += "A long line of **strong words**, [links](x) and ~~struck~~ text that wraps in the view. ";
    text += "\n\n> quoted *words*\n\n```\ncode in a block\n```\n\n- a [x] list\n";
    test::writeFile(path, text);
    auto buffer = test::localBuffer(path, 13);
    ASSERT_TRUE(runUntil([&] { return buffer->spansRevision() == buffer->textRevision(); }));
    const int flash = QApplication::cursorFlashTime();
    // A caret that does not blink is in both grabs.
    QApplication::setCursorFlashTime(0);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new EditorTextView(&window);
    auto* bare = new QPlainTextEdit(&window);
    // The cast gives both entries one type, without which the braced list can't be deduced. The
    // scroll bars are off so that both viewports keep the same width and wrap the text at the same
    // words.
    for (QPlainTextEdit* each : {static_cast<QPlainTextEdit*>(view), bare}) {
        each->setFrameShape(QFrame::NoFrame);
        each->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        layout->addWidget(each);
    }
    view->setBuffer(buffer.get());
    auto* colouring = new EditorColouring(*view);
    const EditorPalette palette(TerminalTheme::corvaneDark());
    colouring->paint(palette);
    window.resize(840, 400);
    window.show();
    // The formats below are copied from what the view holds at that moment, so the colouring must
    // have reached the buffer's spans first.
    ASSERT_TRUE(runUntil([&] { return colouring->colouredRevision() == buffer->spansRevision(); }));
    // With no stretches both sides would be plain text, and the comparison would prove nothing
    // about colours.
    ASSERT_FALSE(view->colouring().isEmpty());

    // The clone is a child of the bare view and goes with it. QPlainTextEdit accepts only a
    // document with a QPlainTextDocumentLayout, so the layout is set before setDocument.
    QTextDocument* copy = buffer->textStorage()->clone(bare);
    copy->setDocumentLayout(new QPlainTextDocumentLayout(copy));
    copy->setDefaultFont(buffer->textFont());
    // Merging sets only the properties the format has, so nested stretches add up, and where two
    // set the same property the later one in the list wins. The positions lie between characters:
    // from 3 to 5 covers characters 3 and 4.
    for (const EditorTextView::Colour& colour : view->colouring()) {
        QTextCursor stretch(copy);
        stretch.setPosition(int(colour.from));
        stretch.setPosition(int(colour.to), QTextCursor::KeepAnchor);
        stretch.mergeCharFormat(colour.format);
    }
    bare->setDocument(copy);
    bare->setFont(view->font());
    bare->setPalette(view->palette());
    bare->viewport()->setPalette(view->viewport()->palette());
    // Only one of the two views can have the focus and show a caret. The bare one hides its own,
    // and compare paints it in by hand.
    bare->setCursorWidth(0);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());

    // With the selection in a line Qt's layout draws it, each stretch clipped to whole pixels: a stretch's
    // line over the text may reach a pixel further there.
    const auto compare = [&](const QString& check, int anchor, int position, int tolerated) {
        // Both views get the same cursor, each on its own document. With anchor and position equal
        // there is a caret and no selection.
        for (QPlainTextEdit* each : {static_cast<QPlainTextEdit*>(view), bare}) {
            QTextCursor cursor(each->document());
            cursor.setPosition(anchor);
            cursor.setPosition(position, QTextCursor::KeepAnchor);
            each->setTextCursor(cursor);
        }
        QCoreApplication::processEvents();
        const QImage grab = test::grabWindow(&window);
        // An ASSERT in here leaves only the lambda: the test itself goes on with its next line.
        ASSERT_FALSE(grab.isNull());
        const qreal ratio = window.devicePixelRatioF();
        // Both crops take this one size, so a loop over the first image stays inside the second as
        // well.
        const QSize size = (QSizeF(view->viewport()->size()) * ratio).toSize();
        const QImage drawn = grab.copy(QRect((view->viewport()->mapTo(&window, QPoint()) * ratio), size));
        QImage expected = grab.copy(QRect((bare->viewport()->mapTo(&window, QPoint()) * ratio), size));
        {
            // The bare view's caret, in the editor's place and colour.
            QRect caret = bare->cursorRect();
            // The bare view's cursor width is 0, so the box is given a width of one logical pixel.
            // The painter's scale below turns it into device pixels.
            caret.setWidth(1);
            QPainter painter(&expected);
            painter.scale(ratio, ratio);
            painter.fillRect(caret, toQColor(palette.caret));
        }
        int differing = 0;
        // Each comparison adds 0 or 1, so the sum is the number of pixels that are not exactly
        // equal, with no tolerance for colour.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += drawn.pixel(x, y) != expected.pixel(x, y);
        const QString kept = test::keepImages(check, {{"editor", drawn}, {"formats", expected}});
        EXPECT_LE(differing, tolerated) << kept.toStdString();
        // Both show the colours: the heading is not in the plain foreground.
        EXPECT_GT(pixelsOf(drawn, QRect(QPoint(), size), toQColor(palette.heading)), 10)
            << kept.toStdString();
    };
    // Position 43, just behind the two opening asterisks, so the caret stands inside a coloured
    // word.
    const int strong = int(buffer->text().indexOf("strong"));
    compare(QStringLiteral("EditorColoursAsFormats"), strong, strong, 0);
    // The selection runs from 71 to 111: from the link's stressed word over its closing bracket
    // and its address to the end of "gone", and so over the borders of several stretches.
    const int link = int(buffer->text().indexOf("link"));
    compare(QStringLiteral("EditorColoursAsFormatsSelected"), link, link + 40, 4);
    // The flash time belongs to the whole application, so the old value is put back for the tests
    // that run after this one.
    QApplication::setCursorFlashTime(flash);
}

// A long wrapped line under thousands of nested stretches, drawn line by line from its own text far into
// the block, and the runs kept through edits inside it, beside Qt's formats of the colouring as it stands.
TEST(EditorLookScreen, ALongColouredLineThroughEditsIsDrawnAsQtDrawsItsFormats) {
    QTemporaryDir folder;
    const QString path = folder.filePath("long.txt");
    QByteArray text = "A first line\n";
    // 400 groups of 4 characters make one line of 1600 characters before "end". It starts at
    // position 13, behind the first line and its break.
    for (int i = 0; i < 400; ++i)
        text += "> - ";
    text += "end\nlast\n";
    test::writeFile(path, text);
    auto buffer = test::localBuffer(path, 13);
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* view = new EditorTextView(&window);
    auto* bare = new QPlainTextEdit(&window);
    for (QPlainTextEdit* each : {static_cast<QPlainTextEdit*>(view), bare}) {
        each->setFrameShape(QFrame::NoFrame);
        each->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Hides the caret in both views, since neither is given the focus here.
        each->setCursorWidth(0);
        layout->addWidget(each);
    }
    view->setBuffer(buffer.get());
    QTextCharFormat grey;
    grey.setForeground(QColor(0x6d, 0x70, 0x73));
    QTextCharFormat green;
    green.setForeground(QColor(0x11, 0x63, 0x29));
    QList<EditorTextView::Colour> colouring;
    // "end" starts at 13 + 1600 = 1613, so the line ends at 1616, its break left out.
    const qint64 lineEnd = text.indexOf("end\n") + 3;
    // Each group adds a grey stretch up to the end of the line and a green one over its dash: the
    // first group gives 13 to 1616 and 15 to 16. The grey ones pile up, so the last group lies
    // under 400 of them. Green comes after the grey that covers it, and the next grey starts
    // behind it, so the dash stays green.
    for (qint64 at = 13; at < lineEnd - 3; at += 4) {
        colouring.append({at, lineEnd, grey});
        colouring.append({at + 2, at + 3, green});
    }
    view->setColouring(colouring);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The view and the bare one keep their line to the end of the block in view.
    view->verticalScrollBar()->setValue(0);

    // Builds a new copy from the text and from the view's stretches as they are now. After an edit
    // it therefore checks that the view's drawing agrees with the stretches it reports, not that
    // these are the ones first set.
    const auto compare = [&](const QString& check) {
        QTextDocument* copy = buffer->textStorage()->clone(bare);
        copy->setDocumentLayout(new QPlainTextDocumentLayout(copy));
        copy->setDefaultFont(buffer->textFont());
        for (const EditorTextView::Colour& colour : view->colouring()) {
            QTextCursor stretch(copy);
            stretch.setPosition(int(colour.from));
            stretch.setPosition(int(colour.to), QTextCursor::KeepAnchor);
            stretch.mergeCharFormat(colour.format);
        }
        // The copy made for the check before is the test's to delete; the bare view's own goes with it.
        QTextDocument* before = bare->document();
        // Read before the swap, while the old document surely still exists.
        const bool made = before && before->parent() == bare;
        bare->setDocument(copy);
        // Comes after setDocument, since until then the bare view still uses this document.
        if (made) delete before;
        bare->setFont(view->font());
        bare->setPalette(view->palette());
        bare->viewport()->setPalette(view->viewport()->palette());
        // Puts both cursors at position 0, so there is no selection and both views show the start
        // of the text.
        for (QPlainTextEdit* each : {static_cast<QPlainTextEdit*>(view), bare})
            each->setTextCursor(QTextCursor(each->document()));
        QCoreApplication::processEvents();
        const QImage grab = test::grabWindow(&window);
        ASSERT_FALSE(grab.isNull());
        const qreal ratio = window.devicePixelRatioF();
        const QSize size = (QSizeF(view->viewport()->size()) * ratio).toSize();
        const QImage drawn = grab.copy(QRect((view->viewport()->mapTo(&window, QPoint()) * ratio), size));
        const QImage expected = grab.copy(QRect((bare->viewport()->mapTo(&window, QPoint()) * ratio), size));
        // The caret blinks, and shows only where the window has the focus: its place is left out.
        const QRect caret = QRectF(QRectF(view->cursorRect()).topLeft() * ratio,
                                   QSizeF(view->cursorRect().size()) * ratio)
                                .toAlignedRect()
                                .adjusted(-2, -2, 2, 2);
        int differing = 0;
        // The two images must agree in each pixel outside the caret's box, which is widened by 2
        // pixels on each side to take in rounding.
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                differing += !caret.contains(x, y) && drawn.pixel(x, y) != expected.pixel(x, y);
        const QString kept = test::keepImages(check, {{"editor", drawn}, {"formats", expected}});
        EXPECT_EQ(differing, 0) << kept.toStdString();
        // Two grabs without colours would be equal too, so a fair amount of green has to be there.
        EXPECT_GT(pixelsOf(drawn, QRect(QPoint(), size), green.foreground().color()), 100) << kept.toStdString();
    };
    compare(QStringLiteral("EditorLongLine"));
    // Edits inside the line: typed inside a stretch, at a stretch's end, over a boundary, and a break.
    const auto edit = [&](int position, int removed, const QString& added) {
        // Works on the buffer's document directly, with no key events. With removed at 0 nothing
        // is selected and the text is only inserted; otherwise insertText replaces the selection.
        QTextCursor cursor(buffer->textStorage());
        cursor.setPosition(position);
        cursor.setPosition(position + removed, QTextCursor::KeepAnchor);
        cursor.insertText(added);
    };
    // Position 1213, the start of group 300 counted from 0. Its dash is at 1215, so "xy" at 1214
    // goes inside the grey stretches and just ahead of a green one.
    const int deep = 13 + 4 * 300;
    edit(deep + 1, 0, QStringLiteral("xy"));
    compare(QStringLiteral("EditorLongLineTyped"));
    // "xy" has moved group 301 to 1219 and its dash to 1221, so the "z" at 1222 lands exactly
    // where that green stretch ends.
    edit(deep + 9, 0, QStringLiteral("z"));
    compare(QStringLiteral("EditorLongLineTypedAtAnEnd"));
    // Three characters have been added by now, so group 304 starts at 1232. Taking out 1233 to
    // 1236 removes its dash with the spaces around it, right up to where the next grey stretch
    // begins.
    edit(deep + 20, 3, QStringLiteral("w"));
    compare(QStringLiteral("EditorLongLineReplaced"));
    // Position 813 is the start of group 200 and lies ahead of the earlier edits, so it needs no
    // shift. The 200 grey stretches that began earlier now run across two blocks.
    edit(13 + 4 * 200, 0, QStringLiteral("\n"));
    compare(QStringLiteral("EditorLongLineBroken"));
    QApplication::setCursorFlashTime(flash);
}

// Makes a real conflict and then lays the banner out in a new window for each width, so neither
// arrangement can be left over from the other.
TEST(EditorLookScreen, TheChangedBannerInOneRowAndStacked) {
    QTemporaryDir folder;
    const QString path = folder.filePath("a.txt");
    test::writeFile(path, "one\n");
    auto buffer = test::localBuffer(path, 14);
    QTextCursor cursor(buffer->textStorage());
    // The buffer now holds "xone" unsaved while the file gets "two". Changes on both sides are
    // what the conflict needs, and checkDisk has to run after the write to see it.
    cursor.insertText("x");
    test::writeFile(path, "two\n");
    test::runTask(buffer->checkDisk());
    ASSERT_TRUE(buffer->conflict());

    for (const int width : {760, 200}) {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* banners = new EditorBanners(*buffer, {}, &window);
        layout->addWidget(banners);
        layout->addStretch(1);
        window.resize(width, 260);
        window.show();
        const QImage grab = test::grabWindow(&window);
        const QString kept =
            test::keepImages(QStringLiteral("EditorChangedBanner%1").arg(width), {{"banner", grab}});
        const FittingRow* row = banners->row();
        // 760 must give one row and 200 the stacked form; the 400 only tells the two widths apart
        // and is not the point at which the row changes.
        EXPECT_EQ(row->arrangement(),
                  width > 400 ? FittingRow::Arrangement::row : FittingRow::Arrangement::stacked)
            << kept.toStdString();
        // A control at exactly its size hint is neither squeezed nor stretched. Its geometry is
        // relative to the row, so it is moved by the row's position before it is held against the
        // window.
        for (const QPointer<QWidget>& control : row->controls()) {
            EXPECT_EQ(control->size(), control->sizeHint()) << kept.toStdString();
            EXPECT_TRUE(window.rect().contains(control->geometry().translated(row->pos())))
                << kept.toStdString();
        }
    }
}

// The card is given its facts directly, with no buffer and no file written by the test.
TEST(EditorLookScreen, TheCardOfAnImage) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* card =
        new FileCardView({QUrl::fromLocalFile("/p/picture.png"), std::nullopt, FileContentKind::binary,
                          245760, std::nullopt, QStringLiteral("PNG image")},
                         {}, &window);
    layout->addWidget(card);
    // What is drawn is found by its difference from white, so the window behind the card has to be
    // white.
    test::paintWhite(window);
    window.resize(420, 320);
    window.show();
    const QImage grab = test::grabWindow(&window);
    const QString kept = test::keepImages("FileCardImage", {{"card", grab}});
    // Right is the last drawn column, hence the - 1 below: in a grab 420 wide, a box from 100 to
    // 319 leaves 100 on the left and 420 - 1 - 319 = 100 on the right.
    const QRect drawn = test::drawnBox(grab, Qt::white, 60);
    ASSERT_FALSE(drawn.isEmpty()) << kept.toStdString();
    // Centred: as much room left and right of what is drawn.
    EXPECT_NEAR(drawn.left(), grab.width() - 1 - drawn.right(), 12 * window.devicePixelRatioF())
        << kept.toStdString();
}

} // namespace
} // namespace corvane

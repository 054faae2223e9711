// The stop notice's capsule over a real window's area: its text fits in it, on one line when there is
// room, on two when there is not, and cut with the whole text in its tooltip when even two are too few.
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Workspace/StopNoticeView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

using StopNoticeScreens = WindowModelTest;

TEST_F(StopNoticeScreens, TheCapsuleFitsItsTextOrCutsItWithTheWholeTextInItsTooltip) {
    insert({.key = "claude:one"});
    auto app = make();
    QWidget area;
    StopNoticeView notice(app->actions(), {}, &area);
    area.show();

    const QString brief = QStringLiteral("Stopped \u201cFix the login page\u201d.");
    const QString longer =
        QStringLiteral("Stopped \u201cFix the login page\u201d. Its conversation can be resumed.");
    // The path is a single word of more than sixty characters, with no space at which a line could
    // be broken.
    const QString path = QStringLiteral("Stopped the session in /home/person/projects/") + QString(40, u'x') +
                         QStringLiteral("/src.");
    // Some six hundred characters, too many for two lines even in the widest area, so this one has
    // to be cut.
    const QString endless = QStringLiteral("Stopped ") + QStringLiteral("a long session name ").repeated(30);
    // Lines 0 and no cut given: as many as the font needs, the text whole or cut.
    const struct {
        int areaWidth;
        QString text;
        bool resumable;
        int lines;
        std::optional<bool> cut;
    } cases[] = {
        {1000, brief, false, 1, false},  {1000, brief, true, 1, false},
        {1000, longer, true, 0, false},  {1000, path, true, 0, std::nullopt},
        {1000, endless, false, 2, true}, {360, longer, true, 0, std::nullopt},
        {200, brief, true, 0, true},
    };
    // One notice serves all cases in turn, so each also checks that the size and tooltip of the
    // case before are replaced.
    for (const auto& one : cases) {
        const std::string which = std::to_string(one.areaWidth) + " " + one.text.left(30).toStdString();
        area.resize(one.areaWidth, 300);
        app->actions().stopNotices().show(one.text, one.resumable ? std::optional(summaryOf("claude:one"))
                                                                  : std::nullopt);
        // Being visible is not enough, as the notice of an earlier case may still be up; its text
        // has to be the new one.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return notice.isVisible() && notice.shown() && notice.shown()->text == one.text;
        })) << which;
        // Handles layout and resize events still queued, so that the geometry measured below is
        // the final one.
        QApplication::processEvents();

        const QLabel* label = notice.textLabel();
        const QFontMetrics metrics(label->font());
        // The label's text carries its line breaks itself, so splitting it gives the lines as
        // drawn.
        const QStringList lines = label->text().split(u'\n');
        if (one.lines) {
            EXPECT_EQ(lines.size(), one.lines) << which;
        }
        EXPECT_LE(lines.size(), 2) << which;
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << which;
        EXPECT_GE(label->height(), lines.size() * metrics.lineSpacing()) << which;
        // Inside the drawn capsule, whose shadow takes the last three pixels.
        EXPECT_TRUE(notice.rect().adjusted(0, 0, 0, -3).contains(label->geometry())) << which;
        EXPECT_LE(notice.width(), StopNoticeView::maximumWidth) << which;
        // The notice has to keep the inset free on both sides: in an area 360 wide it may reach
        // from sideInset to 360 - sideInset.
        EXPECT_TRUE(area.rect()
                        .adjusted(StopNoticeView::sideInset, 0, -StopNoticeView::sideInset, 0)
                        .contains(notice.geometry()))
            << which;
        // A tooltip stands for a cut text: it has to be there with the whole text when something
        // is missing, and be absent otherwise.
        const bool cut = !label->toolTip().isEmpty();
        if (one.cut) {
            EXPECT_EQ(cut, *one.cut) << which;
        }
        if (cut) {
            EXPECT_EQ(label->toolTip(), PlainText::toolTip(one.text)) << which;
        } else {
            // A line break may take the place of a space, so both sides are compared without
            // spaces; every other character has to be there, in order.
            EXPECT_EQ(lines.join(QString()).remove(u' '), QString(one.text).remove(u' ')) << which;
        }
        if (one.resumable) {
            EXPECT_TRUE(notice.rect().contains(notice.resumeButton()->geometry())) << which;
            // The text ends before the button begins, so a long one cannot run beneath it.
            EXPECT_LE(label->geometry().right(), notice.resumeButton()->geometry().left()) << which;
        }
    }
}

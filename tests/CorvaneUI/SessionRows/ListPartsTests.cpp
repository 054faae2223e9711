/*
 * Checks three small list helpers through the widgets they act on. A fixture sets a click catcher
 * as an event filter on a list's viewport and sends it mouse events with made-up timestamps, so
 * single and double clicks are told apart without waiting. The scroll test lays out real widgets
 * and reads their heights back; the notice test compares finished wording and presses the dismiss
 * button.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"
#include "CorvaneUI/SessionRows/RowClickCatcher.h"
#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleHints>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class ClickCatching : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* text : {"one", "two", "three"})
            list.addItem(QString::fromLatin1(text));
        list.resize(200, 120);
        list.show();
        // An item view gets its mouse events through the viewport, so a filter on the list itself
        // would miss them. Installing a filter hands over no ownership, which is why the catcher
        // is a member beside the list.
        list.viewport()->installEventFilter(&catcher);
        catcher.onClick = [this](QPoint) { calls.append(QStringLiteral("click")); };
        catcher.onDoubleClick = [this](QPoint) { calls.append(QStringLiteral("double")); };
    }

    // A press as Qt delivers it: the second of a double click arrives as a double-click event.
    void press(int row, quint64 at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool asDouble = false) {
        const QPoint position = list.visualItemRect(list.item(row)).center();
        QMouseEvent event(asDouble ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, position,
                          list.viewport()->mapToGlobal(position), Qt::LeftButton, Qt::LeftButton, modifiers);
        // Set by hand, so the spacing of clicks comes from the test's numbers and not from how
        // fast it runs.
        event.setTimestamp(at);
        QApplication::sendEvent(list.viewport(), &event);
        QMouseEvent release(QEvent::MouseButtonRelease, position, list.viewport()->mapToGlobal(position),
                            Qt::LeftButton, Qt::NoButton, modifiers);
        release.setTimestamp(at + 1);
        QApplication::sendEvent(list.viewport(), &release);
    }

    QListWidget list;
    RowClickCatcher catcher;
    QStringList calls;
};

TEST_F(ClickCatching, TellsSingleFromDoubleClicksAndLetsTheListSelect) {
    const quint64 interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    quint64 now = 100000;
    press(1, now);
    EXPECT_EQ(calls, QStringList{"click"});
    EXPECT_EQ(list.currentRow(), 1);

    // Ten intervals on, the next press cannot pair up with the one before.
    now += 10 * interval;
    press(0, now);
    press(0, now + 10, Qt::NoModifier, true);
    // A third press 20 ms after the first adds no call: with the click on row 1 from before, four
    // presses leave three entries.
    press(0, now + 20);
    EXPECT_EQ(calls, (QStringList{"click", "click", "double"}));
    EXPECT_EQ(list.currentRow(), 0);

    // Alt is a plain click; Shift and Ctrl call nothing but still reach the list.
    calls.clear();
    now += 10 * interval;
    press(2, now, Qt::AltModifier);
    now += 10 * interval;
    press(1, now, Qt::ShiftModifier);
    now += 10 * interval;
    press(0, now, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList{"click"});
    // Row 0 had the Ctrl press, after rows 2 and 1, so it is current only if that event got past
    // the filter.
    EXPECT_EQ(list.currentRow(), 0);

    // Presses further apart than the interval are single clicks.
    calls.clear();
    now += 10 * interval;
    press(1, now);
    press(1, now + interval + 1);
    EXPECT_EQ(calls, (QStringList{"click", "click"}));
}

TEST(ScrollingWhenFull, IsAsTallAsItsContentUntilItMustScroll) {
    const auto placed = [](int offered) {
        auto host = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(host.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* content = new QWidget;
        content->setFixedHeight(120);
        auto* scrolling = new ScrollsWhenFull(content);
        column->addWidget(scrolling);
        // The stretch takes the height left over, 400 - 120 = 280 in the first case, so the
        // scroller is not pulled taller to fill the column.
        column->addStretch(1);
        host->resize(200, offered);
        host->show();
        // Lets pending layout work finish before the sizes are read; they are copied out because
        // the host dies on return.
        QApplication::processEvents();
        return std::pair(scrolling->height(), scrolling->verticalScrollBar()->maximum());
    };
    EXPECT_EQ(placed(400), std::pair(120, 0));
    // With 80 of the 120 units in view, the remaining 40 are the scroll range.
    EXPECT_EQ(placed(80), std::pair(80, 40));
}

TEST(FormatNotices, NameTheAgentTheComputerAndTheProblem) {
    FormatNotice claude{.provider = ProviderID::claudeCode,
                        .problem = QStringLiteral("session register entries")};
    const QString claudeCli = claude.cli();
    EXPECT_EQ(FormatNoticeBanner::title(claude, std::nullopt),
              "Corvane can\u2019t make sense of part of " + claudeCli);
    EXPECT_EQ(FormatNoticeBanner::dismissHelp(claude, std::nullopt),
              "Hide this until Claude Code is updated");
    EXPECT_EQ(FormatNoticeBanner::detail(claude), "Session register entries. " + claude.consequence());

    // An empty problem has no first letter to capitalise, and the detail must still be built.
    FormatNotice codex{.provider = ProviderID::codex, .problem = QString()};
    EXPECT_EQ(FormatNoticeBanner::title(codex, QStringLiteral("Studio")),
              "Corvane can\u2019t make sense of part of " + codex.cli() + " on Studio");
    EXPECT_EQ(FormatNoticeBanner::dismissHelp(codex, QStringLiteral("Studio")),
              "Hide this until Codex on Studio is updated");
    EXPECT_EQ(FormatNoticeBanner::detail(codex), ". " + codex.consequence());

    int dismissed = 0;
    FormatNoticeBanner banner(claude, std::nullopt, [&] { ++dismissed; });
    banner.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
    // Plain text keeps Qt from reading markup into a title that carries a computer's name.
    EXPECT_EQ(banner.findChild<QLabel*>(QStringLiteral("title"))->textFormat(), Qt::PlainText);
}

} // namespace

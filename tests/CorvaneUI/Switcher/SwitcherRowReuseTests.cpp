// The switcher panel shows a new answer in the rows it already has: nothing of the previous answer may stay on
// a reused row (its text, its selection, what a click chooses), and rows the answer does not need are hidden.
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Switcher/SessionSwitcherView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class SwitcherRowReuse : public ListsTest {
protected:
    void SetUp() override {
        ListsTest::SetUp();
        ASSERT_TRUE(home.isValid());
        switcher = std::make_unique<SessionSwitcherModel>(
            *store, 25, 120ms, std::make_shared<LocalSubfolders>(1s), home.path(), *clock);
        SessionSwitcherView::Host host;
        host.isVisible = [] { return true; };
        host.hide = [] {};
        host.openSelection = [](bool) {};
        host.choose = [this](const SearchHit& hit, bool) { chosen.append(hit.summary.key().identifier()); };
        panel = std::make_unique<SessionSwitcherView>(*switcher, host);
        panel->resize(560, 400);
        panel->show();
    }
    void TearDown() override {
        panel.reset();
        switcher.reset();
        ListsTest::TearDown();
    }
    void reloaded(qsizetype rows) {
        switcher->reload();
        ASSERT_TRUE(runUntil([&] { return switcher->results().size() == rows && !switcher->isSearching(); }));
        QTest::qWait(20);
    }
    // The session rows shown, top to bottom.
    QList<SessionRowView*> shownRows() const {
        QList<SessionRowView*> shown;
        for (SessionRowView* row : panel->findChildren<SessionRowView*>())
            if (row->isVisibleTo(panel.get())) shown.append(row);
        std::sort(shown.begin(), shown.end(), [this](SessionRowView* a, SessionRowView* b) {
            return a->mapTo(panel.get(), QPoint()).y() < b->mapTo(panel.get(), QPoint()).y();
        });
        return shown;
    }

    QTemporaryDir home;
    std::unique_ptr<SessionSwitcherModel> switcher;
    std::unique_ptr<SessionSwitcherView> panel;
    QStringList chosen;
};

} // namespace

TEST_F(SwitcherRowReuse, ANewAnswerLeavesNothingOfTheOldOnAReusedRow) {
    for (int i = 0; i < 3; ++i)
        insert({.key = QStringLiteral("claude:r%1").arg(i),
                .lastActivity = QStringLiteral("2026-03-0%1 10:00:00.000").arg(i + 1),
                .title = QStringLiteral("old title %1").arg(i)});
    switcher->start();
    reloaded(3);
    switcher->selectNext();
    switcher->selectNext();
    ASSERT_EQ(switcher->selection(), 2);
    ASSERT_EQ(shownRows().size(), 3);
    ASSERT_TRUE(shownRows()[2]->inputs().isSelected);

    // The newest session goes, the others are renamed: two rows remain, built from the new answer.
    exec("DELETE FROM sessions WHERE session_key = 'claude:r2'");
    exec("UPDATE sessions SET provider_title = 'new title ' || substr(session_key, 9)");
    reloaded(2);
    const QList<SessionRowView*> rows = shownRows();
    ASSERT_EQ(rows.size(), 2);
    const QStringList labels = panel->rowLabels();
    ASSERT_EQ(labels.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rows[i]->inputs().session, switcher->results()[i].summary) << i;
        EXPECT_TRUE(labels[i].contains(QStringLiteral("new title"))) << labels[i].toStdString();
        EXPECT_FALSE(labels[i].contains(QStringLiteral("old title"))) << labels[i].toStdString();
        // One row carries the selection, the one the model selects.
        EXPECT_EQ(rows[i]->inputs().isSelected, i == switcher->selection()) << i;
    }

    // A click on a reused row chooses the session it shows now.
    auto* clickable = rows[0]->parentWidget();
    QTest::mouseClick(clickable, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(chosen, QStringList{switcher->results()[0].summary.key().identifier()});

    // An empty answer hides every row; the next fills them again.
    exec("DELETE FROM sessions");
    reloaded(0);
    EXPECT_TRUE(shownRows().isEmpty());
    EXPECT_TRUE(panel->rowLabels().isEmpty());
    insert({.key = QStringLiteral("claude:back"), .title = QStringLiteral("back again")});
    reloaded(1);
    ASSERT_EQ(shownRows().size(), 1);
    EXPECT_TRUE(panel->rowLabels()[0].contains(QStringLiteral("back again")));
}

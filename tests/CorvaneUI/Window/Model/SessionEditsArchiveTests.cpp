// The names of group archives and their undo bar on the virtual clock.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

// Checks how a group archive is worded for undo, and how long the bar offering that undo stays up.
// The first test calls the naming and filtering helpers directly, with no window or clock. The
// second drives a whole window model on the virtual clock, so time passes only through advance(),
// and each advance is followed by settle() before the state is read.
TEST(WindowGroupArchive, UndoNamesAndBulkTitles) {
    const QList<SessionKey> three{key("claude:a"), key("claude:b"), key("claude:c")};
    struct Case {
        SessionEdits::GroupArchive change;
        QString name;
    };
    // A group name wins over the count: three keys with "Work" give "Archive Work", and without it
    // "Archive 3 Sessions". A session name does not reach this text, so "Fix" still gives "Archive
    // 1 Session".
    const Case cases[] = {
        {{.keys = three, .archived = true, .groupName = QStringLiteral("Work")},
         QStringLiteral("Archive Work")},
        {{.keys = three, .archived = false, .groupName = QStringLiteral("Work")},
         QStringLiteral("Unarchive Work")},
        {{.keys = three, .archived = true}, QStringLiteral("Archive 3 Sessions")},
        {{.keys = {key("claude:a")}, .archived = true, .sessionName = QStringLiteral("Fix")},
         QStringLiteral("Archive 1 Session")},
        {{.keys = {key("claude:a")}, .archived = false}, QStringLiteral("Unarchive 1 Session")},
    };
    for (const Case& test : cases)
        EXPECT_EQ(test.change.actionName(), test.name);
    // Zero takes the plural; the singular is for a count of one.
    EXPECT_EQ(SessionEdits::bulkTitle(QStringLiteral("Pin"), 0), QStringLiteral("Pin 0 Sessions"));
    EXPECT_EQ(SessionEdits::bulkTitle(QStringLiteral("Unpin"), 12), QStringLiteral("Unpin 12 Sessions"));

    ProjectGroup group{.id = ProjectKey::local(QStringLiteral("/work")),
                       .sessions = {summary(SummaryRow{.key = "claude:a", .archived = true}),
                                    summary("claude:b"),
                                    summary(SummaryRow{.key = "claude:c", .archived = true})}};
    EXPECT_EQ(keysOf(SessionEdits::archivedSessions(group)), (QStringList{"claude:a", "claude:c"}));
    // The higher index goes first. Removing index 0 first would leave two sessions, and
    // removeAt(2) would then be out of range.
    group.sessions.removeAt(2);
    group.sessions.removeAt(0);
    EXPECT_TRUE(SessionEdits::archivedSessions(group).isEmpty());
}

TEST_F(WindowModelTest, TheUndoBarStaysTenSecondsFromTheLatestChange) {
    auto model = make();
    const SessionEdits::GroupArchive first{.keys = {key("claude:a")}, .archived = true};
    const SessionEdits::GroupArchive second{
        .keys = {key("claude:b")}, .archived = true, .groupName = QStringLiteral("Work")};
    // Attached before the first show() so that the counts below start from zero.
    QSignalSpy changed(&model->edits(), &SessionEdits::reversibleGroupArchiveChanged);

    model->edits().show(first);
    clock->advance(std::chrono::seconds(6));
    settle();
    model->edits().show(second);
    clock->advance(std::chrono::seconds(6));
    settle();
    // Twelve seconds after the first change but six after the second: a deadline left over from
    // the first would have cleared the bar at ten.
    EXPECT_EQ(model->edits().reversibleGroupArchive(), second);
    clock->advance(std::chrono::milliseconds(3900));
    settle();
    EXPECT_EQ(model->edits().reversibleGroupArchive(), second);
    // 6 s + 3.9 s + 0.1 s reaches exactly ten seconds from the second change.
    clock->advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(model->edits().reversibleGroupArchive(), std::nullopt);
    // One signal for each show() and one for the clearing.
    EXPECT_EQ(changed.count(), 3);

    // An equal change written twice tells observers once.
    model->edits().setReversibleGroupArchive(first);
    model->edits().setReversibleGroupArchive(first);
    EXPECT_EQ(changed.count(), 4);
    // Showing or setting a group archive pushes nothing onto the window's undo stack.
    EXPECT_EQ(model->undoStack().count(), 0);

    // A window closed while its bar waits is not touched when the time comes.
    model->edits().show(second);
    // Destroys the model with the bar's wait still pending; a callback that still reached into it
    // would run during the advance or settle below.
    model.reset();
    clock->advance(SessionEdits::undoBarDuration);
    settle();
}

// The compact row of a session in a project's block: its spoken label as a table, its accessibility
// actions and its context menu, over a real window model and runner under the offscreen platform.
#include "../Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Sidebar/CompactSessionRow.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QAccessible>
#include <QMenu>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks the compact row from its spoken label up to its actions and menu. The label table calls
// the static accessibilityLabel with hand-made readings, so it needs neither a window nor a
// runner. The fixture tests build a model with makeWithRunner first, since each row takes its
// sidebar model from it, and then work the row through Qt's accessibility interface or a filled
// QMenu. Their sessions come from compactSession, which fixes title and folder and takes the
// provider from the key; adjust runs last and may override any of these. The raw key must parse,
// because the result is dereferenced directly.
SessionSummary compactSession(const QString& key,
                              const std::function<void(SessionSummary::Fields&)>& adjust = {}) {
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(key)};
    fields.provider = fields.key.provider().value_or(ProviderID::claudeCode);
    fields.displayName = QStringLiteral("Fix the build");
    fields.project = folder(QStringLiteral("/work/site"));
    if (adjust) adjust(fields);
    return SessionSummary(std::move(fields));
}

class CompactRowTest : public WindowWithRunnerTest {};

} // namespace

TEST(CompactRowLabel, SpokenLabelTable) {
    const MachineBadge studio{.machine = MachineID::fromIdentity("studio"), .name = "studio"};
    const ReportedActivity waiting{.state = SessionState::waitingForInput()};
    const ReportedActivity permission{.state = SessionState::running(),
                                      .attention = AttentionReason::permissionRequested()};
    const SessionSummary plain = compactSession("claude:a");
    const SessionSummary moved = compactSession("codex:b", [](auto& f) {
        f.availability = SessionAvailability::folderMissing;
        f.isPinned = true;
    });
    using Reading = CompactSessionRow::Reading;
    struct Case {
        const char* name;
        SessionSummary session;
        std::optional<QString> folder;
        Reading reading;
        QString label;
    };
    // isRunning gates the whole state part: the first case has a waiting activity and an unread
    // turn, yet its label ends after the provider. The last case fills every optional part, so it
    // alone fixes their order.
    const Case cases[] = {
        {"idle: no state part, even with an old activity", plain, std::nullopt,
         Reading{.activity = waiting, .hasUnreadTurn = true}, "Fix the build, Claude Code"},
        {"running without a report", plain, std::nullopt, Reading{.isRunning = true},
         "Fix the build, Claude Code, Running"},
        {"waiting with an unread turn", plain, std::nullopt,
         Reading{.isRunning = true, .activity = waiting, .hasUnreadTurn = true},
         "Fix the build, Claude Code, Waiting for input, unread"},
        {"waiting, read", plain, std::nullopt, Reading{.isRunning = true, .activity = waiting},
         "Fix the build, Claude Code, Waiting for input"},
        {"attention is never unread", plain, std::nullopt,
         Reading{.isRunning = true, .activity = permission, .hasUnreadTurn = true},
         "Fix the build, Claude Code, " + SessionWording::label(permission)},
        {"every part", moved, QStringLiteral("site"), Reading{.isShownElsewhere = true, .machine = studio},
         "Fix the build, Codex, in site, Folder missing, on studio, Pinned, In another window"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(CompactSessionRow::accessibilityLabel(test.session, test.folder, test.reading), test.label);
    }
}

TEST_F(CompactRowTest, ReadsTheRunnerAndResumesThroughItsNamedAction) {
    auto model = makeWithRunner();
    // Put in before the row is built, because the checks below read the row at once, with no event
    // loop run in between.
    world.put(runner::entry(QStringLiteral("claude:running")));
    const SessionSummary running = compactSession("claude:running");
    const SessionSummary idle = compactSession("claude:idle");

    CompactSessionRow row(sidebarModel(*model), running, std::nullopt, std::nullopt, {});
    EXPECT_TRUE(row.reading().isRunning);
    EXPECT_EQ(row.accessibleName(), "Fix the build, Claude Code, Running");
    // The idle key was never put into the world, so this shows that the reading is matched by
    // session key and not by whether something is running.
    EXPECT_FALSE(CompactSessionRow::read(sidebarModel(*model), idle).isRunning);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    // Without children the row is a single element to a screen reader, and its label has to carry
    // everything.
    EXPECT_EQ(accessible->childCount(), 0);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(),
              (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Resume")}));
    actions->doAction(QStringLiteral("Resume"));
    EXPECT_TRUE(open.contains(running.key())) << "a running session opens as a tab";
    ASSERT_TRUE(model->tabs().openSession());
    EXPECT_EQ(model->tabs().openSession()->key(), running.key());

    // The open session is still the running one here. Pressing a row for another session makes the
    // change visible, so the check below cannot pass on what Resume left behind.
    CompactSessionRow other(sidebarModel(*model), idle, std::nullopt, QStringLiteral("site"), {});
    QAccessible::queryAccessibleInterface(&other)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(model->tabs().openSession());
    EXPECT_EQ(model->tabs().openSession()->key(), idle.key());
}

TEST_F(CompactRowTest, ItsMenuTakesTheSessionOutOfItsBlocksProject) {
    auto model = makeWithRunner();
    // QMenu takes a single ampersand as a mnemonic marker, so the name must reach the menu as
    // "&&Work". The characters U+2068 and U+2069 around it isolate its text direction from the
    // rest of the sentence.
    const UserProject work{.id = UserProjectID::make(), .name = QStringLiteral("&Work")};
    const SessionSummary member = compactSession("claude:a", [&](auto& f) { f.userProjects = {work.id}; });
    const SessionSummary stranger = compactSession("claude:b");
    // Both sessions get a row in the same project's block, so a difference between their menus
    // comes from membership alone. The texts are copied out because the actions die with the menu.
    const auto texts = [&](const SessionSummary& session) {
        CompactSessionRow row(sidebarModel(*model), session, work, std::nullopt, {});
        QMenu menu;
        row.fillMenu(menu);
        QStringList shown;
        for (QAction* action : menu.actions())
            if (!action->isSeparator()) shown.append(action->text());
        return shown;
    };
    const QStringList menu = texts(member);
    EXPECT_TRUE(menu.contains("Remove from \u2068&&Work\u2069")) << menu.join(u'|').toStdString();
    EXPECT_FALSE(menu.contains("Open in Grid"));
    EXPECT_FALSE(texts(stranger).contains("Remove from \u2068&&Work\u2069"));
}

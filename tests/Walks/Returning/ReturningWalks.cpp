// Walk: what went away comes back. The agents' folders renamed while the program was closed leave every
// session's transcript deleted (the list empty, search finding nothing, the restored tab unable to resume);
// renamed back with their files and times as they were, the next start lists them all again, finds them, and
// the tab draws its conversation and offers Resume; so does a copy put back as `cp -a` makes it. The project folders moved away before
// a first start leave the list empty with its note about moved folders; moved back, the sessions are listed
// again without a restart, and at the next start.
#include "Walks/support/Walk.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcess>

#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const QString parser = QStringLiteral("Work on the parser: tokens");
const QString cantResume = QStringLiteral("Transcript deleted · can't resume");
const QString listedAgain = QStringLiteral("A session is listed again once its folder is back where it was, or once "
                                           "you locate its new folder.");

class Returning : public Walk {
protected:
    // Both agents' folders, where they keep their transcripts.
    QStringList agentFolders() { return {home().filePath(QStringLiteral("claude")), home().filePath(QStringLiteral("codex"))}; }
    ::testing::AssertionResult renameAll(const QStringList& folders, const QString& from, const QString& to) {
        for (const QString& folder : folders)
            if (!QDir().rename(folder + from, folder + to))
                return ::testing::AssertionFailure() << "could not rename " << folder.toStdString() << from.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Opens the switcher, types `words` and answers whether `first` is its first row (empty: "Nothing
    // matches." shows), then closes it.
    ::testing::AssertionResult searchFinds(const QString& words, const QString& first, const QString& grab) {
        person.press(QStringLiteral("ctrl+shift+k"));
        if (!waitFor([] { return !switcherRows().isEmpty() || showing(QStringLiteral("No sessions yet.")); }))
            return ::testing::AssertionFailure() << "no switcher: " << visibleText().toStdString();
        person.type(words);
        const auto answered = [&] {
            return first.isEmpty() ? showing(QStringLiteral("Nothing matches.")) != nullptr && switcherRows().isEmpty()
                                   : switcherRows().value(0) == first;
        };
        bool found = waitFor(answered);
        // Nothing found stays so once the search has had its time.
        if (found && first.isEmpty()) {
            pause(1500ms);
            found = answered();
        }
        look(grab);
        const QString rows = switcherRows().join(u'|');
        person.press(QStringLiteral("Escape"));
        waitFor([] { return switcherRows().isEmpty(); });
        if (!found) return ::testing::AssertionFailure() << "rows: " << rows.toStdString() << " / " << visibleText().toStdString();
        return ::testing::AssertionSuccess();
    }

    int unlisted() { return home().query(QStringLiteral("SELECT count(*) FROM sessions WHERE availability <> 'ok'")).toInt(); }
};

// The restored tab's front session, titled in the window's title, once the index has settled.
bool frontIs(QMainWindow* window, const QString& name) { return window && window->windowTitle().contains(name); }

TEST_F(Returning, TheAgentsFoldersAwayAndBackWithTheirTimes) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(parser));
    ASSERT_TRUE(selectByMouse(parser));
    ASSERT_TRUE(waitFor([this] { return frontIs(window(), parser); })) << window()->windowTitle().toStdString();
    look(QStringLiteral("listed"));
    endProgram();

    // Away: every transcript is gone at the start.
    ASSERT_TRUE(renameAll(agentFolders(), {}, QStringLiteral("-away")));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("No sessions yet\n"), true) != nullptr; }, 60s))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return showing(cantResume, true) != nullptr; })) << visibleText().toStdString();
    look(QStringLiteral("away"));
    EXPECT_TRUE(searchFinds(QStringLiteral("quinceberry"), {}, QStringLiteral("away-search")));
    endProgram();

    // Renamed back, files and times as they were: the next start lists every session again.
    ASSERT_TRUE(renameAll(agentFolders(), QStringLiteral("-away"), {}));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(parser, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));
    EXPECT_TRUE(waitFor([this] { return frontIs(window(), parser); })) << window()->windowTitle().toStdString();
    EXPECT_TRUE(waitFor([] { return button(QStringLiteral("Resume")) != nullptr; })) << visibleText().toStdString();
    EXPECT_EQ(showing(cantResume, true), nullptr) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return !conversationLines().isEmpty(); })) << "the restored tab draws its turns";
    EXPECT_EQ(showing(QStringLiteral("No conversation to show yet.")), nullptr);
    look(QStringLiteral("back"));
    EXPECT_TRUE(searchFinds(QStringLiteral("quinceberry"), QStringLiteral("Import the bank files"),
                            QStringLiteral("back-search")));
    const QString deletedOnlyByFixture = home().query(
        QStringLiteral("SELECT count(*) FROM sessions WHERE availability = 'transcript_deleted'"));
    endProgram();

    // Away again, then a copy put back (new files, the same times and bytes): listed again as well.
    ASSERT_TRUE(renameAll(agentFolders(), {}, QStringLiteral("-away")));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("No sessions yet\n"), true) != nullptr; }, 60s))
        << visibleText().toStdString();
    endProgram();
    for (const QString& folder : agentFolders()) {
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-a"), folder + QStringLiteral("-away"), folder});
        ASSERT_TRUE(copy.waitForFinished(20000) && copy.exitCode() == 0) << copy.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(parser, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return button(QStringLiteral("Resume")) != nullptr; })) << visibleText().toStdString();
    EXPECT_EQ(showing(cantResume, true), nullptr) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return !conversationLines().isEmpty(); })) << "the restored tab draws its turns";
    look(QStringLiteral("copied-back"));
    EXPECT_TRUE(searchFinds(QStringLiteral("quinceberry"), QStringLiteral("Import the bank files"),
                            QStringLiteral("copied-back-search")));
    EXPECT_EQ(home().query(QStringLiteral("SELECT count(*) FROM sessions WHERE availability = 'transcript_deleted'")),
              deletedOnlyByFixture);
}

class MovedFolders : public Returning {
protected:
    // The folders the walk's sessions ran in, all of them under the home.
    QStringList projectFolders() { return {home().folder(QStringLiteral("work")), home().folder(QStringLiteral("notes"))}; }

    // A first start with the folders moved away: nothing is listed, and the note says why and how a session
    // comes back.
    void startWithFoldersAway() {
        makeHome(WalkHome::Agents::both).placeTranscripts();
        ASSERT_TRUE(renameAll(projectFolders(), {}, QStringLiteral("-away")));
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("No sessions listed\n"), true) != nullptr; }, 60s))
            << visibleText().toStdString();
        EXPECT_TRUE(showing(QStringLiteral("sessions were found whose folders have moved, so they are not listed. ") +
                                listedAgain,
                            true))
            << visibleText().toStdString();
        look(QStringLiteral("moved-away"));
        EXPECT_TRUE(searchFinds(QStringLiteral("quinceberry"), {}, QStringLiteral("moved-away-search")));
    }
};

TEST_F(MovedFolders, BackWithoutARestart) {
    ASSERT_NO_FATAL_FAILURE(startWithFoldersAway());
    const int movedAway = unlisted();
    ASSERT_GT(movedAway, 0);
    ASSERT_TRUE(renameAll(projectFolders(), QStringLiteral("-away"), {}));
    // The folders are looked at again by the pass that follows the indexer's minute.
    ASSERT_TRUE(waitForSteadyLine(parser, 90s)) << visibleText().toStdString();
    EXPECT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));
    EXPECT_EQ(showing(listedAgain, true), nullptr);
    look(QStringLiteral("back"));
    EXPECT_TRUE(searchFinds(QStringLiteral("quinceberry"), QStringLiteral("Import the bank files"),
                            QStringLiteral("back-search")));
    EXPECT_LT(unlisted(), movedAway) << "only the sessions of the folder that never was stay out";
}

TEST_F(MovedFolders, BackAtTheNextStart) {
    ASSERT_NO_FATAL_FAILURE(startWithFoldersAway());
    endProgram();
    ASSERT_TRUE(renameAll(projectFolders(), QStringLiteral("-away"), {}));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(parser, 60s)) << visibleText().toStdString();
    EXPECT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));
    EXPECT_EQ(showing(listedAgain, true), nullptr);
    look(QStringLiteral("back-at-start"));
}

} // namespace
} // namespace corvane::test

// Walks on another computer that other people use too, and on sessions there that end with its tmux:
// - Another account there runs Codex (two processes named codex, as its package starts them): a Codex session
//   the person starts there is bound to its conversation once it has a prompt (its row and the window's title
//   leave "Codex · starting" for the prompt's words), Resume of it once it has ended asks nothing, and when the
//   program's tmux there dies by SIGSEGV the notice, the tab and the row each say the conversation can be
//   resumed.
// - A Codex there that never began a conversation (at its sign-in screen), while another conversation there
//   comes into the index, when that tmux dies: the notice, the tab and the row each say it ended before any
//   conversation began, and nothing offers Resume.

#include "Walks/support/RemoteWalk.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

#include <unistd.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class SharedComputer : public RemoteWalk {
protected:
    // Programs of the other account, ended with the walk.
    struct OtherAccount {
        QTemporaryDir folder;
        std::vector<std::unique_ptr<QProcess>> programs;
        ~OtherAccount() {
            for (const auto& program : programs) {
                program->kill();
                program->waitForFinished();
            }
        }
    };

    // Starts a copy of sleep at `relative` in the other account's folder, run as the account 65534.
    static bool runAsOtherAccount(OtherAccount& other, const QString& relative) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString program = other.folder.filePath(relative);
        QDir().mkpath(QFileInfo(program).path());
        if (!QFile::copy(QStringLiteral("/bin/sleep"), program)) return false;
        for (QString path = program; path.startsWith(other.folder.path()); path = QFileInfo(path).path())
            QFile::setPermissions(path, QFileDevice::Permissions(0x7755));
        auto process = std::make_unique<QProcess>();
        process->start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--clear-groups"), program, QStringLiteral("3600")});
        if (!process->waitForStarted()) return false;
        other.programs.push_back(std::move(process));
        return true;
    }

    // The pid of the program's tmux server there.
    QString serverThere() {
        for (const QString& socket : programsSockets())
            if (const QString pid = tmuxThere({QStringLiteral("-S"), socket, QStringLiteral("display-message"),
                                               QStringLiteral("-p"), QStringLiteral("#{pid}")})
                                        .trimmed();
                !pid.isEmpty())
                return pid;
        return {};
    }

    static bool bannerShows() {
        for (QWidget* widget : visibleWidgets())
            if (widget->inherits("corvane::EndedBanner")) return true;
        return false;
    }

    // Starts the Codex there in `folder` from the New Session sheet, once the computer shows.
    ::testing::AssertionResult startCodexThere(const QString& folder) {
        if (!waitFor([] { return named(QStringLiteral("Where sessions run")) != nullptr; }, 60s))
            return ::testing::AssertionFailure() << "the computer does not show: " << visibleText().toStdString();
        person.press(QStringLiteral("ctrl+shift+n"));
        if (!waitFor([this] { return sheet() != nullptr; }))
            return ::testing::AssertionFailure() << "the New Session sheet did not open";
        return startThere(folder, QStringLiteral("Codex"));
    }

    const QString notice = QStringLiteral("tmux on ") + remoteComputerName +
                           QStringLiteral(", which held your sessions there, ended unexpectedly.");
};

TEST_F(SharedComputer, AnotherAccountsCodexThereLeavesTheSessionBoundAndResumable) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "only root can run programs as another account (with setpriv)";
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    home().letCodexBeFound(QStringLiteral("scripted"));
    ASSERT_TRUE(addedInAnEarlierRun());
    OtherAccount other;
    ASSERT_TRUE(runAsOtherAccount(other, QStringLiteral("lib/node_modules/@openai/codex/bin/codex")));
    ASSERT_TRUE(runAsOtherAccount(other, QStringLiteral("lib/codex/codex")));
    const QString folder = folderThere(QStringLiteral("work/apricots"));

    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startCodexThere(folder));
    ASSERT_TRUE(waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Scripted codex")); }, 60s))
        << "Codex runs there in " << folder.toStdString();
    typeInTerminal(QStringLiteral("Thin the apricots\n"));
    ASSERT_TRUE(waitFor([&] { return echoes(programsScreen(folder), QStringLiteral("Thin the apricots")); }))
        << programsScreen(folder).toStdString();

    // Bound to its conversation: the title and the open row take the prompt's words.
    EXPECT_TRUE(waitFor([this] { return window()->windowTitle().contains(QStringLiteral("Thin the apricots")); },
                        120s))
        << window()->windowTitle().toStdString();
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Thin the apricots")) != nullptr; }, 20s))
        << visibleText().toStdString();
    EXPECT_EQ(showing(QStringLiteral("starting"), true), nullptr) << visibleText().toStdString();
    look(QStringLiteral("bound-beside-another-account"));

    // Ended, it is resumed without a question about what runs there.
    typeInTerminal(QStringLiteral("quit\n"));
    ASSERT_TRUE(waitFor([] { return bannerShows() && button(QStringLiteral("Resume")); }, 60s))
        << visibleText().toStdString();
    person.click(button(QStringLiteral("Resume")));
    EXPECT_FALSE(waitFor([] { return showing(QStringLiteral("Corvane can't tell whether"), true) != nullptr; }, 5s))
        << visibleText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !bannerShows() && terminal() != nullptr; }, 60s)) << visibleText().toStdString();
    ASSERT_TRUE(waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Scripted codex")); }, 60s));
    look(QStringLiteral("resumed-beside-another-account"));

    // Its tmux there dies: the notice, the tab and the row agree that the conversation can be resumed.
    const QString server = serverThere();
    ASSERT_FALSE(server.isEmpty());
    ASSERT_EQ(::kill(server.toInt(), SIGSEGV), 0);
    EXPECT_TRUE(waitFor(
        [&] {
            return showing(notice + QStringLiteral(" 1 session ended with it; its conversation can be resumed."));
        },
        60s))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor(
        [] {
            return bannerShows() &&
                   showing(QStringLiteral("The process ended with tmux, which held it. The conversation is still "
                                          "there.")) &&
                   button(QStringLiteral("Resume"));
        },
        20s))
        << visibleText().toStdString();
    EXPECT_TRUE(showing(QStringLiteral("Thin the apricots"))) << visibleText().toStdString();
    EXPECT_EQ(showing(QStringLiteral("starting"), true), nullptr) << visibleText().toStdString();
    look(QStringLiteral("ended-with-tmux-there"));
}

TEST_F(SharedComputer, ACodexThereThatNeverBeganAConversationEndsWithItsTmux) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(makeComputer());
    ASSERT_TRUE(codexWaitingForSignIn(false));
    ASSERT_TRUE(addedInAnEarlierRun());
    const QString folder = folderThere(QStringLiteral("work/plums"));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(startCodexThere(folder));
    ASSERT_TRUE(
        waitFor([&] { return programsScreen(folder).contains(QStringLiteral("Sign in with ChatGPT")); }, 60s));
    ASSERT_TRUE(waitFor([this] { return window()->windowTitle().contains(QStringLiteral("Codex \u00B7 starting")); }))
        << window()->windowTitle().toStdString();
    // A conversation written there meanwhile comes into the index, and the window takes in the rows it lists.
    const QString id = QStringLiteral("b2000000-0000-4000-8000-000000000007");
    ASSERT_TRUE(pearsTranscriptThere(id));
    ASSERT_TRUE(waitFor(
        [&] {
            return home().query(QStringLiteral("SELECT count(*) FROM sessions WHERE transcript_path LIKE '%") + id +
                                QStringLiteral("%'")) == u"1";
        },
        90s));
    pause(2s);

    const QString server = serverThere();
    ASSERT_FALSE(server.isEmpty());
    ASSERT_EQ(::kill(server.toInt(), SIGSEGV), 0);
    EXPECT_TRUE(waitFor(
        [&] {
            return showing(notice + QStringLiteral(" 1 session ended with it before any conversation began, so "
                                                   "there is none to resume."));
        },
        60s))
        << visibleText().toStdString();
    EXPECT_TRUE(waitFor(
        [] {
            return bannerShows() && showing(QStringLiteral("The process ended with tmux, which held it. It ended "
                                                           "before any conversation began, so there is none to "
                                                           "resume."));
        },
        20s))
        << visibleText().toStdString();
    EXPECT_EQ(button(QStringLiteral("Resume")), nullptr) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Codex \u00B7 ended with tmux")) != nullptr; }, 20s))
        << visibleText().toStdString();
    EXPECT_TRUE(window()->windowTitle().contains(QStringLiteral("Codex \u00B7 ended with tmux")))
        << window()->windowTitle().toStdString();
    EXPECT_EQ(showing(QStringLiteral("starting"), true), nullptr) << visibleText().toStdString();
    look(QStringLiteral("never-began-ended-with-tmux"));
}

} // namespace
} // namespace corvane::test

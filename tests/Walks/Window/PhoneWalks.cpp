// Walk: the phone console as a person meets it, with the scripted agent as a Claude Code that offers Remote
// Control and the built helper beside the program:
// - the window's notice names the console in the Claude app; "Got it" ends it for good;
// - Settings › Claude App reads its name in the Code list; the switch off stops it, on starts it again;
// - a message from the phone, typed into the console's pane as the Claude app would: "list" lists the
//   sessions, "new" then "1" starts a session in the first place, in the program's tmux server;
// - a console held at a checkbox menu: the bar sends the person to Settings › Claude App, where "Reject All"
//   answers it and the console comes up; Ctrl+Q asks, saying that the console stays running, and its Quit
//   leaves it running for the next start to take back.
#include "Walks/support/Walk.h"

#include "Corvane/Quitting/QuitQuestion.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Settings/PhoneConsoleViews.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"

#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Kind = PhoneConsole::Status::Kind;

class PhoneWalk : public Walk {
protected:
    // A person who has used the program before (the welcome is over), with a Claude Code that offers Remote
    // Control and whose console session registers with a bridge once its start-up steps are done.
    void prepare(const QByteArray& steps) {
        WalkHome& walkHome = makeHome(WalkHome::Agents::both);
        walkHome.placeTranscripts();
        walkHome.environment().set("SCRIPTED_REMOTE_CONTROL", QStringLiteral("1"));
        UserDefaults defaults(UserDefaults::standardPath());
        defaults.setValue(QStringLiteral("Welcome.Finished"), true);
        setSteps(steps);
    }
    void setSteps(const QByteArray& steps) {
        const QString file = claudeData() + QStringLiteral("/scripted-steps");
        if (steps.isEmpty())
            QFile::remove(file);
        else
            writeFile(file, steps);
    }
    QString claudeData() { return home().filePath(QStringLiteral("claude")); }
    PhoneConsole* phone() const { return app() ? app()->bootstrap().phone() : nullptr; }
    bool consoleIs(Kind kind, std::chrono::milliseconds limit = 60s) {
        return waitFor([&] { return phone() && phone()->status().kind == kind; }, limit);
    }
    SettingsView* settings() const { return app() ? app()->settingsWindow() : nullptr; }
    PhoneSettingsView* tab() const { return settings() ? settings()->claudeApp() : nullptr; }
    QString statusWords() const {
        PhoneSettingsView* page = tab();
        return page && page->status() ? page->status()->words()->text() : QString();
    }
    QString stored(const QString& key) {
        return QJsonDocument::fromJson(fileContents(UserDefaults::standardPath())).object().value(key).toString();
    }
    // The console's pane in the program's tmux server: the one running in the console's folder.
    QString consoleFolder() const {
        return app()->bootstrap().services()->configuration().consoleDirectory();
    }
    QStringList consolePanes() {
        QStringList found;
        for (const QString& pane : home().panes())
            if (pane.section(u' ', 1, 1) == consoleFolder()) found.append(pane.section(u' ', 0, 0));
        return found;
    }
    // A message from the Claude app, as it arrives in the console's terminal.
    void fromThePhone(const QString& line) {
        const QStringList panes = consolePanes();
        ASSERT_EQ(panes.size(), 1);
        for (const QStringList& keys : {QStringList{QStringLiteral("-l"), line}, QStringList{QStringLiteral("Enter")}})
            QProcess::execute(QStringLiteral("tmux"), QStringList{QStringLiteral("-S"), home().tmuxSocket(),
                                                                  QStringLiteral("send-keys"), QStringLiteral("-t"),
                                                                  panes.first()} +
                                                          keys);
    }
    QString consoleScreen() { return home().capturePane(consoleFolder(), false); }
    // A click on a switch's words, where a person aims, rather than the middle of its row.
    void clickWords(QWidget* control) {
        person.click(control->mapToGlobal(QPoint(std::min(40, control->width() / 2), control->height() / 2)));
    }
};

TEST_F(PhoneWalk, TheConsoleIsInTheClaudeAppAndAnswersThePhone) {
    prepare("register idle bridge-1\n");
    ASSERT_TRUE(startProgram());
    const QString name = QStringLiteral("Corvane \u00B7 ") + PhoneConsole::thisMacName();

    // 1. The window says where the console is; "Got it" hides it for good.
    ASSERT_TRUE(waitFor([&] { return showing(QStringLiteral("Corvane is now in your Claude app as ") + name, true); },
                        60s))
        << visibleText().toStdString();
    look(QStringLiteral("phone-notice"));
    ASSERT_TRUE(button(QStringLiteral("Got it")));
    person.click(button(QStringLiteral("Got it")));
    EXPECT_TRUE(waitFor([] { return !showing(QStringLiteral("Corvane is now in your Claude app"), true); }));
    EXPECT_EQ(stored(QStringLiteral("Welcome.PhoneNotice")), QStringLiteral("done"));

    // 2. The Claude App tab names it; the switch stops and starts it.
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026")));
    ASSERT_TRUE(waitFor([this] { return settings() && settings()->isVisible(); }));
    person.click(settings()->tabButton(SettingsTab::claudeApp));
    ASSERT_TRUE(waitFor([this] { return tab() && tab()->isVisible() && tab()->status(); }));
    EXPECT_TRUE(waitFor([&] { return statusWords() == QStringLiteral("In your Code list as ") + name + u'.'; }))
        << statusWords().toStdString();
    look(QStringLiteral("tab-running"), settings());
    ASSERT_EQ(consolePanes().size(), 1);
    clickWords(tab()->consoleSwitch());
    EXPECT_TRUE(waitFor([&] {
        return statusWords() == QStringLiteral("Off. Its entry in the Claude app stays offline until this is on again.");
    }));
    EXPECT_TRUE(waitFor([&] { return consolePanes().isEmpty(); }, 30s)) << home().panes().join(u'\n').toStdString();
    clickWords(tab()->consoleSwitch());
    EXPECT_TRUE(waitFor([&] { return statusWords() == QStringLiteral("Starting\u2026"); }, 5s))
        << statusWords().toStdString();
    EXPECT_TRUE(waitFor([&] { return statusWords() == QStringLiteral("In your Code list as ") + name + u'.'; }, 60s))
        << statusWords().toStdString();
    settings()->close();

    // 3. A message from the phone: the listing shows in the pane; "new", then "1", starts a session.
    ASSERT_TRUE(consoleIs(Kind::running));
    setSteps({});
    fromThePhone(QStringLiteral("list"));
    EXPECT_TRUE(waitFor([&] { return consoleScreen().contains(QStringLiteral("Corvane's answer:")); }, 30s))
        << consoleScreen().toStdString();
    fromThePhone(QStringLiteral("new"));
    ASSERT_TRUE(waitFor([&] { return consoleScreen().contains(QStringLiteral("1.")); }, 30s))
        << consoleScreen().toStdString();
    const qsizetype before = home().panes().size();
    fromThePhone(QStringLiteral("1"));
    EXPECT_TRUE(waitFor([&] { return home().panes().size() == before + 1; }, 30s))
        << home().panes().join(u'\n').toStdString();
    SessionRunner* runner = app()->bootstrap().runner();
    EXPECT_TRUE(waitFor([&] { return !runner->runningClaudeSessions().isEmpty(); }, 30s))
        << "the session runs in the program's tmux server";
    look(QStringLiteral("phone-started"));
    // The phone gets its answer before the program ends.
    EXPECT_TRUE(waitFor([&] { return !phone()->isAnswering(); }, 30s));
}

TEST_F(PhoneWalk, AQuestionOfItsOwnIsAnsweredInSettingsAndQuittingLeavesItRunning) {
    prepare("menu boxes\nregister idle bridge-1\n");
    ASSERT_TRUE(startProgram());

    // 4. The bar says the console waits for an answer; "Open Settings…" shows the question.
    const QString waiting = QStringLiteral(
        "Corvane\u2019s console in the Claude app is waiting for an answer in Settings \u203a Claude App.");
    ASSERT_TRUE(waitFor([&] { return showing(waiting); }, 60s)) << visibleText().toStdString();
    look(QStringLiteral("bar-question"));
    ASSERT_TRUE(button(QStringLiteral("Open Settings\u2026")));
    person.click(button(QStringLiteral("Open Settings\u2026")));
    ASSERT_TRUE(waitFor([this] { return tab() && tab()->isVisible(); }));
    EXPECT_EQ(settings()->currentTab(), SettingsTab::claudeApp);
    ASSERT_TRUE(waitFor([this] { return tab()->status() && tab()->status()->question(); }));
    const QPointer<PhoneConsoleOwnQuestionView> question = tab()->status()->question();
    ASSERT_EQ(question->boxes().size(), 3);
    EXPECT_TRUE(question->boxes().at(0)->isChecked());
    EXPECT_FALSE(question->boxes().at(1)->isChecked());
    look(QStringLiteral("tab-question"), settings());
    ASSERT_TRUE(question) << "the question went while it was looked at";
    person.click(question->rejectAllButton());
    EXPECT_TRUE(waitFor([&] { return !showing(waiting); }));
    EXPECT_TRUE(waitFor([&] { return fileContents(claudeData() + QStringLiteral("/scripted-menu-result")).trimmed() ==
                                     "rejected"; }, 20s));
    ASSERT_TRUE(consoleIs(Kind::running)) << phone()->status().text.toStdString();
    settings()->close();

    // 5. Ctrl+Q leaves the console running; the next start takes it back without launching another.
    const ExecutionID console = phone()->current()->execution;
    QFile::remove(claudeData() + QStringLiteral("/scripted-arguments"));
    ASSERT_TRUE(waitFor([] { return sessionList() != nullptr; }));
    person.click(sessionList());
    ASSERT_TRUE(pressThenPick(QStringLiteral("ctrl+q"), QStringLiteral("Quit"), [this] {
        EXPECT_TRUE(showing(QuitQuestion::consoleTitle)) << visibleText().toStdString();
        EXPECT_TRUE(showing(QStringLiteral("answers that Corvane isn't answering"), true));
        EXPECT_TRUE(button(QStringLiteral("Stop It and Quit")));
        look(QStringLiteral("quit-question"), QApplication::activeModalWidget());
    }));
    ASSERT_TRUE(waitFor([this] { return hasQuit(); })) << "Ctrl+Q quits";
    const QStringList left = consolePanes();
    endProgram();
    EXPECT_EQ(left.size(), 1) << "the console outlives the program";
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(consoleIs(Kind::running));
    EXPECT_EQ(phone()->current()->execution, console);
    EXPECT_EQ(consolePanes(), left);
    EXPECT_FALSE(QFile::exists(claudeData() + QStringLiteral("/scripted-arguments"))) << "no second launch";
}

} // namespace
} // namespace corvane::test

// Walk: the settings window as a new user meets it:
// - File › "Settings…" opens it; every tab is shown in turn and looked at;
// - General: the fade switch and the Option picker change the defaults file; Codex's plan switch off hides
//   Codex from the sidebar's card;
// - Agents: "Checking…" gives way to the agent found; an unclosed quote in the extra arguments shows the
//   orange note until it is closed; "Choose…" of another claude shows the pending note, and the program
//   started again shows that program in use and starts sessions from it;
// - Claude App: the switch off writes "PhoneConsole" false;
// - with no agent installed, the welcome's "Open Settings…" opens the window;
// - where the settings cannot be saved (a file stands where their folder should be, which holds for root
//   too), a change still takes effect, the main window and the Settings window say once what could not be
//   saved and where, and once the folder can be made the next change writes every value.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/SettingsSaving.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Root/NoticeBar.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/GeneralSettingsView.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include "support/FixturesDir.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

namespace corvane::test {
namespace {

class SettingsWalk : public Walk {
protected:
    SettingsView* settings() const { return app() ? app()->settingsWindow() : nullptr; }
    QJsonObject stored() const {
        return QJsonDocument::fromJson(fileContents(UserDefaults::standardPath())).object();
    }
    bool openByMenu() {
        if (!pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026"))) return false;
        return waitFor([this] { return settings() && settings()->isVisible(); });
    }
    void showTab(SettingsTab tab) {
        person.click(settings()->tabButton(tab));
        ASSERT_TRUE(waitFor([&] { return settings()->page(tab) && settings()->page(tab)->isVisible(); }));
    }
    // A click on a switch's words, where a person aims, rather than the middle of its row.
    void clickWords(QWidget* control) {
        person.click(control->mapToGlobal(QPoint(std::min(40, control->width() / 2), control->height() / 2)));
    }
    static PlanUsageCard* card() {
        for (QWidget* widget : visibleWidgets())
            if (auto* found = qobject_cast<PlanUsageCard*>(widget)) return found;
        return nullptr;
    }
};

TEST_F(SettingsWalk, EveryTabAsANewUserMeetsIt) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    walkHome.placeTranscripts();
    // Another claude the person keeps beside the one on the path: it marks each session it starts.
    const QString other = walkHome.filePath(QStringLiteral("tools/claude"));
    const QString marks = walkHome.filePath(QStringLiteral("tools/started"));
    // The scripted agent plays whichever agent its name says.
    const QString played = walkHome.filePath(QStringLiteral("tools/agent/claude"));
    QDir().mkpath(QFileInfo(played).path());
    QFile::link(fixturePath(QStringLiteral("agents/scripted")), played);
    writeFile(other, "#!/bin/sh\ncase \"$1\" in --version|--help) ;; *) echo \"$@\" >> '" + marks.toUtf8() +
                         "' ;; esac\nexec '" + played.toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(startProgram());

    ASSERT_TRUE(openByMenu());
    SettingsView& view = *settings();
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(view.currentTab(), SettingsTab::general);
    EXPECT_EQ(view.tabButton(SettingsTab::remoteComputers)->isVisible(), view.models().machines != nullptr)
        << "the Remote Computers tab shows with the machines model";
    look(QStringLiteral("settings-general"), &view);

    // General: each control writes its key.
    GeneralSettingsView& general = *view.general();
    clickWords(general.fadeSwitch());
    ASSERT_TRUE(
        waitFor([&] { return stored().value(QStringLiteral("FadesIdleOpenSessions")) == QJsonValue(true); }));
    clickWords(general.metaChoice(OptionAsMeta::right));
    ASSERT_TRUE(
        waitFor([&] { return stored().value(QStringLiteral("OptionAsMeta")) == QJsonValue("right"); }));
    clickWords(general.planSwitch(ProviderID::codex));
    ASSERT_TRUE(
        waitFor([&] { return stored().value(QStringLiteral("planUsageHidden.codex")) == QJsonValue(true); }));
    if (PlanUsageCard* shown = card()) {
        for (const auto& reading : shown->shown().readings)
            EXPECT_NE(reading.provider, ProviderID::codex) << "the card leaves Codex out";
    }

    // Agents: checking, then the agent found on the path.
    showTab(SettingsTab::agents);
    AgentSettingsView& agents = *view.agents();
    const AgentSettingsView::Section& claude = agents.section(ProviderID::claudeCode);
    ASSERT_TRUE(waitFor([&] { return claude.installed->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(claude.installed->text().startsWith(QStringLiteral("~/../bin/claude")) ||
                claude.installed->text().contains(QStringLiteral("/bin/claude")))
        << claude.installed->text().toStdString();
    EXPECT_FALSE(claude.checking->isVisible());
    look(QStringLiteral("settings-agents"), &view);

    // An unclosed quote holds the arguments back, and says so, until it is closed.
    person.click(claude.arguments);
    person.type(QStringLiteral("--model 'x"));
    ASSERT_TRUE(waitFor([&] { return claude.argumentsWarning->isVisible(); }));
    EXPECT_FALSE(claude.argumentsHelp->isVisible());
    look(QStringLiteral("settings-agents-unclosed"), &view);
    person.type(QStringLiteral("'"));
    ASSERT_TRUE(waitFor([&] { return claude.argumentsHelp->isVisible(); }));
    EXPECT_FALSE(claude.argumentsWarning->isVisible());
    ASSERT_TRUE(waitFor([&] {
        return stored().value(QStringLiteral("ExtraArguments.claude")) == QJsonValue("--model 'x'");
    }));
    // Cleared again, so the sessions below start as they would.
    person.click(claude.arguments);
    person.press(QStringLiteral("ctrl+a"));
    person.press(QStringLiteral("BackSpace"));
    ASSERT_TRUE(waitFor([&] { return !stored().contains(QStringLiteral("ExtraArguments.claude")); }));

    // "Choose…" of the other claude: the note says when it applies.
    EXPECT_FALSE(agents.pendingNote()->isVisible());
    person.click(claude.choose);
    ASSERT_TRUE(waitFor([&] { return agents.chooser() && agents.chooser()->isVisible(); }));
    EXPECT_EQ(agents.chooser()->windowTitle(), QStringLiteral("Choose the Claude Code executable."));
    EXPECT_EQ(agents.chooser()->labelText(QFileDialog::Accept), QStringLiteral("Use"));
    look(QStringLiteral("settings-agents-chooser"), agents.chooser());
    person.type(other + u'\n');
    ASSERT_TRUE(waitFor([&] { return agents.pendingNote()->isVisible(); })) << visibleText().toStdString();
    EXPECT_TRUE(waitFor([&] { return stored().value(QStringLiteral("Executable.claude")).toString() == other; }))
        << "the file is written a moment later";
    EXPECT_TRUE(claude.usePath->isVisible());
    look(QStringLiteral("settings-agents-pending"), &view);

    // Claude App: the switch off is written.
    showTab(SettingsTab::claudeApp);
    PhoneSettingsView& phone = *view.claudeApp();
    EXPECT_TRUE(phone.logEmpty()->isVisible());
    clickWords(phone.consoleSwitch());
    ASSERT_TRUE(waitFor([&] { return stored().value(QStringLiteral("PhoneConsole")) == QJsonValue(false); }));
    look(QStringLiteral("settings-claude-app"), &view);

    // Started again, the other claude is in use and starts the sessions.
    endProgram();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openByMenu());
    EXPECT_EQ(settings()->currentTab(), SettingsTab::general) << "a new run starts at General";
    showTab(SettingsTab::agents);
    const AgentSettingsView::Section& again = settings()->agents()->section(ProviderID::claudeCode);
    ASSERT_TRUE(waitFor([&] { return again.installed->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(again.installed->text().startsWith(QStringLiteral("~/../tools/claude")) ||
                again.installed->text().contains(QStringLiteral("tools/claude")))
        << again.installed->text().toStdString();
    EXPECT_FALSE(settings()->agents()->pendingNote()->isVisible());
    look(QStringLiteral("settings-agents-restarted"), settings());
    settings()->close();
    window()->activateWindow();
    ASSERT_TRUE(waitFor([this] { return window()->isActiveWindow(); }));

    const QString folder = walkHome.folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    ASSERT_TRUE(startWithNewSession(QStringLiteral("orchard"), QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marks); }, std::chrono::seconds(20)))
        << "the session did not start from the chosen program";
    EXPECT_TRUE(
        waitFor([&] { return walkHome.capturePane(folder, false).contains(QStringLiteral("Scripted")); },
                std::chrono::seconds(20)));
}

TEST_F(SettingsWalk, WithNoAgentTheWelcomeOpensTheSettings) {
    makeHome(WalkHome::Agents::none);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Open Settings\u2026")) != nullptr; }))
        << visibleText().toStdString();
    person.click(button(QStringLiteral("Open Settings\u2026")));
    ASSERT_TRUE(waitFor([this] { return settings() && settings()->isVisible(); }));
    showTab(SettingsTab::agents);
    const AgentSettingsView::Section& claude = settings()->agents()->section(ProviderID::claudeCode);
    ASSERT_TRUE(waitFor([&] { return claude.problem->isVisible(); }, std::chrono::seconds(20)));
    EXPECT_EQ(claude.problemText->text(), QStringLiteral("Not found"));
    look(QStringLiteral("settings-no-agent"), settings());
}

TEST_F(SettingsWalk, ASettingThatCannotBeSavedIsSaidOnce) {
    makeHome(WalkHome::Agents::none);
    const QString folder = QFileInfo(UserDefaults::standardPath()).path();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    writeFile(folder, "not a folder");
    ASSERT_TRUE(startProgram());
    // The notice bar in the main window that says so; none while it says nothing.
    const auto savingBar = [this]() -> NoticeBar* {
        for (NoticeBar* bar : window()->findChildren<NoticeBar*>())
            if (bar->isVisible() && bar->messageLabel()->text().contains(u"couldn\u2019t save your settings"))
                return bar;
        return nullptr;
    };
    ASSERT_TRUE(openByMenu());
    SettingsView& view = *settings();
    GeneralSettingsView& general = *view.general();
    ASSERT_FALSE(general.fadeSwitch()->isChecked());
    clickWords(general.fadeSwitch());
    ASSERT_TRUE(waitFor([&] { return savingBar() != nullptr; }));
    EXPECT_TRUE(general.fadeSwitch()->isChecked()) << "the change takes effect";
    const QString said = savingBar()->messageLabel()->text();
    EXPECT_EQ(said, SettingsSaving::noticeText(folder + QStringLiteral(" is not a folder")));
    ASSERT_TRUE(waitFor([&] { return view.savingNotice()->isVisible(); }));
    EXPECT_EQ(view.savingNotice()->text(), said);
    EXPECT_TRUE(visibleText().contains(said));
    look(QStringLiteral("settings-not-saved"), &view);
    look(QStringLiteral("settings-not-saved-window"), window());

    // Once dismissed, further changes that fail say nothing more.
    person.click(savingBar()->dismissButton());
    ASSERT_TRUE(waitFor([&] { return savingBar() == nullptr && !view.savingNotice()->isVisible(); }));
    clickWords(general.metaChoice(OptionAsMeta::right));
    ASSERT_TRUE(waitFor([&] { return general.metaChoice(OptionAsMeta::right)->isChecked(); }));
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(savingBar(), nullptr);
    EXPECT_FALSE(view.savingNotice()->isVisible());

    // Once the folder can be made, the next change writes every value made meanwhile.
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_NE(general.planSwitch(ProviderID::codex), nullptr);
    clickWords(general.planSwitch(ProviderID::codex));
    ASSERT_TRUE(waitFor([&] {
        return stored().value(QStringLiteral("FadesIdleOpenSessions")) == QJsonValue(true) &&
               stored().value(QStringLiteral("OptionAsMeta")) == QJsonValue("right") &&
               stored().value(QStringLiteral("planUsageHidden.codex")) == QJsonValue(true);
    }));
    EXPECT_EQ(savingBar(), nullptr);
    look(QStringLiteral("settings-saved-again"), &view);
}

} // namespace
} // namespace corvane::test

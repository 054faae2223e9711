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
//   saved and where, and once the folder can be made the next change writes every value;
// - where the disk is full (a small file system of its own, as root), the same is said once, naming the
//   file and the full disk, the settings file stays as it was, and once there is room the next change
//   writes every value;
// - by keys: the menu bar opens it, the arrows go through its tabs without the window or its tabs moving,
//   Escape closes it, and no word it or the main window shows names a key this keyboard lacks.
#include "Walks/support/ForeignWords.h"
#include "Walks/support/PaintedText.h"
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
#include "support/screen/Screenshots.h"
#include "support/screen/XWindowTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

#include <X11/Xlib.h>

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
    // A click on a switch's words, where a person aims, rather than the middle of its row; first the page is
    // scrolled with the wheel until the switch shows whole, as a person scrolls to it.
    void clickWords(QWidget* control) {
        scrollTo(control);
        person.click(control->mapToGlobal(QPoint(std::min(40, control->width() / 2), control->height() / 2)));
    }
    void scrollTo(QWidget* control) {
        QScrollArea* area = nullptr;
        for (QWidget* up = control->parentWidget(); up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea*>(up);
        if (!area) return;
        QWidget* viewport = area->viewport();
        // Over the page's left margin, where no control takes the wheel for itself.
        const QPoint over = viewport->mapToGlobal(QPoint(8, viewport->height() / 2));
        for (int turn = 0; turn < 60; ++turn) {
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), control->size());
            if (viewport->rect().contains(shown)) return;
            person.click(over, shown.top() < 0 ? 4 : 5);
        }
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

// The check of other systems' words reads what a window's menus hold, what its views' models give and what it
// paints, not only its widgets' own words.
TEST(ForeignWords, ReadMenusModelsAccessibleNamesAndPaintedText) {
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Plain words"), &window);
    layout->addWidget(label);
    auto* menu = new QMenu(QStringLiteral("File"), &window);
    menu->addAction(QStringLiteral("Open Switcher (\u2318K)"));
    QMenu* inner = menu->addMenu(QStringLiteral("More"));
    inner->addAction(QStringLiteral("Show in Finder"));
    auto* list = new QListView(&window);
    auto* rows = new QStandardItemModel(list);
    auto* row = new QStandardItem(QStringLiteral("notes.txt"));
    row->setToolTip(QStringLiteral("Cmd-click to open"));
    rows->appendRow(row);
    list->setModel(rows);
    layout->addWidget(list);
    // Words only painted: no widget or model holds them.
    struct Painted final : QWidget {
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.drawText(rect(), QStringLiteral("Saved on this Mac"));
        }
    };
    auto* painted = new Painted;
    painted->setMinimumHeight(30);
    layout->addWidget(painted);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(foreignWords(&window), (QStringList{"Open Switcher (\u2318K)", "Show in Finder",
                                                  "Cmd-click to open", "Saved on this Mac"}));
    EXPECT_FALSE(isForeign(QStringLiteral("Options")));
    EXPECT_FALSE(isForeign(QStringLiteral("Copy Attach Command")));
    EXPECT_TRUE(isForeign(QStringLiteral("Option-click")));
}

// With a session's folder in the file panel, its git changes beside it, and then the switcher open, nothing
// the window shows, paints or holds in its menus speaks of another system's keys or desktop.
TEST_F(SettingsWalk, ThePanelsAndTheSwitcherSpeakThisSystemsWords) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString repository = home().orchardRepository();
    ASSERT_FALSE(repository.isEmpty());
    writeFile(repository + QStringLiteral("/src/main.c"), "int main(void) { return 1; }\n");
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(selectByMouse(QStringLiteral("Work on the parser: tokens")));
    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    ASSERT_TRUE(toggle) << visibleText().toStdString();
    person.click(toggle);
    ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }))
        << visibleText().toStdString();
    pause(std::chrono::milliseconds(500));
    look(QStringLiteral("words-with-the-panels"));
    // Read as drawn: the changes' group header is painted text, which no widget holds.
    EXPECT_TRUE(paintedTexts(window()).join(u' ').contains(QStringLiteral("Unstaged")));
    EXPECT_EQ(foreignWords(window()), QStringList()) << "with the file panel and the changes";

    person.press(QStringLiteral("ctrl+shift+k"));
    const auto switcherField = [] {
        for (QWidget* widget : visibleWidgets())
            if (auto* line = qobject_cast<QLineEdit*>(widget);
                line && line->placeholderText() == u"Search folders, sessions, projects and prompts")
                return line;
        return static_cast<QLineEdit*>(nullptr);
    };
    ASSERT_TRUE(waitFor([&] { return switcherField() && switcherField()->hasFocus(); }))
        << visibleText().toStdString();
    person.type(QStringLiteral("parser"));
    pause(std::chrono::milliseconds(500));
    look(QStringLiteral("words-in-the-switcher"));
    EXPECT_TRUE(
        paintedTexts(window()).join(u' ').contains(QStringLiteral("Work on the parser: tests and benches")));
    EXPECT_EQ(foreignWords(window()), QStringList()) << "with the switcher";
}

TEST_F(SettingsWalk, ByKeysWithThisKeyboardsNames) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    EXPECT_EQ(foreignWords(window()), QStringList()) << "the main window";

    ASSERT_TRUE(openByMenu());
    SettingsView& view = *settings();
    ASSERT_TRUE(waitFor([&] { return view.isActiveWindow(); }));
    // The keyboard goes to the tabs: Tab until a tab's button holds it.
    const QList<SettingsTab> tabs = view.tabs();
    const auto focusedTab = [&]() -> std::optional<SettingsTab> {
        for (SettingsTab tab : tabs)
            if (QApplication::focusWidget() == view.tabButton(tab)) return tab;
        return std::nullopt;
    };
    for (int i = 0; i < 40 && !focusedTab(); ++i)
        person.press(QStringLiteral("Tab"));
    ASSERT_EQ(focusedTab(), SettingsTab::general)
        << "the keyboard is in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");

    // Right goes to each tab in turn; the window keeps its place and size, and its tabs theirs; each page
    // fills it down to its bottom edge.
    const QRect frame = view.geometry();
    QList<QPoint> places;
    for (SettingsTab tab : tabs)
        places << view.tabButton(tab)->mapToGlobal(QPoint(0, 0));
    for (qsizetype at = 0; at < tabs.size(); ++at) {
        const SettingsTab tab = tabs[at];
        SCOPED_TRACE(SettingsView::title(tab).toStdString());
        if (at > 0) person.press(QStringLiteral("Right"));
        ASSERT_TRUE(waitFor([&] { return view.currentTab() == tab && view.page(tab)->isVisible(); }));
        // A page that sizes the window does so as it shows.
        pause(std::chrono::milliseconds(300));
        const QImage grab =
            look(QStringLiteral("by-keys-") + SettingsView::title(tab).toLower().replace(u' ', u'-'), &view);
        EXPECT_EQ(view.geometry().topLeft(), frame.topLeft()) << "the window moved";
        EXPECT_EQ(view.size(), frame.size()) << "the window took another size";
        QWidget* page = view.page(tab);
        const int pageBottom = page->mapTo(&view, QPoint(0, page->height())).y();
        EXPECT_GE(pageBottom, view.height())
            << "the page ends " << view.height() - pageBottom << " pixels above the window's bottom";
        EXPECT_TRUE(dividersLook(grab, &view));
        if (tab == SettingsTab::remoteComputers) {
            // The list of computers reaches the window's bottom, its bar over its foot.
            QWidget* list = page->findChild<QWidget*>(QStringLiteral("machinesColumn"));
            ASSERT_TRUE(list);
            const QPoint foot = list->mapTo(&view, QPoint(list->width() - 4, list->height() - 2));
            EXPECT_GE(foot.y(), view.height() - 3);
            EXPECT_TRUE(sameColor(colorAt(grab, foot), list->palette().color(QPalette::Base), 8))
                << colorAt(grab, foot).name().toStdString();
        }
        for (qsizetype other = 0; other < tabs.size(); ++other)
            EXPECT_EQ(view.tabButton(tabs[other])->mapToGlobal(QPoint(0, 0)), places[other])
                << SettingsView::title(tabs[other]).toStdString() << "'s tab moved";
        EXPECT_EQ(foreignWords(&view), QStringList());
    }
    // A choice made with the keys: back to General, Tab into its page, to the chosen left Alt key, and Down
    // to the right one, which the defaults file takes.
    for (int i = 0; i < tabs.size() && view.currentTab() != SettingsTab::general; ++i)
        person.press(QStringLiteral("Left"));
    ASSERT_TRUE(waitFor([&] { return view.currentTab() == SettingsTab::general; }));
    for (int i = 0; i < 10 && !qobject_cast<QRadioButton*>(QApplication::focusWidget()); ++i)
        person.press(QStringLiteral("Tab"));
    ASSERT_EQ(QApplication::focusWidget(), view.general()->metaChoice(OptionAsMeta::left));
    person.press(QStringLiteral("Down"));
    EXPECT_TRUE(
        waitFor([&] { return stored().value(QStringLiteral("OptionAsMeta")) == QJsonValue("right"); }));
    EXPECT_TRUE(view.general()->metaChoice(OptionAsMeta::right)->isChecked());
    // Escape closes the window.
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return !settings() || !settings()->isVisible(); }))
        << "Escape leaves the settings open";
}

// The root's child that holds the window on the display: the window, or the frame a window manager put it in.
WId topOf(WId window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return window;
    const Window rootWindow = DefaultRootWindow(display);
    Window at = window;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == rootWindow || parent == 0) break;
        at = parent;
    }
    XCloseDisplay(display);
    return static_cast<WId>(at);
}

// The window the window manager is told this one belongs to (its transient-for hint); none without one.
std::optional<WId> transientFor(WId window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::nullopt;
    Window owner = 0;
    const bool has = XGetTransientForHint(display, window, &owner) && owner != 0;
    XCloseDisplay(display);
    return has ? std::optional<WId>(static_cast<WId>(owner)) : std::nullopt;
}

// Opened a second time, and again while it lies behind the main window, Settings comes to the front with the
// keyboard: the keys typed next reach it, not the main window. It tells the window manager that it belongs to
// the main window, which every window manager keeps it over (none runs here to show that).
TEST_F(SettingsWalk, OpenedAgainItComesToTheFrontWithTheKeyboard) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    const auto inFront = [this]() -> ::testing::AssertionResult {
        SettingsView* view = settings();
        if (!view || !view->isVisible()) return ::testing::AssertionFailure() << "Settings is not open";
        const WId shown = topOf(view->winId());
        const QList<WId> stacked = stackedTopLevelWindows();
        if (stacked.indexOf(shown) < stacked.indexOf(topOf(window()->winId())))
            return ::testing::AssertionFailure() << "Settings is behind the main window";
        const std::optional<WId> focused = focusedTopLevelWindow();
        if (!focused || topOf(*focused) != shown)
            return ::testing::AssertionFailure() << "the keyboard is not in Settings";
        if (!view->isActiveWindow() || !QApplication::focusWidget() ||
            QApplication::focusWidget()->window() != view)
            return ::testing::AssertionFailure() << "the keys go to another window";
        if (transientFor(view->winId()) != window()->winId())
            return ::testing::AssertionFailure() << "Settings does not say it belongs to the main window";
        return ::testing::AssertionSuccess();
    };
    const auto closeIt = [this] {
        person.press(QStringLiteral("Escape"));
        ASSERT_TRUE(waitFor([this] { return !settings() || !settings()->isVisible(); }));
        ASSERT_TRUE(waitFor([this] { return window()->isActiveWindow(); }));
    };

    ASSERT_TRUE(openByMenu());
    EXPECT_TRUE(waitFor([&] { return bool(inFront()); })) << inFront().message();
    closeIt();
    ASSERT_TRUE(openByMenu());
    EXPECT_TRUE(waitFor([&] { return bool(inFront()); })) << "opened again: " << inFront().message();
    look(QStringLiteral("settings-again"), settings());

    // The person goes back to the main window, which comes over Settings, and asks for Settings again.
    window()->raise();
    person.focus(window());
    ASSERT_TRUE(waitFor([this] { return window()->isActiveWindow(); }));
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026")));
    EXPECT_TRUE(waitFor([&] { return bool(inFront()); })) << "from behind: " << inFront().message();
    person.type(QStringLiteral("z"));
    EXPECT_TRUE(inFront()) << "after a key: " << inFront().message();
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

TEST_F(SettingsWalk, ASettingTheFullDiskHasNoRoomForIsSaidOnceAndTheFileStaysWhole) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file system of its own over the settings folder needs root to mount";
    makeHome(WalkHome::Agents::none);
    const QString path = UserDefaults::standardPath();
    const QString folder = QFileInfo(path).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray mountPoint = QFile::encodeName(folder);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
    struct Unmount {
        QByteArray point;
        ~Unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } unmount{mountPoint};
    // The settings an earlier run left, then the rest of the disk filled, a page at a time, until nothing fits.
    writeFile(path, R"({"Walk.Kept": "as it was"})");
    const QByteArray old = fileContents(path);
    const QString filler = folder + QStringLiteral("/filler");
    {
        QFile filling(filler);
        ASSERT_TRUE(filling.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (filling.write(QByteArray(4096, 'f')) == 4096) {
        }
    }
    ASSERT_TRUE(startProgram());
    const auto savingBars = [this] {
        QList<NoticeBar*> bars;
        for (NoticeBar* bar : window()->findChildren<NoticeBar*>())
            if (bar->isVisible() && bar->messageLabel()->text().contains(u"couldn\u2019t save your settings"))
                bars.append(bar);
        return bars;
    };
    ASSERT_TRUE(openByMenu());
    SettingsView& view = *settings();
    GeneralSettingsView& general = *view.general();
    ASSERT_FALSE(general.fadeSwitch()->isChecked());
    clickWords(general.fadeSwitch());
    ASSERT_TRUE(waitFor([&] { return savingBars().size() == 1; })) << visibleText().toStdString();
    EXPECT_TRUE(general.fadeSwitch()->isChecked()) << "the change takes effect";
    const QString said = savingBars().constFirst()->messageLabel()->text();
    EXPECT_EQ(said, SettingsSaving::noticeText(QStringLiteral("could not write ") + path + QStringLiteral(": ") +
                                               QString::fromLocal8Bit(std::strerror(ENOSPC))));
    ASSERT_TRUE(waitFor([&] { return view.savingNotice()->isVisible(); }));
    EXPECT_EQ(view.savingNotice()->text(), said);
    EXPECT_EQ(fileContents(path), old) << "the settings file is kept whole";
    look(QStringLiteral("settings-disk-full"), &view);
    look(QStringLiteral("settings-disk-full-window"), window());

    // Another change that cannot be written says nothing new, and still leaves the file whole.
    clickWords(general.metaChoice(OptionAsMeta::right));
    ASSERT_TRUE(waitFor([&] { return general.metaChoice(OptionAsMeta::right)->isChecked(); }));
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(savingBars().size(), 1);
    EXPECT_EQ(savingBars().constFirst()->messageLabel()->text(), said);
    EXPECT_EQ(fileContents(path), old);

    // Once there is room again, the next change writes every value, the earlier ones too.
    ASSERT_TRUE(QFile::remove(filler));
    clickWords(general.planSwitch(ProviderID::codex));
    ASSERT_TRUE(waitFor([&] {
        return stored().value(QStringLiteral("FadesIdleOpenSessions")) == QJsonValue(true) &&
               stored().value(QStringLiteral("OptionAsMeta")) == QJsonValue("right") &&
               stored().value(QStringLiteral("planUsageHidden.codex")) == QJsonValue(true);
    }));
    EXPECT_EQ(stored().value(QStringLiteral("Walk.Kept")), QJsonValue("as it was"));
    EXPECT_TRUE(waitFor([&] { return savingBars().isEmpty() && !view.savingNotice()->isVisible(); }));
    look(QStringLiteral("settings-disk-room-again"), window());
}

} // namespace
} // namespace corvane::test

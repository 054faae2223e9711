/*
 * Checks what answering a startup menu returns and which keys it sends, by comparing the outcome
 * variant and a recorded key list in each scenario. Two harnesses stand behind the presser's read
 * and press callbacks: a bash menu in a real tmux pane, and an in-memory list of screens for
 * timings and failures a pane cannot produce on demand. Tests first obtain a StartupMenu, then
 * hand it to choose, tick or rejectAll and run the returned task to its end. Keys and read counts
 * sit behind shared pointers, so a test still sees them after the presser holding the callbacks is
 * gone.
 */
#include "CorvaneCore/Console/StartupQuestionPresser.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/TmuxTestSupport.h"
#include "support/FixturesDir.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using Presser = StartupQuestionPresser;
using Outcome = Presser::Outcome;

namespace corvane {

// GoogleTest finds these overloads through the namespace of the argument's type, so they have to
// stay in corvane; in the unnamed namespace below, a failed comparison would not print through
// them.
void PrintTo(const Presser::Pressed&, std::ostream* out) {
    *out << "pressed";
}
void PrintTo(const Presser::Changed& changed, std::ostream* out) {
    *out << "changed to " << (changed.menu ? "a menu" : "no menu") << ":\n" << changed.screen.toStdString();
}
void PrintTo(const Presser::GaveUp& gaveUp, std::ostream* out) {
    *out << "gave up: " << gaveUp.reason.toStdString();
}

} // namespace corvane

namespace {

// Returns the whole variant rather than a GaveUp, so the case tables can store it and compare it
// directly with what an operation returned.
Outcome gaveUpWith(const char* reason) {
    return Presser::GaveUp{QString::fromUtf8(reason)};
}

// The fixture menu script in a pane of a tmux server of the test's own, read and pressed through tmux.
class MenuPane {
public:
    MenuPane(const QString& mode, const QString& quirk = QStringLiteral("none"))
        : m_server(test::localServer(m_folder))
        , m_result(m_folder.path() + QStringLiteral("/result")) {
        const QString script = QString::fromUtf8(test::fixturesDir()) + QStringLiteral("/startup/menu.sh");
        // The script receives the menu mode, the file for its answer and the quirk, in that order.
        // The session name has to match the one paneID looks up below.
        test::runTask(m_server.createSession(QStringLiteral("vq-menu"), m_folder.path(),
                                             {QStringLiteral("/bin/bash"), script, mode, m_result, quirk}, {}, 80, 24));
        const auto id = test::runTask(m_server.paneID(QStringLiteral("vq-menu"), std::nullopt));
        if (id) m_pane = id->id;
        // Waiting here keeps a test from reading the pane before bash has drawn anything. ASSERT
        // macros cannot be used in a constructor, so a timeout is only recorded and each test
        // asserts the menu again before dereferencing it.
        EXPECT_TRUE(test::runUntil([&] { return menu().has_value(); })) << "the fixture drew no menu";
    }

    // A failed capture and a screen without a menu both come back as nullopt, which lets the
    // constructor poll through either state until the menu appears.
    std::optional<StartupMenu> menu() {
        const auto screen = test::runTask(m_server.capture(m_pane));
        if (!screen) return std::nullopt;
        return StartupQuestionScreen::read(*screen).menu;
    }

    Presser presser() {
        // The callbacks capture copies of the server and pane id and a shared pointer to the key
        // list, never this object, so a presser does not refer back to the MenuPane.
        return {.read = [server = m_server, pane = m_pane]() -> QCoro::Task<std::optional<QString>> {
                    auto capturing = server.capture(pane);
                    auto screen = co_await std::move(capturing);
                    if (!screen) co_return std::nullopt;
                    co_return *screen;
                },
                .press = [server = m_server, pane = m_pane, keys = m_keys](TerminalKey key) -> QCoro::Task<bool> {
                    // Recorded before sending, so the list holds attempted keys, including one
                    // tmux turns down.
                    keys->append(key);
                    auto sending = server.sendKeys({key}, pane);
                    co_return bool(co_await std::move(sending));
                },
                .deadline = 5s,
                .settle = 120ms};
    }

    const QList<TerminalKey>& keys() const { return *m_keys; }

    // What the script wrote when the menu was answered.
    QString result() {
        // The script writes the file only after the last key, so it may not exist yet when the
        // operation returns. If it does not appear within 3 s, opening fails and the empty result
        // makes the comparison fail instead of hanging the test.
        test::runUntil([&] { return QFile::exists(m_result); }, 3s);
        QFile file(m_result);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).trimmed();
    }

private:
    // Has to stay the first member: members are initialised in declaration order, and both
    // m_server and m_result are built from this folder.
    test::TmuxFolder m_folder;
    TmuxServer m_server;
    QString m_result;
    QString m_pane;
    // Shared because the press callback owns a copy of the pointer; a list captured by value would
    // leave keys() empty.
    std::shared_ptr<QList<TerminalKey>> m_keys = std::make_shared<QList<TerminalKey>>();
};

using K = TerminalKey;

} // namespace

TEST(TerminalKey, RawValuesAreTmuxKeyNames) {
    QStringList raws;
    for (const TerminalKey key : allTerminalKeys) raws.append(toRaw(key));
    // The comparison fixes the order of allTerminalKeys as well as the spelling of each name.
    EXPECT_EQ(raws, (QStringList{"Down", "Up", "Enter", "Space", "Escape"}));
    EXPECT_EQ(terminalKeyFromRaw(u"Space"), TerminalKey::space);
    // Lookup is case-sensitive: the enumerator's own spelling is not a raw value.
    EXPECT_EQ(terminalKeyFromRaw(u"space"), std::nullopt);
}

TEST(StartupQuestionPresser, ChoosesAnOptionInARealTerminal) {
    struct Case {
        const char* label;
        QList<TerminalKey> keys;
    };
    // The cursor starts on the first option, so the third takes two Downs and Enter, while the
    // first takes Enter alone.
    const Case cases[] = {
        {"3. No, exit", {K::down, K::down, K::enter}},
        {"1. Yes, proceed", {K::enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new pane for each case, since answering finishes the menu and the key list grows for
        // as long as the pane lives.
        MenuPane pane(QStringLiteral("choice"));
        const auto menu = pane.menu();
        ASSERT_TRUE(menu);
        const Outcome outcome = test::runTask(pane.presser().choose(QString::fromUtf8(c.label), *menu));
        EXPECT_EQ(outcome, Outcome(Presser::Pressed{}));
        EXPECT_EQ(pane.keys(), c.keys);
        EXPECT_EQ(pane.result(), QStringLiteral("chose: ") + QString::fromUtf8(c.label));
    }
}

TEST(StartupQuestionPresser, TicksBoxesAndConfirmsInARealTerminal) {
    // The fixture starts with "files" and "web" ticked and the cursor on "files".
    struct Case {
        const char* name;
        QSet<QString> wanted;
        QList<TerminalKey> keys;
        const char* result;
    };
    // The rows run files, git, web, then the confirming row. Wanting only git toggles all three
    // boxes, with a Down after each; three Downs always lead to the confirming row, even when no
    // box needs Space.
    const Case cases[] = {
        {"every box changes", {QStringLiteral("git")},
         {K::space, K::down, K::space, K::down, K::space, K::down, K::enter}, "ticked: git"},
        {"boxes already as wanted", {QStringLiteral("files"), QStringLiteral("web")},
         {K::down, K::down, K::down, K::enter}, "ticked: files web"},
        {"nothing wanted", {}, {K::space, K::down, K::down, K::space, K::down, K::enter}, "ticked:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuPane pane(QStringLiteral("boxes"));
        const auto menu = pane.menu();
        ASSERT_TRUE(menu);
        const Outcome outcome = test::runTask(pane.presser().tick(c.wanted, *menu));
        EXPECT_EQ(outcome, Outcome(Presser::Pressed{}));
        EXPECT_EQ(pane.keys(), c.keys);
        EXPECT_EQ(pane.result(), QString::fromUtf8(c.result));
    }

    MenuPane pane(QStringLiteral("boxes"));
    const auto menu = pane.menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(test::runTask(pane.presser().rejectAll(*menu)), Outcome(Presser::Pressed{}));
    EXPECT_EQ(pane.keys(), QList<TerminalKey>{K::escape});
    EXPECT_EQ(pane.result(), QStringLiteral("rejected"));
}

TEST(StartupQuestionPresser, StopsWhenTheTerminalMisbehaves) {
    struct Case {
        const char* mode;
        const char* quirk;
        bool choose;
        Outcome outcome;
        QList<TerminalKey> keys;
    };
    // Every case ends after one key. Choosing the third option would need a second Down, and
    // wanting only git starts with Space on the ticked "files". With "space-moves" the screen does
    // settle, but the box kept its state, hence the different reason.
    const Case cases[] = {
        {"choice", "cursor-sticks", true, gaveUpWith("the screen did not settle after Down"), {K::down}},
        {"choice", "flicker", true, gaveUpWith("the screen did not settle after Down"), {K::down}},
        {"boxes", "space-ignored", false, gaveUpWith("the screen did not settle after Space"), {K::space}},
        {"boxes", "space-moves", false, gaveUpWith("\"files\" did not change under Space"), {K::space}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quirk);
        MenuPane pane(QString::fromUtf8(c.mode), QString::fromUtf8(c.quirk));
        const auto menu = pane.menu();
        ASSERT_TRUE(menu);
        const Presser presser = pane.presser();
        const Outcome outcome = c.choose ? test::runTask(presser.choose(QStringLiteral("3. No, exit"), *menu))
                                         : test::runTask(presser.tick({QStringLiteral("git")}, *menu));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(pane.keys(), c.keys);
    }
}

TEST(StartupQuestionPresser, AnotherQuestionEndsTheOperationWithWhatTheScreenShows) {
    MenuPane pane(QStringLiteral("choice"), QStringLiteral("other-question"));
    const auto menu = pane.menu();
    ASSERT_TRUE(menu);
    const Outcome outcome = test::runTask(pane.presser().choose(QStringLiteral("3. No, exit"), *menu));
    const auto* changed = std::get_if<Presser::Changed>(&outcome);
    ASSERT_TRUE(changed) << testing::PrintToString(outcome);
    ASSERT_TRUE(changed->menu);
    EXPECT_EQ(changed->menu->words, QStringLiteral("Use the new model by default?"));
    // The menu in the outcome must come from the very screen returned with it, so reading that
    // screen again gives an equal menu.
    EXPECT_EQ(StartupQuestionScreen::read(changed->screen).menu, changed->menu);
    EXPECT_EQ(pane.keys(), QList<TerminalKey>{K::down});

    // A menu the screen no longer shows ends the next operation before any key.
    const Outcome again = test::runTask(pane.presser().choose(QStringLiteral("3. No, exit"), *menu));
    EXPECT_TRUE(std::holds_alternative<Presser::Changed>(again));
    // The list covers the pane's whole life, so the single Down is still the one from the first
    // operation.
    EXPECT_EQ(pane.keys(), QList<TerminalKey>{K::down});
}

namespace {

const QString presserRule = QString(20, QChar(0x2500));

// Cursor 0 marks Yes and 1 marks No; another value marks neither. The two-space filler is as wide
// as the marker, so the labels stay aligned.
QString choiceScreen(int cursor) {
    const QString marks[2] = {cursor == 0 ? QStringLiteral("\u276F ") : QStringLiteral("  "),
                              cursor == 1 ? QStringLiteral("\u276F ") : QStringLiteral("  ")};
    return presserRule + QStringLiteral("\nTrust?\n\n") + marks[0] + QStringLiteral("Yes\n") + marks[1] +
           QStringLiteral("No\nEnter to confirm \u00B7 Esc to cancel");
}

// A terminal played from a list of screens: each read gives the next (the last repeats) after its delay.
struct ScriptedTerminal {
    struct Screen {
        std::optional<QString> text;
        std::chrono::milliseconds delay{0};
    };
    QList<Screen> screens;
    // A key in this set is still recorded, but press answers false for it.
    QSet<TerminalKey> refused;
    std::shared_ptr<QList<TerminalKey>> keys = std::make_shared<QList<TerminalKey>>();
    std::shared_ptr<int> reads = std::make_shared<int>(0);

    Presser presser(std::chrono::milliseconds deadline = 5s) const {
        return {.read = [screens = screens, reads = reads]() -> QCoro::Task<std::optional<QString>> {
                    // With two screens the indexes run 0, 1, 1, 1. The list must not be empty, or
                    // the index would be -1. The counter is shared, so a second presser from the
                    // same terminal continues where the first stopped.
                    const Screen screen = screens[std::min<qsizetype>((*reads)++, screens.size() - 1)];
                    if (screen.delay > 0ms) {
                        auto sleeping = sleepFor(screen.delay);
                        co_await std::move(sleeping);
                    }
                    co_return screen.text;
                },
                .press = [refused = refused, keys = keys](TerminalKey key) -> QCoro::Task<bool> {
                    keys->append(key);
                    co_return !refused.contains(key);
                },
                .deadline = deadline,
                .settle = 1ms};
    }
};

} // namespace

TEST(StartupQuestionPresser, RefusesMenusItCannotAnswerWithoutReadingOrPressing) {
    const StartupMenu choice = *StartupQuestionScreen::read(choiceScreen(0)).menu;
    StartupMenu boxes{.kind = StartupMenu::Kind::checkboxes,
                      .words = QStringLiteral("Servers?"),
                      .options = {{.label = QStringLiteral("git"), .ticked = false, .isCursor = true}},
                      .confirmation = StartupMenu::Option{.label = QStringLiteral("Confirm")}};
    // Boxes without a confirming row could be ticked but never submitted, so tick refuses them
    // with the same reason as a menu of choices.
    StartupMenu boxesWithoutConfirming = boxes;
    boxesWithoutConfirming.confirmation.reset();
    const ScriptedTerminal terminal{.screens = {{choiceScreen(0)}}};
    const Presser presser = terminal.presser();
    struct Case {
        QCoro::Task<Outcome> operation;
        Outcome outcome;
    };
    // "git" is a label in boxes, yet choose refuses it because that menu is made of checkboxes.
    // The array is not const because each task is moved out when it is run.
    Case cases[] = {
        {presser.choose(QStringLiteral("Maybe"), choice), gaveUpWith("\"Maybe\" is not one of the menu's choices")},
        {presser.choose(QStringLiteral("git"), boxes), gaveUpWith("\"git\" is not one of the menu's choices")},
        {presser.tick({QStringLiteral("Yes")}, choice), gaveUpWith("the menu has no boxes to tick")},
        {presser.tick({}, boxesWithoutConfirming), gaveUpWith("the menu has no boxes to tick")},
        {presser.tick({QStringLiteral("web")}, boxes), gaveUpWith("\"web\" is not one of the menu's boxes")},
        {presser.rejectAll(choice), gaveUpWith("only checkboxes reject all")},
    };
    for (Case& c : cases) EXPECT_EQ(test::runTask(std::move(c.operation)), c.outcome);
    EXPECT_EQ(*terminal.reads, 0);
    EXPECT_TRUE(terminal.keys->isEmpty());
}

TEST(StartupQuestionPresser, GivesUpOnAnUnreadableTerminalARefusedKeyOrTheDeadline) {
    const StartupMenu menu = *StartupQuestionScreen::read(choiceScreen(0)).menu;
    struct Case {
        const char* name;
        ScriptedTerminal terminal;
        std::chrono::milliseconds deadline;
        Outcome outcome;
        QList<TerminalKey> keys;
    };
    // Choosing "No" from the first row takes Down, then Enter. In "Enter refused" the screen
    // already has the cursor on No although the menu passed in has it on Yes: no Down is sent, so
    // the cursor on the screen decides, and a moved cursor does not count as another question.
    const Case cases[] = {
        {"unreadable at the start", {.screens = {{std::nullopt}}}, 5s, gaveUpWith("the terminal could not be read"), {}},
        {"unreadable after a key", {.screens = {{choiceScreen(0)}, {std::nullopt}}}, 5s,
         gaveUpWith("the terminal could not be read"), {K::down}},
        {"Enter refused", {.screens = {{choiceScreen(1)}}, .refused = {K::enter}}, 5s,
         gaveUpWith("the terminal did not take Enter"), {K::enter}},
        {"deadline passed before the first key", {.screens = {{choiceScreen(0)}}}, 0ms, gaveUpWith("ran out of time"), {}},
        // The second read after Down settles the screen but takes the rest of the time, so Enter is never pressed.
        {"deadline passed after a key",
         {.screens = {{choiceScreen(0)}, {choiceScreen(1)}, {choiceScreen(1), 400ms}}}, 300ms,
         gaveUpWith("ran out of time"), {K::down}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = test::runTask(c.terminal.presser(c.deadline).choose(QStringLiteral("No"), menu));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(*c.terminal.keys, c.keys);
    }
}

TEST(StartupQuestionPresser, ACancelledTaskStopsWaitingForTheKeysEffect) {
    const StartupMenu menu = *StartupQuestionScreen::read(choiceScreen(0)).menu;
    const ScriptedTerminal terminal{.screens = {{choiceScreen(0)}}};
    CancellationSource source;
    // The only screen keeps the cursor on Yes, so Down never shows an effect. Cancelling has no
    // outcome of its own: it is reported like a screen that did not settle.
    auto operation = terminal.presser().choose(QStringLiteral("No"), menu, source.token());
    source.cancel();
    EXPECT_EQ(test::runTask(std::move(operation)), gaveUpWith("the screen did not settle after Down"));
}

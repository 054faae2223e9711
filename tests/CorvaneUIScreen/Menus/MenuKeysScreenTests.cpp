// Keys pressed in a real window reach the items of its own menu bar; in a terminal, the plain Ctrl keys
// reach the program instead.
#include "CorvaneUI/Menus/WindowMenuBar.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QMenuBar>

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// What the terminal would send to its program.
class KeyRecorder final : public TerminalViewDelegate {
public:
    void sizeChanged(CorvaneTerminalView&, int, int) override {}
    void send(CorvaneTerminalView&, QByteArrayView bytes) override { sent.append(bytes.toByteArray()); }
    void requestOpenLink(CorvaneTerminalView&, const QString&) override {}
    void bell(CorvaneTerminalView&) override {}
    void clipboardWrite(CorvaneTerminalView&, const QByteArray&) override {}
    QByteArray sent;
};

class MenuKeysScreen : public WindowWithRunnerTest {
protected:
    void SetUp() override {
        WindowWithRunnerTest::SetUp();
        model = restoredWithRunner();
        window = std::make_unique<QMainWindow>();
        bar = new WindowMenuBar({}, window.get());
        window->setMenuBar(bar);
        bar->setModel(model.get());
        auto* content = new QWidget;
        content->setFocusPolicy(Qt::StrongFocus);
        window->setCentralWidget(content);
        window->resize(640, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // No window manager gives the window the keyboard here.
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        content->setFocus();
    }
    void TearDown() override {
        window.reset();
        model.reset();
        WindowWithRunnerTest::TearDown();
    }

    // The items of the menus the bar shows now, with their submenus' (menus of an earlier build wait to be
    // deleted).
    QList<QAction*> barActions() const {
        QList<QAction*> found;
        QList<QMenu*> menus;
        for (QAction* top : bar->actions())
            if (top->menu()) menus.append(top->menu());
        while (!menus.isEmpty())
            for (QAction* action : menus.takeFirst()->actions()) {
                found.append(action);
                if (action->menu()) menus.append(action->menu());
            }
        return found;
    }
    QAction* barAction(const QString& text) const {
        for (QAction* action : barActions())
            if (action->text() == text) return action;
        return nullptr;
    }
    // How often the item fires while `press` runs.
    int firings(const QString& item, const std::function<void()>& press) {
        QAction* action = barAction(item);
        if (!action) throw std::invalid_argument(("no item " + item).toStdString());
        int fired = 0;
        const auto counting = QObject::connect(action, &QAction::triggered, [&fired] { ++fired; });
        press();
        QTest::qWait(20);
        QObject::disconnect(counting);
        return fired;
    }
    static void keyTurn() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    static void press(Qt::Key key,
                      Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    // A terminal in the window holding the keyboard, its program's bytes going to `recorder`.
    CorvaneTerminalView* focusedTerminal(KeyRecorder& recorder) {
        auto* terminal = new CorvaneTerminalView;
        terminal->setWantsOpenGL(false);
        terminal->setDelegate(&recorder);
        window->setCentralWidget(terminal);
        terminal->setFocus();
        (void)QTest::qWaitFor([&] { return terminal->hasFocus(); });
        return terminal;
    }
    // The titles of the bar's items fired while the key is pressed into the terminal. The bar is built again
    // as the window's state changes, so its actions are the ones of now.
    QStringList firedBy(CorvaneTerminalView* terminal, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QStringList fired;
        QList<QMetaObject::Connection> firing;
        for (QAction* action : bar->findChildren<QAction*>())
            firing.append(QObject::connect(action, &QAction::triggered, terminal,
                                           [&fired, action] { fired.append(action->text()); }));
        QTest::keyClick(terminal, key, modifiers);
        keyTurn();
        for (const QMetaObject::Connection& connection : firing)
            QObject::disconnect(connection);
        return fired;
    }

    std::unique_ptr<AppModel> model;
    std::unique_ptr<QMainWindow> window;
    WindowMenuBar* bar = nullptr;
};

SessionSummary keysSession() {
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:keys"))};
    fields.displayName = QStringLiteral("Keys");
    fields.project = ProjectRef{.path = QStringLiteral("/tmp")};
    return SessionSummary(std::move(fields));
}

TEST_F(MenuKeysScreen, CommandKeysReachTheirItems) {
    press(Qt::Key_K);
    EXPECT_TRUE(model->newSessions().switcherVisible());
    model->newSessions().hideSwitcher();

    press(Qt::Key_N);
    EXPECT_TRUE(model->newSessions().newSessionVisible()) << "the window has a runner";
    model->newSessions().setNewSessionVisible(false);

    const SessionSummary session = keysSession();
    open.list({session});
    model->tabs().setOpenSession(session);
    keyTurn();
    ASSERT_TRUE(bar->shown().shells.canOpen);
    EXPECT_EQ(firings("New Terminal", [] { press(Qt::Key_T); }), 1);

    EXPECT_EQ(firings(MenuShortcuts::closeSessionViewTitle, [] { press(Qt::Key_W); }), 1);
    EXPECT_FALSE(model->tabs().openSession().has_value()) << "the view was put away";
    keyTurn();
    EXPECT_EQ(firings(MenuShortcuts::closeSessionViewTitle, [] { press(Qt::Key_W); }), 0)
        << "nothing left to put away";
}

TEST_F(MenuKeysScreen, AltDigitsOpenTheOpenSessions) {
    SessionSummary::Fields second{.key = *SessionKey::fromRaw(QStringLiteral("claude:second"))};
    second.displayName = QStringLiteral("Second");
    const SessionSummary first = keysSession();
    open.list({first, SessionSummary(second)});
    model->tabs().setOpenSession(SessionSummary(second));
    keyTurn();
    ASSERT_EQ(bar->shown().recentKeys.size(), 2);
    press(Qt::Key_1, Qt::AltModifier);
    ASSERT_TRUE(model->tabs().openSession().has_value());
    EXPECT_EQ(model->tabs().openSession()->key(), first.key());
}

TEST_F(MenuKeysScreen, PlainControlKeysInATerminalReachItsProgram) {
    KeyRecorder recorder;
    CorvaneTerminalView* terminal = focusedTerminal(recorder);
    ASSERT_TRUE(terminal->hasFocus());

    for (const Qt::Key key : {Qt::Key_K, Qt::Key_N, Qt::Key_T})
        press(key, Qt::ControlModifier);
    EXPECT_EQ(recorder.sent, QByteArray("\x0b\x0e\x14"));
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_FALSE(model->newSessions().newSessionVisible());

    press(Qt::Key_K);
    EXPECT_TRUE(model->newSessions().switcherVisible()) << "the window's commands still work from a terminal";
    terminal->setDelegate(nullptr);
}

// Every key of the table pressed into a focused terminal either reaches its program, as the bytes the
// terminals send, or fires the one window command that holds it; never both, never neither. Shifted
// symbols come as the X server reports them with a US layout (Ctrl+Shift+- is Ctrl+_).
TEST_F(MenuKeysScreen, EveryKeyInATerminalReachesItsProgramOrIsAWindowCommand) {
    SessionSummary::Fields second{.key = *SessionKey::fromRaw(QStringLiteral("claude:second"))};
    second.displayName = QStringLiteral("Second");
    const SessionSummary first = keysSession();
    open.list({first, SessionSummary(second)});
    model->tabs().setOpenSession(first);
    keyTurn();
    ASSERT_EQ(bar->shown().recentKeys.size(), 2);

    KeyRecorder recorder;
    CorvaneTerminalView* terminal = focusedTerminal(recorder);
    ASSERT_TRUE(terminal->hasFocus());

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes; // what the program receives; empty for a window command
        QString command;  // the window command; empty for a key of the program
    };
    const auto control = Qt::ControlModifier;
    const auto controlShift = Qt::ControlModifier | Qt::ShiftModifier;
    std::vector<Case> cases;
    for (int letter = 0; letter < 26; ++letter)
        cases.push_back({Qt::Key(Qt::Key_A + letter), control, QByteArray(1, char(letter + 1)), {}});
    const std::vector<Case> rest = {
        {Qt::Key_At, controlShift, QByteArray(1, '\0'), {}},
        {Qt::Key_Space, control, QByteArray(1, '\0'), {}},
        {Qt::Key_BracketLeft, control, "\x1b", {}},
        {Qt::Key_Backslash, control, "\x1c", {}},
        {Qt::Key_BracketRight, control, "\x1d", {}},
        {Qt::Key_AsciiCircum, controlShift, "\x1e", {}},
        {Qt::Key_Underscore, controlShift, "\x1f", {}},
        {Qt::Key_Slash, control, "\x1f", {}},
        {Qt::Key_Question, controlShift, "\x7f", {}},
        {Qt::Key_B,
         Qt::AltModifier,
         "\x1b"
         "b",
         {}},
        {Qt::Key_0,
         Qt::AltModifier,
         "\x1b"
         "0",
         {}},
        {Qt::Key_F3, {}, "\x1bOR", {}},
        {Qt::Key_Return, control, "\x1b[13;5u", {}},
        {Qt::Key_Equal, control, {}, "Bigger Text"},
        {Qt::Key_Equal, control, {}, "Bigger Text"},
        {Qt::Key_Minus, control, {}, "Smaller Text"},
        {Qt::Key_0, control, {}, "Default Text Size"},
        {Qt::Key_2, Qt::AltModifier, {}, "Second"},
        {Qt::Key_1, Qt::AltModifier, {}, "Keys"},
        {Qt::Key_K, controlShift, {}, "Session Switcher"},
    };
    cases.insert(cases.end(), rest.begin(), rest.end());

    for (const Case& c : cases) {
        recorder.sent.clear();
        const QStringList fired = firedBy(terminal, c.key, c.modifiers);
        const QString name = QKeySequence(QKeyCombination(c.modifiers, c.key)).toString();
        EXPECT_EQ(recorder.sent, c.bytes) << name.toStdString();
        EXPECT_EQ(fired, c.command.isEmpty() ? QStringList{} : QStringList{c.command}) << name.toStdString();
        if (model->newSessions().switcherVisible()) model->newSessions().hideSwitcher();
        terminal->setFocus();
    }
    terminal->setDelegate(nullptr);
}

// Every chord of Ctrl+Shift and Ctrl+Shift+Alt with a letter or a page key, in a focused terminal: each is
// either the window's command or the program's key (Ctrl+Shift+V pastes to it), never both and never lost;
// Ctrl+Shift+C is the terminal's own Copy. (Digits and marks are left out: with Shift a keyboard gives
// their shifted keys, which QTest does not.)
TEST_F(MenuKeysScreen, NoChordInATerminalIsLostOrTakenTwice) {
    model->tabs().setOpenSession(keysSession());
    keyTurn();
    KeyRecorder recorder;
    CorvaneTerminalView* terminal = focusedTerminal(recorder);
    ASSERT_TRUE(terminal->hasFocus());

    std::vector<Qt::Key> keys;
    for (int letter = 0; letter < 26; ++letter)
        keys.push_back(Qt::Key(Qt::Key_A + letter));
    keys.push_back(Qt::Key_PageUp);
    keys.push_back(Qt::Key_PageDown);
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QStringList commands;
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::ControlModifier | Qt::ShiftModifier,
          Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier}) {
        for (const Qt::Key key : keys) {
            recorder.sent.clear();
            const QStringList fired = firedBy(terminal, key, modifiers);
            const std::string name = QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
            EXPECT_LE(fired.size(), 1) << name << " fires " << fired.join(u',').toStdString();
            if (key == Qt::Key_C && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
                EXPECT_TRUE(fired.isEmpty() && recorder.sent.isEmpty()) << "Copy is the terminal's";
                continue;
            }
            EXPECT_NE(fired.isEmpty(), recorder.sent.isEmpty())
                << name
                << (fired.isEmpty() ? " reaches neither the window nor the program"
                                    : " is the window's and the program's: " + fired.first().toStdString());
            commands += fired;
            // What the commands opened goes, and the keyboard comes back to the terminal.
            if (model->newSessions().switcherVisible()) model->newSessions().hideSwitcher();
            window->setCentralWidget(terminal);
            terminal->setFocus();
            keyTurn();
        }
    }
    EXPECT_FALSE(commands.isEmpty()) << "some chords are the window's";
    terminal->setDelegate(nullptr);
}

// Every key the bar shows, pressed where the keyboard is, does what its item says: in a terminal the bar
// shows the keys that act there (Quit's Ctrl+Shift+Q, the terminal's own Copy and Paste), none that would
// only type a control character into the program; out of it, Quit's Ctrl+Q quits.
TEST_F(MenuKeysScreen, EveryKeyTheMenusShowActsWhereTheKeyboardIs) {
    int quits = 0;
    bar = new WindowMenuBar({.quit = [&quits] { ++quits; }}, window.get());
    window->setMenuBar(bar);
    bar->setModel(model.get());
    const SessionSummary session = keysSession();
    open.list({session});
    model->tabs().setOpenSession(session);
    keyTurn();

    KeyRecorder recorder;
    CorvaneTerminalView* terminal = focusedTerminal(recorder);
    ASSERT_TRUE(terminal->hasFocus());
    QTRY_VERIFY(bar->shown().terminalHasKeyboard);
    // The items and their shown keys as the bar has them while the terminal holds the keyboard.
    QList<std::pair<QString, QKeySequence>> shown;
    for (QAction* action : barActions())
        if (action->isEnabled() && !action->shortcut().isEmpty() && !action->menu() &&
            !action->property(MenuShortcuts::closesWindowProperty).toBool())
            shown.append({action->text(), action->shortcut()});
    ASSERT_FALSE(shown.isEmpty());
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    for (const auto& [title, key] : std::as_const(shown)) {
        SCOPED_TRACE(title.toStdString() + " " + key.toString().toStdString());
        recorder.sent.clear();
        const int quitsBefore = quits;
        const QStringList fired = firedBy(terminal, key[0].key(), key[0].keyboardModifiers());
        if (title == u"Paste") {
            EXPECT_TRUE(recorder.sent.contains("pasted")) << "the terminal pastes";
        } else if (title == u"Copy") {
            EXPECT_TRUE(recorder.sent.isEmpty()) << "the terminal copies";
        } else {
            EXPECT_EQ(fired, QStringList{title});
            EXPECT_TRUE(recorder.sent.isEmpty()) << "typed " << recorder.sent.toHex().toStdString();
        }
        if (title == u"Quit") EXPECT_EQ(quits, quitsBefore + 1);
        if (model->newSessions().switcherVisible()) model->newSessions().hideSwitcher();
        if (model->newSessions().newSessionVisible()) model->newSessions().setNewSessionVisible(false);
        // What an item changed goes back: the front session, and the keyboard in the terminal.
        model->tabs().setOpenSession(session);
        window->setCentralWidget(terminal);
        terminal->setFocus();
        keyTurn();
    }
    EXPECT_TRUE(std::any_of(shown.cbegin(), shown.cend(), [](const auto& item) { return item.first == u"Quit"; }));

    // Out of the terminal, Quit shows and takes Ctrl+Q.
    terminal->setDelegate(nullptr);
    const std::unique_ptr<QWidget> gone(window->takeCentralWidget());
    window->setCentralWidget(new QWidget);
    window->centralWidget()->setFocusPolicy(Qt::StrongFocus);
    window->centralWidget()->setFocus();
    QTRY_VERIFY(!bar->shown().terminalHasKeyboard);
    QAction* quit = barAction(QStringLiteral("Quit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QKeySequence::Quit));
    const int before = quits;
    press(Qt::Key_Q, Qt::ControlModifier);
    keyTurn();
    EXPECT_EQ(quits, before + 1);
}

TEST_F(MenuKeysScreen, F10OpensTheMenuBarFromATerminal) {
    KeyRecorder recorder;
    CorvaneTerminalView* terminal = focusedTerminal(recorder);
    ASSERT_TRUE(terminal->hasFocus());

    QTest::keyClick(terminal, Qt::Key_F10);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    ASSERT_NE(bar->activeAction(), nullptr);
    EXPECT_EQ(bar->activeAction()->text(), "&File");
    EXPECT_TRUE(recorder.sent.isEmpty());

    // The menus are walked from the keyboard, then Escape gives the keyboard back to the terminal.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Right);
    QTRY_COMPARE(bar->activeAction()->text(), "&Edit");
    for (int i = 0; i < 3 && QApplication::activePopupWidget(); ++i) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        keyTurn();
    }
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    QTRY_VERIFY(terminal->hasFocus());

    QTest::keyClick(terminal, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(recorder.sent, "\x1b[21;2~") << "Shift+F10 stays the program's";
    terminal->setDelegate(nullptr);
}

} // namespace
} // namespace corvane::test

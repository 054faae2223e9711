/*
 * Runs the program inside the test's own process, drives it with clicks and key presses sent
 * through Person, and reads the result back from its live widgets and from grabs of its windows.
 * startProgram builds the app and two helpers that act from the event loop, one for the keyboard
 * and one for unanswered questions; endProgram takes them down in reverse, and TearDown saves the
 * collected grabs before that. Most finders go through visibleWidgets and so see what shows at
 * that moment, which is why steps wait with waitFor and look widgets up again after waiting. Menus
 * and questions may hold the calling step in an event loop of their own, so picks from them are
 * made by a timer. The terminal checks compare a grab with the cells that ScreenCells reads from a
 * tmux capture, and try again until both agree or time runs out.
 */
#include "Walks/support/Walk.h"

#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Scenes/WindowContent.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "Walks/support/ScreenCells.h"

#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

// AddressSanitizer's count of live heap bytes; null without the sanitizer.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace corvane::test {

// Defined here, where CorvaneApp is a complete type: a std::unique_ptr can destroy its object only
// where the whole type is known.
Walk::Walk() = default;
Walk::~Walk() = default;

namespace {

// What a window manager would do here about the keyboard: a window that goes hands it to the window left on
// top (a closed sheet gives it back to its window).
class WindowManagerStandIn final : public QObject {
public:
    explicit WindowManagerStandIn(Person& person)
        : m_person(person) {}

protected:
    // Installed on the application object, so it sees the events of all widgets. It returns false
    // on every path: it watches windows go and keeps no event from its receiver. Tooltips and
    // menus are passed over, as they come and go without the keyboard having to be handed on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Hide) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow() || widget->inherits("QTipLabel") || widget->inherits("QMenu"))
            return false;
        QTimer::singleShot(0, this, [this] {
            if (QApplication::activeWindow() && QApplication::activeWindow()->isVisible()) return;
            // A modal widget goes first because it blocks input to the windows under it. Without
            // one, the last visible main window in Qt's list is taken, since the loop does not
            // stop at the first.
            QWidget* top = QApplication::activeModalWidget();
            if (!top)
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->isVisible() && qobject_cast<QMainWindow*>(window)) top = window;
            if (top) m_person.focus(top);
        });
        return false;
    }

private:
    // Borrowed from the walk: endProgram destroys this object while the walk and its person still
    // live.
    Person& m_person;
};

// A question or menu runs an event loop of its own, under whatever step of the walk opened it: a press
// returns only once it is answered. One that the walk never answers would hold the walk until CTest ends it;
// after `limit` it is failed, named by its words, and closed, so that the step returns and the walk goes on
// to its next check.
class UnansweredWatch final : public QObject {
public:
    explicit UnansweredWatch(std::chrono::seconds limit)
        : m_limit(limit) {
        // Looking twice a second makes the limit slightly soft: with 30 s, a question can be
        // noticed up to half a second after it opened and failed up to half a second after its
        // time is over.
        m_timer.setInterval(500);
        connect(&m_timer, &QTimer::timeout, this, [this] { look(); });
        m_timer.start();
    }

private:
    // The timer also fires inside the event loop that a menu or question runs, which is what lets
    // this end a wait that the blocked step cannot end itself.
    void look() {
        // A popup comes before a modal widget, so a menu opened over a dialog is the one being
        // timed. When the menu goes, the dialog counts as newly seen and gets the full limit
        // again.
        QWidget* open = QApplication::activePopupWidget();
        if (!open) open = QApplication::activeModalWidget();
        if (open != m_open) {
            m_open = open;
            m_since = std::chrono::steady_clock::now();
            return;
        }
        if (!open || std::chrono::steady_clock::now() - m_since < m_limit) return;
        QStringList words;
        for (QWidget* child : open->findChildren<QWidget*>())
            if (child->isVisible())
                if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
                    words << label->text();
        // A menu draws its actions itself and has no label widgets for them, so its words are
        // taken from the actions.
        if (auto* menu = qobject_cast<QMenu*>(open))
            for (QAction* action : menu->actions())
                words << action->text();
        ADD_FAILURE() << "a " << open->metaObject()->className() << " waited " << m_limit.count()
                      << " s for an answer that the walk never gave: " << words.join(u'|').toStdString();
        // Forgotten before it is closed: should the widget stay open all the same, the next look
        // times it afresh and does not fail it again on every tick.
        m_open = nullptr;
        // reject() ends a dialog's own event loop with the answer of a cancel, so the code that
        // asked goes on as if the person had declined.
        if (auto* dialog = qobject_cast<QDialog*>(open))
            dialog->reject();
        else
            open->close();
    }

    std::chrono::seconds m_limit;
    QTimer m_timer;
    // The widget last seen open, not owned. A QPointer turns null when the widget is deleted, so a
    // later one created at the same address is not taken for it and charged with its time.
    QPointer<QWidget> m_open;
    std::chrono::steady_clock::time_point m_since;
};

} // namespace

// Only the number 1 counts; an unset variable or one that is not a number reads as 0.
bool walksUnskipped() {
    return qEnvironmentVariableIntValue("CORVANE_WALKS_UNSKIPPED") == 1;
}

// Replaces a file already at `path` and makes it executable for its owner alone. False means that
// it could not be opened, written or given its permissions.
bool writeProgram(const QString& path, const QString& text) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly) || script.write(text.toUtf8()) < 0) return false;
    // Closing writes out what is still buffered. It also matters for running the script, as Linux
    // refuses to execute a file that is still open for writing.
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Tells whether a line is drawn round `box`, probing at the middle of each side. A pixel near the
// edge must differ both from the colour inside and from the colour outside, so a mere change of
// ground at the edge does not pass for a frame.
bool framed(const QImage& grab, const QRect& box) {
    if (grab.isNull() || box.isEmpty()) return false;
    const auto differs = [](const QColor& a, const QColor& b) { return !sameColor(a, b, 12); };
    struct Side {
        QPoint edge;
        QPoint step; // outwards
    };
    const QPoint centre = box.center();
    const QList<Side> sides{{{box.left(), centre.y()}, {-1, 0}},
                            {{box.right(), centre.y()}, {1, 0}},
                            {{centre.x(), box.top()}, {0, -1}},
                            {{centre.x(), box.bottom()}, {0, 1}}};
    for (const Side& side : sides) {
        // Example for the left side at x = 100, whose outward step is -1: the inside is sampled at
        // x = 106, the outside at x = 94, and the line is looked for from x = 102 to x = 98. The
        // two pixels of slack allow for a line that falls a little off the box's edge.
        const QColor inside = colorAt(grab, side.edge - side.step * 6);
        const QColor outside = colorAt(grab, side.edge + side.step * 6);
        bool drawn = false;
        for (int d = -2; d <= 2 && !drawn; ++d) {
            const QColor at = colorAt(grab, side.edge + side.step * d);
            // An invalid colour is not taken for a line.
            drawn = at.isValid() && differs(at, inside) && differs(at, outside);
        }
        if (!drawn) return false;
    }
    return true;
}

// A second call destroys the earlier home, so a reference returned before must not be used after
// it. The last home lives until TearDown.
WalkHome& Walk::makeHome(WalkHome::Agents agents) {
    m_home = std::make_unique<WalkHome>(agents);
    return *m_home;
}

// Returns true once the window shows its content and has the keyboard; otherwise it has already
// recorded a failure and the walk should stop. The root views get a function instead of a pointer,
// because m_app is still empty while the arguments of its own construction are built.
bool Walk::startProgram() {
    // As the program's entry makes it; the build's revision is left out unless the walk gives one.
    m_app = std::make_unique<CorvaneApp>(Bootstrap::Surroundings{.version = QStringLiteral("walk"),
                                                                 .revision = revision,
                                                                 .launcherBus = launcherBus,
                                                                 .sourceFolder = sourceFolder,
                                                                 .ssh = ssh},
                                         WindowContent::rootViews([this] { return m_app.get(); }));
    // The decided quit would end this process's event loop, which runs the other walks too.
    m_app->quitGuard().terminate = [this] { m_quit = true; };
    m_app->start();
    m_windowManager = std::make_unique<WindowManagerStandIn>(person);
    qApp->installEventFilter(m_windowManager.get());
    m_unanswered = std::make_unique<UnansweredWatch>(std::chrono::seconds(30));
    // A visible window is not enough: its content counts as shown when the child named "root" is
    // there and visible too. window() can be null on early tries, so it is asked for anew on each
    // one.
    const bool shown = waitFor(
        [this] {
            QMainWindow* main = window();
            if (!main || !main->isVisible()) return false;
            auto* root = main->findChild<QWidget*>(QStringLiteral("root"));
            return root && root->isVisible();
        },
        std::chrono::seconds(60));
    if (!shown) {
        // The message gives the state at the time limit in order: whether there is a window,
        // whether it is visible, how many widgets it holds and whether one is named "root".
        QMainWindow* main = window();
        ADD_FAILURE() << "the window never showed its content: " << (main ? "window" : "no window") << " "
                      << (main && main->isVisible()) << " "
                      << (main ? main->findChildren<QWidget*>().size() : 0) << " "
                      << (main && main->findChild<QWidget*>(QStringLiteral("root")) ? "root" : "no root");
        return false;
    }
    // No window manager runs here: give the new window the keyboard as one would.
    person.focus(window());
    // Keys go to the active window, so the walk must not go on to press any before the focus has
    // arrived.
    if (!waitFor([this] { return QApplication::activeWindow() == window(); }, std::chrono::seconds(5))) {
        ADD_FAILURE() << "the window never took the keyboard";
        return false;
    }
    return true;
}

// Does nothing when no program runs, so a walk may end the program itself and TearDown can still
// call this.
void Walk::endProgram() {
    if (!m_app) return;
    m_unanswered.reset();
    m_windowManager.reset();
    m_app.reset();
    // Last, once the app and what it owned are gone.
    drainCancelledTasks();
}

// The order matters: the closing grab needs the window, so it is taken before endProgram, and the
// home goes after the program that ran in it.
void Walk::TearDown() {
    if (HasFailure() && window()) look(QStringLiteral("at-the-end"));
    // CORVANE_WALK_KEEP_GRABS=1 keeps a passing walk's grabs too, to look at what it saw.
    const bool keep = HasFailure() || qEnvironmentVariableIntValue("CORVANE_WALK_KEEP_GRABS") == 1;
    if (keep && !m_looks.isEmpty()) {
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots"));
        folder.mkpath(QStringLiteral("."));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString prefix = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
        // A parameterised test has slashes in its name, which would be read as folders:
        // "Set/Tabs.Opens/0" becomes "Set_Tabs.Opens_0".
        prefix.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
        QStringList kept;
        // Two grabs with the same name in one walk give the same path, so the later one is the one
        // that stays on disk.
        for (const auto& [name, image] : std::as_const(m_looks)) {
            const QString path = folder.absoluteFilePath(prefix + u'-' + name + QStringLiteral(".png"));
            if (image.save(path)) kept << path;
        }
        std::printf("kept the walk's grabs: %s\n", qUtf8Printable(kept.join(QStringLiteral(", "))));
    }
    endProgram();
    m_home.reset();
}

// The first of the program's windows. Null before startProgram, after endProgram and while no
// window is open, so callers that run at such times must check it.
QMainWindow* Walk::window() const {
    if (!m_app) return nullptr;
    const QList<QMainWindow*> windows = m_app->windows();
    return windows.isEmpty() ? nullptr : windows.first();
}

// Events go on being handled while it waits, timers among them, so a condition may depend on work
// that the program does meanwhile. Returns whether the condition came true within the limit.
bool Walk::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return runUntil(condition, limit);
}

void Walk::pause(std::chrono::milliseconds time) {
    // The condition cannot come true, so the whole time passes, with the program's events handled
    // during it.
    runUntil([] { return false; }, time);
}

QImage Walk::look(const QString& name) {
    return look(name, window());
}

// Takes the whole window that `shown` belongs to, even when `shown` is a small widget in it. The
// image is also kept in m_looks for TearDown. With null it returns a null image and keeps nothing.
QImage Walk::look(const QString& name, QWidget* shown) {
    if (!shown) return {};
    const QImage image = grabWindow(shown->window());
    m_looks.append({name, image});
    return image;
}

// Each visible top level is followed by its visible descendants, and the finders below return the
// first match, so this order decides between equals. A dialog with a parent is both a top level
// and a descendant of its parent's window, so it can be listed twice.
QList<QWidget*> Walk::visibleWidgets() {
    QList<QWidget*> seen;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        seen.append(top);
        // Children without any area are left out, as nobody could see them though Qt calls them
        // visible.
        for (QWidget* child : top->findChildren<QWidget*>())
            if (child->isVisible() && !child->size().isEmpty()) seen.append(child);
    }
    return seen;
}

// The class name comes with its namespaces, so only its end is compared.
QTreeView* Walk::fileOutline() {
    for (QWidget* widget : visibleWidgets())
        if (auto* tree = qobject_cast<QTreeView*>(widget);
            tree && QString::fromLatin1(tree->metaObject()->className()).endsWith(u"FileOutlineView"))
            return tree;
    return nullptr;
}

// Searches the top level of the tree alone, from its first row on, as the match is not recursive.
// Without an outline or a match the index is invalid, because value(0) of an empty list gives a
// default one.
QModelIndex Walk::fileOutlineRow(const QString& name) {
    QTreeView* tree = fileOutline();
    if (!tree) return {};
    const QModelIndexList found =
        tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    return found.value(0);
}

namespace {
// The text as set, with the '&' that marks a shortcut letter still in it; a widget of another kind
// gives an empty string.
QString wordsOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) return field->text();
    return {};
}
} // namespace

// `text` is written without '&', since it is taken out of the widget's words: "&Resume" is found
// as "Resume". With `partial` a piece of the words is enough.
QWidget* Walk::showing(const QString& text, bool partial) {
    for (QWidget* widget : visibleWidgets()) {
        QString words = wordsOf(widget);
        words.remove(u'&');
        // Widgets without words are skipped so that an empty `text` does not match the first of
        // them.
        if (words.isEmpty()) continue;
        if (partial ? words.contains(text) : words == text) return widget;
    }
    return nullptr;
}

QWidget* Walk::named(const QString& accessibleName) {
    for (QWidget* widget : visibleWidgets())
        if (widget->accessibleName() == accessibleName) return widget;
    return nullptr;
}

QString Walk::visibleText() {
    QStringList words;
    for (QWidget* widget : visibleWidgets())
        if (const QString text = wordsOf(widget); !text.isEmpty()) words << text;
    return words.join(u'\n');
}

// Any visible top level that is not a main window of the program, a tooltip or a sliver one pixel
// wide. An open menu is a top level as well and would be returned, so close menus before asking
// for the sheet.
QWidget* Walk::sheet() const {
    const QList<QMainWindow*> mains = m_app ? m_app->windows() : QList<QMainWindow*>{};
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && !mains.contains(top) && !top->inherits("QTipLabel") && top->width() > 1)
            return top;
    return nullptr;
}

// Qt shows tooltips in a private label class, which can be recognised by its name alone. The
// string is empty while no tooltip shows.
QString Walk::tooltip() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("QTipLabel"))
            if (const auto* label = qobject_cast<const QLabel*>(top)) return label->text();
    return {};
}

QAbstractItemView* Walk::sessionList() {
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == u"sessionList")
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view;
    return nullptr;
}

// Finds the runs of pixel rows that hold anything but ground, as first and last row, both
// included. Ink in rows 10 to 12 and in row 20 gives {10, 12} and {20, 20}. Rows count from the
// top of the grab, not of `box`, and a box wholly outside the grab gives no bands.
QList<std::pair<int, int>> inkBands(const QImage& grab, const QRect& box) {
    QList<std::pair<int, int>> bands;
    const QRect inside = box & grab.rect();
    if (inside.isEmpty()) return bands;
    // The ground is read one pixel in from the bottom right corner, so the box must be chosen with
    // that spot free of ink.
    const QColor ground = colorAt(grab, inside.bottomRight() - QPoint(1, 1));
    int start = -1;
    // Goes one row past the bottom. That row counts as empty without being read, which closes a
    // band that reaches the last row of the box.
    for (int y = inside.top(); y <= inside.bottom() + 1; ++y) {
        bool ink = false;
        if (y <= inside.bottom())
            for (int x = inside.left(); x <= inside.right() && !ink; ++x)
                ink = !sameColor(grab.pixelColor(x, y), ground, 40);
        if (ink && start < 0) start = y;
        if (!ink && start >= 0) {
            bands.append({start, y - 1});
            start = -1;
        }
    }
    return bands;
}

// With the window's corner at (300, 200) on the screen, a rectangle at (310, 250) comes out at
// (10, 50). Without a window the rectangle is returned as it came.
QRect Walk::inWindow(const QRect& screen) const {
    QMainWindow* main = window();
    return main ? screen.translated(-main->mapToGlobal(QPoint(0, 0))) : screen;
}

namespace {
// Lists the rows of which at least a part is in view. `row` stays the model's own number, so with
// five rows scrolled away above the first line has row 5, not 0.
QList<ListLine> linesOf(QAbstractItemView* view) {
    QList<ListLine> lines;
    if (!view || !view->model()) return lines;
    const QRect inside = view->viewport()->rect();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        const QRect drawn = view->visualRect(index);
        if (!drawn.intersects(inside)) continue;
        // visualRect counts from the viewport, which a frame or header can set off from the view's
        // corner, so the viewport does the mapping to the screen.
        lines.append({.text = index.data(Qt::DisplayRole).toString(),
                      .screen = QRect(view->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()),
                      .row = row});
    }
    return lines;
}
} // namespace

QList<ListLine> Walk::listLines() {
    return linesOf(sessionList());
}

QAbstractItemView* Walk::conversation() {
    for (QWidget* widget : visibleWidgets())
        if (widget->accessibleName() == u"Conversation")
            if (auto* view = qobject_cast<QAbstractItemView*>(widget)) return view;
    return nullptr;
}

QList<ListLine> Walk::conversationLines() {
    return linesOf(conversation());
}

namespace {

QString plainTitle(QString title) {
    return title.remove(u'&');
}

// Where the item shows: an enabled action of a visible menu or a visible button, on the screen. While a menu
// is open it takes the click, so only its items count then (a button of that title beneath it is out of
// reach).
std::optional<QPoint> itemOnScreen(const QString& item) {
    bool menuOpen = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(top);
        if (!menu || !menu->isVisible()) continue;
        // Noted before the check for exposure: a menu that is just appearing already puts the
        // buttons out of reach. The answer is then that nothing can be clicked yet, and the
        // caller's timer asks again.
        menuOpen = true;
        // Shown to Qt is not yet on the screen: a click before the server maps the menu lands beneath it.
        if (!menu->windowHandle() || !menu->windowHandle()->isExposed()) continue;
        for (QAction* action : menu->actions())
            if (plainTitle(action->text()) == item && action->isEnabled())
                return menu->mapToGlobal(menu->actionGeometry(action).center());
    }
    if (menuOpen) return std::nullopt;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible()) continue;
        for (QAbstractButton* button : top->findChildren<QAbstractButton*>())
            if (button->isVisible() && button->isEnabled() && plainTitle(button->text()) == item)
                return button->mapToGlobal(button->rect().center());
    }
    return std::nullopt;
}

QString offeredItems() {
    QStringList offered;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
            for (QAction* action : menu->actions())
                offered << action->text();
    return offered.join(u'|');
}

} // namespace

// The pick is watched for by a timer: it runs inside whichever event loop turns, a menu's or a question's own
// among them, which a step of the walk would otherwise wait under.
static bool pickWhile(Person& person, const QString& item, const std::function<void()>& open,
                      bool mustShow = true, const std::function<void()>& whenShown = {}) {
    // Runs `open` while a timer looks for the item every 50 ms and clicks it. `open` may return at
    // once or only after the menu is answered; both work, as the click comes from the timer. The
    // lambda refers to locals of this call, and the timer is one of them, so it cannot fire after
    // the return.
    bool picked = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (const std::optional<QPoint> at = itemOnScreen(item)) {
            // Stopped before the click, because the click may open another event loop in which the
            // timer would fire again and click a second time.
            watch.stop();
            picked = true;
            // The menu or question is still up at this point, so `whenShown` can look at it before
            // the click closes it.
            if (whenShown) whenShown();
            person.sendClick(*at);
        }
    });
    watch.start();
    // If a menu without the item holds this call, the timer here cannot end it. UnansweredWatch
    // closes it after its own limit and the call returns.
    open();
    // For an `open` that returned before the item showed; when the pick is already made this ends
    // at once.
    Walk::waitFor([&] { return picked; }, std::chrono::seconds(5));
    watch.stop();
    // With `mustShow` false a missing item is a plain false, without a failure and without the
    // Escape that would close what did open.
    if (!picked && mustShow) {
        ADD_FAILURE() << "no item " << item.toStdString()
                      << " showed; menus offer: " << offeredItems().toStdString();
        person.press(QStringLiteral("Escape"));
    }
    Walk::pause(std::chrono::milliseconds(100));
    return picked;
}

bool Walk::pickFromMenu(QPoint at, const QString& item, int button) {
    return pickWhile(person, item, [&] { person.click(at, button); });
}

bool Walk::pressThenPick(const QString& chord, const QString& item, bool mustShow) {
    return pickWhile(
        person, item, [&] { person.press(chord); }, mustShow);
}

bool Walk::pressThenPick(const QString& chord, const QString& item, const std::function<void()>& whenShown) {
    return pickWhile(
        person, item, [&] { person.press(chord); }, true, whenShown);
}

bool Walk::pickByKeys(const QString& chord, const QString& item) {
    // The keys have arrived when the highlighted action of some visible menu is the item; having
    // the item in the menu is not enough to press Return.
    const auto activeIsItem = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible() && menu->activeAction() &&
                                                        plainTitle(menu->activeAction()->text()) == item)
                return true;
        return false;
    };
    const auto offered = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                for (QAction* action : menu->actions())
                    if (plainTitle(action->text()) == item) return true;
        return false;
    };
    // The steps that follow need the menu to be still open, so the chord must open one that lets
    // the press return.
    person.press(chord);
    // As a person reads a menu bar: Right to the next menu until the open one holds the item, then Down to
    // it.
    for (int step = 0, across = 0; step < 40 && across < 20; ++step) {
        // Checked before every key, so nothing is pressed past the item. Ten presses of Right and
        // twenty of Down use steps 0 to 29; step 30 then finds the item highlighted and presses
        // Return. The bounds of 40 steps and 20 menus end the search when menus wrap round without
        // offering the item.
        if (activeIsItem()) {
            person.press(QStringLiteral("Return"));
            return true;
        }
        if (offered()) {
            person.press(QStringLiteral("Down"));
            continue;
        }
        person.press(QStringLiteral("Right"));
        ++across;
    }
    ADD_FAILURE() << "the keys never reached " << item.toStdString()
                  << "; menus offer: " << offeredItems().toStdString();
    person.press(QStringLiteral("Escape"));
    return false;
}

// Finds disabled buttons too; a caller that is about to click has to check isEnabled itself, as
// startFromSheet does.
QWidget* Walk::button(const QString& text) {
    for (QWidget* widget : visibleWidgets())
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button && plainTitle(button->text()) == text)
            return button;
    return nullptr;
}

QWidget* Walk::terminal() {
    for (QWidget* widget : visibleWidgets())
        if (widget->inherits("corvane::CorvaneTerminalView")) return widget;
    return nullptr;
}

namespace {

// What the view drew, in the grab's pixels: its cells' origin and size, its colours and its caret.
DrawnTerminal drawnIn(CorvaneTerminalView& view, const QImage& grab) {
    // Widgets measure in logical pixels and the grab in device pixels. At a scale of 2 an origin
    // of (10, 40) becomes (20, 80) and a cell of 8 by 16 becomes 16 by 32.
    const qreal scale = view.window()->devicePixelRatioF();
    const TerminalEngine::Cursor cursor = view.engine().cursor();
    return DrawnTerminal{.grab = grab,
                         .origin = QPointF(view.viewport()->mapTo(view.window(), QPoint(0, 0))) * scale,
                         .cell = view.cellSize() * scale,
                         .palette = view.palette(),
                         .caret = cursor.visible ? std::optional(QPoint(cursor.column, cursor.row))
                                                 : std::nullopt};
}

// A failure names the first dozen differences and counts the rest.
void firstDifferences(QStringList& differences) {
    // Counted before the list is cut: 15 differences become the first 12 and "and 3 more", while
    // 12 or fewer stay as they are.
    const qsizetype all = differences.size();
    if (all > 12) differences = differences.first(12) << QStringLiteral("and %1 more").arg(all - 12);
}

} // namespace

::testing::AssertionResult Walk::terminalShowsPane(const QString& folder, const QString& name,
                                                   std::chrono::milliseconds limit) {
    // These outlive the single tries, and each try overwrites what it gets to. A failure therefore
    // tells why the last try failed, while the grab and the pane's text come from the last try
    // that got as far as taking them.
    QStringList differences;
    QString shown;
    QImage grab;
    const bool alike = waitFor(
        [&] {
            auto* view = qobject_cast<CorvaneTerminalView*>(terminal());
            if (!view) {
                differences = {QStringLiteral("no terminal shows")};
                return false;
            }
            const std::optional<WalkHome::PaneScreen> pane = home().paneScreen(folder);
            if (!pane) {
                differences = {QStringLiteral("no pane runs in ") + folder};
                return false;
            }
            // Cells are compared by their place, which means nothing between screens of different
            // sizes. During a resize one side may lag behind, and a later try finds them equal.
            if (pane->columns != view->columns() || pane->lines != view->rows()) {
                differences = {QStringLiteral("the pane is %1 by %2 cells, the terminal %3 by %4")
                                   .arg(pane->columns)
                                   .arg(pane->lines)
                                   .arg(view->columns())
                                   .arg(view->rows())};
                return false;
            }
            grab = grabWindow(view->window());
            // Output between the capture and the grab would part them: the pane must not have changed.
            const std::optional<WalkHome::PaneScreen> again = home().paneScreen(folder);
            if (!again || again->captured != pane->captured) {
                differences = {QStringLiteral("the pane changed while it was looked at")};
                return false;
            }
            const ScreenCells cells = paneCells(pane->captured, pane->columns, pane->lines);
            shown = screenText(cells);
            differences = drawnDifferences(drawnIn(*view, grab), cells);
            return differences.isEmpty();
        },
        limit);
    // Only the last grab is kept for TearDown, not one for each try.
    if (!grab.isNull()) m_looks.append({name, grab});
    if (alike) return ::testing::AssertionSuccess();
    firstDifferences(differences);
    return ::testing::AssertionFailure()
           << "the terminal does not draw the pane in " << folder.toStdString() << " as tmux holds it (grab "
           << name.toStdString() << "):\n  " << differences.join(QStringLiteral("\n  ")).toStdString()
           << "\nthe pane:\n"
           << shown.toStdString();
}

::testing::AssertionResult Walk::terminalShows(const QString& screen, const QString& name,
                                               std::chrono::milliseconds limit) {
    // Like terminalShowsPane, but against a screen given by the walk in the form of a capture.
    // There is no pane to ask, so the text is laid out in the view's own columns and rows, and no
    // size can disagree.
    QStringList differences;
    QImage grab;
    ScreenCells cells;
    const bool alike = waitFor(
        [&] {
            auto* view = qobject_cast<CorvaneTerminalView*>(terminal());
            if (!view) {
                differences = {QStringLiteral("no terminal shows")};
                return false;
            }
            grab = grabWindow(view->window());
            cells = paneCells(screen, view->columns(), view->rows());
            differences = drawnDifferences(drawnIn(*view, grab), cells);
            return differences.isEmpty();
        },
        limit);
    if (!grab.isNull()) m_looks.append({name, grab});
    if (alike) return ::testing::AssertionSuccess();
    firstDifferences(differences);
    return ::testing::AssertionFailure()
           << "the terminal does not draw the screen (grab " << name.toStdString() << "):\n  "
           << differences.join(QStringLiteral("\n  ")).toStdString() << "\nthe screen:\n"
           << screenText(cells).toStdString();
}

// Opens the list of folders by a click, waits for it to drop down and clicks the row whose text is
// exactly `name`. Returns false without the field, the list or the row; in the last case the list
// is still open.
bool Walk::chooseSheetFolder(const QString& name) {
    QWidget* folders = named(QStringLiteral("Project"));
    if (!folders) return false;
    person.click(folders);
    QAbstractItemView* popup = nullptr;
    const QList<QMainWindow*> mains = m_app ? m_app->windows() : QList<QMainWindow*>{};
    waitFor([&] {
        for (QWidget* widget : visibleWidgets())
            // The list drops down in a window of its own, neither one of the program's windows nor the sheet.
            if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                view && !mains.contains(qobject_cast<QMainWindow*>(view->window())) &&
                view->window() != folders->window())
                popup = view;
        return popup != nullptr;
    });
    if (!popup) return false;
    for (int row = 0; row < popup->model()->rowCount(); ++row) {
        const QModelIndex index = popup->model()->index(row, 0);
        // The popup's own rectangle for the row is used, mapped from its viewport, so the click
        // lands in the drop-down's window and not in the sheet.
        if (index.data().toString() != name) continue;
        person.click(popup->viewport()->mapToGlobal(popup->visualRect(index).center()));
        return true;
    }
    return false;
}

::testing::AssertionResult Walk::clickListLine(const QString& name) {
    // No visible session list is taken to mean that it is folded away, and the button unfolds it.
    if (!sessionList()) {
        QWidget* fold = button(QStringLiteral("Recent Folders"));
        if (!fold) return ::testing::AssertionFailure() << "no Recent Folders to unfold: " << visibleText().toStdString();
        person.click(fold);
    }
    if (!waitForSteadyLine(name)) return ::testing::AssertionFailure() << "no steady line " << name.toStdString();
    // Looked up again after the wait for its present place. It can be dereferenced because the
    // wait has just ended on a check that found the line, and no events are handled in between.
    person.click(listLine(name)->screen.center());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Walk::startFromSheet(const QString& folder, const QString& agent) {
    // The folder and the agent are chosen first, since Start Session may become enabled only after
    // the choices; the wait below covers the time that takes.
    if (!chooseSheetFolder(folder))
        return ::testing::AssertionFailure() << "no folder " << folder.toStdString() << " to choose in the sheet: "
                                             << visibleText().toStdString();
    QWidget* choice = button(agent);
    if (!choice) return ::testing::AssertionFailure() << "no button " << agent.toStdString() << " in the sheet";
    person.click(choice);
    if (!waitFor([] {
            QWidget* start = button(QStringLiteral("Start Session"));
            return start && start->isEnabled();
        }))
        return ::testing::AssertionFailure() << "Start Session is not enabled: " << visibleText().toStdString();
    // Found anew instead of kept from the wait, so that no pointer is carried over from it.
    person.click(button(QStringLiteral("Start Session")));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Walk::startWithNewSession(const QString& folder, const QString& agent) {
    person.press(QStringLiteral("ctrl+shift+n"));
    if (!waitFor([this] { return sheet() != nullptr; }))
        return ::testing::AssertionFailure() << "the New Session sheet did not open";
    return startFromSheet(folder, agent);
}

bool Walk::selectByMouse(const QString& name) {
    // While sessions are still being read the list can move between aiming and clicking (rows take their
    // titles, others come): a person sees which row the click highlighted and aims again when it is another.
    const auto highlighted = [&] {
        // Goes from the name to its present row and asks whether that row is selected. If the list
        // moved under the click and another row was selected, this is false and the loop aims
        // again.
        QAbstractItemView* view = sessionList();
        const std::optional<ListLine> line = listLine(name);
        return view && line && view->selectionModel() &&
               view->selectionModel()->isSelected(view->model()->index(line->row, 0));
    };
    // Up to five clicks, and none at all when the row is highlighted already.
    for (int attempt = 0; attempt < 5 && !highlighted(); ++attempt) {
        if (!waitForSteadyLine(name)) {
            ADD_FAILURE() << "no row " << name.toStdString();
            return false;
        }
        person.click(listLine(name)->screen.center());
        // The result is not needed here, as the loop's condition asks the same question next.
        waitFor(highlighted, std::chrono::seconds(2));
    }
    if (!highlighted()) ADD_FAILURE() << "a click never highlighted the row " << name.toStdString();
    return highlighted();
}

bool Walk::resumeByMouse(const QString& name, const QString& folder) {
    if (!selectByMouse(name)) return false;
    // The button belongs to what the selection shows, so it can come some time after the row is
    // highlighted.
    if (!waitFor([] { return showing(QStringLiteral("Resume")) != nullptr; })) {
        ADD_FAILURE() << "no Resume button: " << visibleText().toStdString();
        return false;
    }
    person.click(showing(QStringLiteral("Resume")));
    const bool running = waitFor(
        [&] {
            for (const QString& pane : home().panes())
                if (pane.contains(u' ' + folder + u' ')) return terminal() != nullptr;
            return false;
        },
        std::chrono::seconds(20));
    if (!running) ADD_FAILURE() << "the agent did not start: " << home().panes().join(u'|').toStdString();
    return running;
}

// The names in the switcher from top to bottom, as they stand on the screen; empty while it is
// closed.
QStringList Walk::switcherRows() {
    QList<std::pair<int, QString>> rows;
    for (QWidget* widget : visibleWidgets()) {
        if (!widget->inherits("corvane::SessionRowView")) continue;
        // Rows of the switcher float over the window's veil.
        QWidget* up = widget->parentWidget();
        // Rows of the same class can stand elsewhere in the window, so a row counts only with the
        // switcher among its ancestors.
        bool inSwitcher = false;
        for (; up; up = up->parentWidget())
            if (up->inherits("corvane::SessionSwitcherView")) inSwitcher = true;
        if (!inSwitcher) continue;
        // A row is drawn, not made of labels: what a screen reader hears begins with its name, then its
        // agent.
        QString name = widget->accessibleName();
        for (const QString& agent : {QStringLiteral(", Claude Code"), QStringLiteral(", Codex")}) {
            const qsizetype at = name.indexOf(agent);
            // Cuts the name at the first mention of the agent, which drops the agent and whatever
            // is read out after it.
            if (at >= 0) {
                name.truncate(at);
                break;
            }
        }
        // These two are Unicode's marks for isolating a run of text with its own direction. They
        // are invisible, but would make the name unequal to the same name typed in a walk.
        name.remove(QChar(0x2068)).remove(QChar(0x2069));
        rows.append({widget->mapToGlobal(QPoint(0, 0)).y(), name});
    }
    // findChildren gives no order on the screen. Pairs sort by their first part, the height on the
    // screen, and by name only where two heights are equal.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto& row : rows)
        names << row.second;
    return names;
}

// The two sources measure different things: live heap bytes with the sanitizer, the process's
// resident memory without it, which can include memory already freed. Compare only numbers taken
// in the same build.
qint64 Walk::keptBytes() {
    if (__sanitizer_get_current_allocated_bytes) return qint64(__sanitizer_get_current_allocated_bytes());
    return residentBytes();
}

qint64 Walk::residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // A line such as "VmRSS:   1234 kB" loses its six characters of label, is trimmed to "1234 kB"
    // and split at the space, and 1234 * 1024 gives 1263616 bytes. The result is 0 when the file
    // or the line cannot be read.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Waits until the line is there and the whole list has kept its texts and places for more than
// half a second. All lines are compared, not just the one sought, because a list still filling can
// push that line away at any moment.
bool Walk::waitForSteadyLine(const QString& text, std::chrono::milliseconds limit) {
    QList<std::pair<QString, QRect>> last;
    auto since = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
            QList<std::pair<QString, QRect>> now;
            for (const ListLine& line : listLines())
                now.append({line.text, line.screen});
            if (now != last) {
                // Any change starts the half second again: a row that comes after 400 ms of quiet
                // costs another full 500 ms.
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return listLine(text).has_value() &&
                   std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
        },
        limit);
}

bool Walk::waitForSteady(const QWidget* widget, std::chrono::milliseconds limit) {
    // The widget may be deleted while events are handled during the wait. The QPointer then reads
    // as null and the wait runs on to its limit instead of touching a dead object.
    const QPointer<const QWidget> watched(widget);
    std::optional<QRect> last;
    auto since = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
            if (!watched || !watched->isVisible()) {
                // Forgetting the place makes a widget that hides and comes back at the same spot
                // count as moved, so it has to stay still for the full time again.
                last.reset();
                return false;
            }
            const QRect now(watched->mapToGlobal(QPoint(0, 0)), watched->size());
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
        },
        limit);
}

// An exact match among the lines in view, so a row scrolled out of sight is not found. Of two
// lines with the same text the one with the lower row number is returned.
std::optional<ListLine> Walk::listLine(const QString& text) {
    for (const ListLine& line : listLines())
        if (line.text == text) return line;
    return std::nullopt;
}

} // namespace corvane::test

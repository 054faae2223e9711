/*
 * Places windows in a grid on one display, either to open chosen sessions side by side or to tidy
 * the windows already there. Both commands gather candidates and hand them to `lay`, which ranks
 * them, asks `WindowGrid` for cells and assigns these in order. An existing window gets its cell
 * through its layout model; a session without a window gets its cell parked in `m_pendingFrames`,
 * where `model()` collects it when the new window's model is made. Tidying also records the
 * earlier frames, so that it can be undone. The closing function opens a single session in a
 * window of its own, without a grid.
 */
#include "CorvaneUI/Window/WindowRegistry.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/SessionWindow.h"
#include "CorvaneUI/Window/WindowGrid.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <limits>
#include <tuple>

namespace corvane {

// One window's frame and panes as they were before an arrangement.
struct WindowRegistry::ArrangedFrame {
    WindowID window;
    QRect frame;
    WindowLayout::PaneLayout layout;
};

// Undo and redo of an arrangement: each puts back the frames it holds and keeps those it replaced, so that
// the two alternate for as long as the windows exist.
class WindowRegistry::ArrangementUndo final : public QUndoCommand {
public:
    // `frames` must be taken before the arrangement, and the command pushed after it, because the
    // first redo is skipped.
    ArrangementUndo(WindowRegistry& registry, QList<ArrangedFrame> frames)
        : QUndoCommand(arrangeTitle)
        , m_registry(&registry)
        , m_frames(std::move(frames)) {}

    void undo() override { swap(); }
    void redo() override {
        // Pushing redoes at once, and the arrangement has just been made.
        if (std::exchange(m_pushed, false)) return;
        swap();
    }

private:
    // The present state has to be read before `restore` overwrites it, since it becomes what the
    // next undo or redo puts back. A window closed in the meantime has no model, so the snapshot
    // omits it and it drops out of the command for good.
    void swap() {
        if (!m_registry) return;
        QList<WindowID> windows;
        for (const ArrangedFrame& frame : m_frames)
            windows.append(frame.window);
        QList<ArrangedFrame> now = m_registry->snapshot(windows);
        m_registry->restore(m_frames);
        m_frames = std::move(now);
    }

    // The command sits in a model's undo stack and may be asked to run after the registry has
    // gone; it then does nothing.
    QPointer<WindowRegistry> m_registry;
    QList<ArrangedFrame> m_frames;
    bool m_pushed = true;
};

namespace {

constexpr int minimumCellWidth = 480;
// Stands in for the measured height when there is no command window to measure.
constexpr int unknownCellHeight = 452;

// The least cell: wide enough for a window's panes, and high enough for its title bar and least content.
QSize minimumCell(const QWidget* window) {
    if (!window) return {minimumCellWidth, unknownCellHeight};
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    // The title bar is the gap between the outer frame and the content, clamped at zero. A frame
    // top of 100 and a content top of 130 give 30; where the two rectangles coincide the result is
    // 0.
    const int titleBar = std::max(0, inner.top() - outer.top());
    const int bottom = std::max(0, outer.bottom() - inner.bottom());
    const int leastFrame = window->minimumHeight() + titleBar + bottom;
    // Two floors compete: the layout's general minimum with the title bar, and this window's own
    // minimum height with all its decoration. The larger one wins, so neither is undercut.
    return {minimumCellWidth, std::max(titleBar + int(WindowLayout::windowMinimumHeight), leastFrame)};
}

QScreen* screenOfWindow(const QWidget* window) {
    if (window && window->screen()) return window->screen();
    return QGuiApplication::primaryScreen();
}

bool isFullScreenWindow(const QWidget* window) {
    return window->windowState().testFlag(Qt::WindowFullScreen);
}

bool isMinimizedWindow(const QWidget* window) {
    return window->windowState().testFlag(Qt::WindowMinimized);
}

// Qt has no virtual desktops to ask about: a window counts as on the active one whenever it is visible.
bool isOnActiveSpace(const QWidget* window) {
    return window->isVisible();
}

using Rank = std::tuple<qsizetype, int, QString>;

// `one` is the complete phrase including its number, while `many` gets the count put in front: 3
// gives "3 windows were left where they were".
QString counted(int count, const char* one, const char* many) {
    return count == 1 ? QString::fromLatin1(one)
                      : QStringLiteral("%1 %2").arg(count).arg(QLatin1String(many));
}

} // namespace

// Lists the windows an arrangement may move: those with a live widget and a model, visible on the
// given screen, and neither minimized nor full screen.
QList<WindowID> WindowRegistry::arrangeableWindows(const QScreen& screen) const {
    QList<WindowID> windows;
    for (auto handle = m_handles.cbegin(); handle != m_handles.cend(); ++handle) {
        const QWidget* window = handle.value();
        if (!window || !m_models.contains(handle.key())) continue;
        if (!window->isVisible() || isMinimizedWindow(window) || isFullScreenWindow(window) ||
            !isOnActiveSpace(window))
            continue;
        const QScreen* on = window->screen();
        // Screens are matched by geometry, not by pointer, so two screens covering the same
        // rectangle count as one.
        if (!on || on->geometry() != screen.geometry()) continue;
        windows.append(handle.key());
    }
    return windows;
}

// Turns each session into a slot: the window that already shows it where that window can be moved,
// otherwise the session's key, for which a new window is opened.
void WindowRegistry::openInGrid(const QList<SessionSummary>& sessions, AppModel& from,
                                const OpenWindow& open) {
    QWidget* commandWindow = window(from.windowID());
    QScreen* screen = screenOfWindow(commandWindow);
    if (!screen) return;
    const QList<WindowID> others = arrangeableWindows(*screen);
    if (sessions.isEmpty()) return;

    QList<Slot> wanted;
    QList<std::pair<WindowID, SessionKey>> givingUp;
    for (const SessionSummary& session : sessions) {
        const SessionKey key = session.key();
        const std::optional<WindowID> shower = windowShowing(key);
        if (!shower) {
            wanted.append(key);
            continue;
        }
        const QWidget* shown = window(*shower);
        // A minimized window qualifies although `arrangeableWindows` leaves it out, because it was
        // asked for by its session; it is brought back to normal size after the layout.
        if (shown && !isFullScreenWindow(shown) && (isMinimizedWindow(shown) || isOnActiveSpace(shown))) {
            wanted.append(*shower);
        } else {
            // This window stays where it is, for instance in full screen, and the session is to
            // move to a new window. Giving it up is left to `lay`, which knows whether the new
            // window got a cell.
            givingUp.append({*shower, key});
            wanted.append(key);
        }
    }

    const QList<WindowID> moved =
        lay(wanted, others, givingUp, from, screen->availableGeometry(), minimumCell(commandWindow), open);
    // `moved` holds existing windows only; new ones appear through `open`.
    for (const WindowID& identity : moved) {
        QWidget* placed = window(identity);
        if (!placed) continue;
        if (isMinimizedWindow(placed)) placed->showNormal();
        placed->raise();
    }
}

void WindowRegistry::arrangeWindows(AppModel& from) {
    QWidget* commandWindow = window(from.windowID());
    if (!commandWindow) return;
    QScreen* screen = screenOfWindow(commandWindow);
    if (!screen) return;
    const QList<WindowID> others = arrangeableWindows(*screen);
    // Taken before `lay`, which replaces the frames that undo must bring back.
    QList<ArrangedFrame> before = snapshot(others);

    // No sessions are passed, so there is nothing to open and the empty callback is never called.
    const QList<WindowID> moved =
        lay({}, others, {}, from, screen->availableGeometry(), minimumCell(commandWindow), {});
    if (moved.isEmpty()) return;

    // The other windows are raised first and the command window last, so it ends on top and
    // active.
    for (const WindowID& identity : moved)
        if (identity != from.windowID())
            if (QWidget* placed = window(identity)) placed->raise();
    commandWindow->raise();
    commandWindow->activateWindow();

    if (before.isEmpty()) return;
    QUndoStack& undo = from.undoStack();
    // The stack takes ownership of the command and calls its `redo` at once.
    undo.push(new ArrangementUndo(*this, std::move(before)));
}

// Shares the cells of `area` among the wanted slots and then the other windows, and returns the
// existing windows that were given one. What finds no cell is left alone and mentioned in a
// notice.
QList<WindowID> WindowRegistry::lay(const QList<Slot>& wanted, const QList<WindowID>& others,
                                    const QList<std::pair<WindowID, SessionKey>>& givingUp, AppModel& from,
                                    const QRect& area, const QSize& minimum, const OpenWindow& open) {
    // Windows follow the order of their sessions in the open list; the first position of a key counts.
    QHash<SessionKey, qsizetype> positions;
    const QList<SessionSummary> listed = from.openSessions().sessions();
    // Walking backwards lets an earlier entry overwrite a later one: a key at positions 1 and 4 is
    // stored as 4, then as 1.
    for (qsizetype at = listed.size() - 1; at >= 0; --at)
        positions.insert(listed[at].key(), at);
    constexpr qsizetype unplaced = std::numeric_limits<qsizetype>::max();

    // Ranks compare by list position first, then the primary window before everything else, then
    // by text so that ties have a fixed order. A window ranks by its open session; without one, or
    // with one not in the list, it goes to the end.
    const auto rank = [&](const Slot& slot) -> Rank {
        if (const SessionKey* key = std::get_if<SessionKey>(&slot))
            return {positions.value(*key, unplaced), 1, key->rawValue()};
        const WindowID& identity = std::get<WindowID>(slot);
        qsizetype position = unplaced;
        if (const std::shared_ptr<AppModel> model = m_models.value(identity))
            if (const std::optional<SessionSummary> front = model->tabs().openSession())
                position = positions.value(front->key(), unplaced);
        return {position, identity.isPrimary() ? 0 : 1, identity.idText()};
    };
    const auto byRank = [&](QList<Slot> slots) {
        std::stable_sort(slots.begin(), slots.end(),
                         [&](const Slot& a, const Slot& b) { return rank(a) < rank(b); });
        return slots;
    };

    QList<Slot> extra;
    for (const WindowID& other : others)
        if (m_models.contains(other) && !wanted.contains(Slot(other))) extra.append(other);
    // Wanted slots stand ahead of the extra ones, so when cells run short the extra windows lose
    // theirs first.
    const QList<Slot> all = byRank(wanted) + byRank(extra);

    const WindowGrid grid = WindowGrid::layout(int(all.size()), QRectF(area), QSizeF(minimum));
    // Those that got a cell are ranked again as one group, so an extra window whose session is
    // listed first takes the first cell even ahead of a wanted one.
    const QList<Slot> kept = byRank(all.first(grid.cells.size()));

    QSet<SessionKey> opening;
    for (const Slot& slot : kept)
        if (const SessionKey* key = std::get_if<SessionKey>(&slot)) opening.insert(*key);
    // A session leaves the window it could not be moved in only when its new window got a cell.
    for (const auto& [shower, key] : givingUp)
        if (opening.contains(key))
            if (const std::shared_ptr<AppModel> model = m_models.value(shower))
                model->tabs().relinquish(key, opening);

    QList<WindowID> moved;
    std::optional<WindowID> firstPlaced;
    for (qsizetype at = 0; at < kept.size(); ++at) {
        const QRect cell = grid.cells[at].toRect();
        if (const SessionKey* key = std::get_if<SessionKey>(&kept[at])) {
            const WindowID identity = WindowID::openingOnto(*key);
            if (!firstPlaced) firstPlaced = identity;
            // Must be stored before `open` is called, since that call may create the model, and
            // `model()` looks for the pending frame only at creation.
            m_pendingFrames.insert(identity, cell);
            if (open) open(identity);
        } else {
            const WindowID& identity = std::get<WindowID>(kept[at]);
            if (!firstPlaced) firstPlaced = identity;
            if (const std::shared_ptr<AppModel> model = m_models.value(identity)) {
                model->layout().arrange(cell);
                moved.append(identity);
            }
        }
    }

    from.tabs().clearTabSelection();

    // The tail of `all` holds exactly the slots without a cell, because `kept` reorders only the
    // front part. Seven slots on 4 cells with two sessions and one window in the tail read "Only 4
    // windows fit on this display: 2 sessions were not opened and 1 window was left where it was."
    const int notOpened = int(std::count_if(all.cbegin() + kept.size(), all.cend(), [](const Slot& slot) {
        return std::holds_alternative<SessionKey>(slot);
    }));
    const int leftWhere = int(all.size() - kept.size()) - notOpened;
    from.layout().dismissArrangementNotice();
    if (all.size() > kept.size() && firstPlaced) {
        QStringList parts;
        if (notOpened > 0)
            parts << counted(notOpened, "1 session was not opened", "sessions were not opened");
        if (leftWhere > 0)
            parts << counted(leftWhere, "1 window was left where it was",
                             "windows were left where they were");
        const QString notice = QStringLiteral("Only %1 windows fit on this display: %2.")
                                   .arg(kept.size())
                                   .arg(parts.join(QLatin1String(" and ")));
        // The notice goes to the window in the first cell. If that window is new and has no model
        // yet, the text waits in `m_pendingNotices` until `model()` creates one.
        if (const std::shared_ptr<AppModel> model = m_models.value(*firstPlaced))
            model->layout().showArrangementNotice(notice);
        else
            m_pendingNotices.insert(*firstPlaced, notice);
    }
    return moved;
}

// Records frame and panes of each window that has a model. A window with neither a requested frame
// nor a widget is omitted, so the result can be shorter than the input.
QList<WindowRegistry::ArrangedFrame> WindowRegistry::snapshot(const QList<WindowID>& windows) const {
    QList<ArrangedFrame> frames;
    for (const WindowID& identity : windows) {
        const std::shared_ptr<AppModel> model = m_models.value(identity);
        if (!model) continue;
        std::optional<QRect> frame;
        // A frame asked for but not applied yet is where the window is going.
        if (const std::optional<FrameRequest> asked = model->layout().frameToArrange())
            frame = asked->frame;
        else if (const QWidget* shown = window(identity))
            frame = shown->frameGeometry();
        if (!frame) continue;
        frames.append({.window = identity, .frame = *frame, .layout = model->layout().paneLayout()});
    }
    return frames;
}

// Goes through the layout models like an arrangement does, and passes over windows closed since
// the snapshot.
void WindowRegistry::restore(const QList<ArrangedFrame>& frames) {
    for (const ArrangedFrame& frame : frames)
        if (const std::shared_ptr<AppModel> model = m_models.value(frame.window))
            model->layout().arrange(frame.frame, std::nullopt, frame.layout);
}

} // namespace corvane

namespace corvane::SessionWindow {

// If another window already shows the session, that window is brought forward with the keyboard on
// it. Otherwise `from` gives the session up before its new window opens, so that the two do not
// both hold it. `registry` may be null, which skips the search; `openWindow` must be callable.
void open(const SessionSummary& session, AppModel& from, WindowRegistry* registry,
          const WindowRegistry::OpenWindow& openWindow) {
    const SessionKey key = session.key();
    if (registry)
        if (AppModel* shower = registry->model(key); shower && shower->windowID() != from.windowID()) {
            shower->tabs().takeKeyboard(key);
            openWindow(shower->windowID());
            return;
        }
    from.tabs().relinquish(key);
    openWindow(WindowID::openingOnto(key));
}

} // namespace corvane::SessionWindow

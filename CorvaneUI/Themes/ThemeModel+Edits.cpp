// Edits of the theme library: memory first, then the store in the background, with recovery when the store
// refuses.
#include "CorvaneUI/Themes/ThemeModel.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/CorvaneError.h"

namespace corvane {

namespace {

// For the log: a CorvaneError gives its underlying description where it has one, else the message
// meant for the user; other exceptions give their what().
QString describe(const std::exception& error) {
    if (const auto* corvane = dynamic_cast<const CorvaneError*>(&error))
        return corvane->underlyingDescription().value_or(corvane->userMessage());
    return QString::fromUtf8(error.what());
}

} // namespace

QCoro::Task<void> ThemeModel::load() {
    // Taken before the first suspension, while the model surely exists. After each co_await the
    // model may be gone, so members are touched only once `alive` has been asked; the local copy
    // of the store pointer keeps the store itself.
    const auto alive = m_lifetime.watch();
    auto store = m_store;
    try {
        auto reading = store->themeLibrary();
        ThemeLibrary library = co_await std::move(reading);
        if (alive.isGone()) co_return;
        setLibrary(library);
        changed();
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "the theme library would not load: %s", qPrintable(describe(error)));
    }
}

// Both callables are run before this returns, which is what lets the setters below capture their
// arguments by reference. The library as it was is kept as `before`, for a rollback should the
// store refuse.
void ThemeModel::write(const std::function<void(ThemeLibrary&)>& change,
                       const std::function<QCoro::Task<void>(SessionStore&)>& storeCall) {
    const ThemeLibrary before = library();
    ThemeLibrary after = before;
    change(after);
    setLibrary(after);
    changed();
    // Issued here, before returning: the store's writer is serial, so edits reach it in the order made.
    auto call = storeCall(*m_store);
    // The task object is dropped on return, but a QCoro task is not cancelled by that: the
    // coroutine runs on to its end, which is why it holds its own copies of both libraries.
    auto finishing = awaitWrite(std::move(call), std::move(after), before);
    Q_UNUSED(finishing);
}

QCoro::Task<void> ThemeModel::awaitWrite(QCoro::Task<void> call, ThemeLibrary after, ThemeLibrary before) {
    const auto alive = m_lifetime.watch();
    // The store call runs against the store: it must outlive this model if need be.
    const auto store = m_store;
    try {
        co_await std::move(call);
        // Success ends here. A co_await is not allowed inside a catch block, so the failing path
        // leaves the handler first and recovers below it.
        co_return;
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "a theme edit failed: %s", qPrintable(describe(error)));
    }
    if (alive.isGone()) co_return;
    auto recovering = recover(std::move(after), std::move(before));
    co_await std::move(recovering);
}

// Prefers what the store really holds over undoing the edit in memory. Only when that cannot be
// read does it go back to `to`, and then only if the library still equals `from`: when a second
// edit followed the failed one, library() differs from `from` and is left alone, so the second
// edit is not lost with the first.
QCoro::Task<void> ThemeModel::recover(ThemeLibrary from, ThemeLibrary to) {
    const auto alive = m_lifetime.watch();
    auto store = m_store;
    std::optional<ThemeLibrary> stored;
    try {
        auto reading = store->themeLibrary();
        stored = co_await std::move(reading);
    } catch (const std::exception&) {
        // Not logged: the failed edit already was.
    }
    if (alive.isGone()) co_return;
    if (stored) {
        setLibrary(*stored);
        changed();
    } else if (library() == from) {
        // Rolled back only when nothing else changed the library meanwhile.
        setLibrary(to);
        changed();
    }
}

void ThemeModel::setTheme(const std::optional<ThemeID>& id, const SessionKey& session) {
    write(
        [&](ThemeLibrary& library) {
            // No id means no choice of its own: the entry is removed, and the session resolves
            // through its user projects, its project and the application's choice again.
            if (id)
                library.sessions.insert(session, *id);
            else
                library.sessions.remove(session);
        },
        [&](SessionStore& store) { return store.setTheme(id, session); });
}

void ThemeModel::setTheme(const std::optional<ThemeID>& id, const ProjectKey& project) {
    write([&](ThemeLibrary& library) { library.setTheme(id, project); },
          [&](SessionStore& store) { return store.setTheme(id, project); });
}

void ThemeModel::setTheme(const std::optional<ThemeID>& id, const UserProjectID& userProject) {
    write(
        [&](ThemeLibrary& library) {
            if (id)
                library.userProjects.insert(userProject, *id);
            else
                library.userProjects.remove(userProject);
        },
        [&](SessionStore& store) { return store.setTheme(id, userProject); });
}

void ThemeModel::setAppChoice(const ThemeChoice& choice) {
    write([&](ThemeLibrary& library) { library.appChoice = choice; },
          [&](SessionStore& store) { return store.setAppThemeChoice(choice); });
}

void ThemeModel::deleteTheme(const ThemeID& id) {
    if (id.isBuiltIn()) return;
    // Cancelled before the deletion is issued, or the sleeping save would write the theme back
    // afterwards. With no entry, take() gives an empty one whose `cancel` is null.
    if (const auto pending = m_pendingSaves.take(id); pending.cancel) pending.cancel->cancel();
    write([&](ThemeLibrary& library) { library.forget(id); },
          [&](SessionStore& store) { return store.deleteTheme(id); });
}

void ThemeModel::save(const TerminalTheme& theme) {
    if (theme.isBuiltIn()) return;
    const ThemeLibrary before = library();
    ThemeLibrary after = before;
    // A known theme is replaced where it stands, so the order of the custom themes survives an
    // edit; an unknown one goes to the end.
    const auto same = std::find_if(after.custom.begin(), after.custom.end(),
                                   [&](const TerminalTheme& custom) { return custom.id() == theme.id(); });
    if (same != after.custom.end())
        *same = theme;
    else
        after.custom.append(theme);
    setLibrary(after);
    changed();
    const MonotonicInstant deadline =
        m_clock->monotonicNow() + std::chrono::duration_cast<MonotonicInstant::duration>(saveDelay);
    // A save still waiting takes this one's place: a colour dragged in the dialog moves one deadline
    // instead of starting and cancelling a timer for each step.
    if (const auto earlier = m_pendingSaves.value(theme.id());
        earlier.waiting && !earlier.waiting->writing && !earlier.cancel->isCancelled()) {
        *earlier.waiting = WaitingSave{theme, std::move(after), before, deadline};
        // The sleeping task shares this object, so it finds the new theme and the new deadline
        // when it wakes; no second task is started.
        return;
    }
    // The source is shared with the task, so that the model going cancels nothing.
    auto cancel = std::make_shared<CancellationSource>();
    auto waiting = std::make_shared<WaitingSave>(WaitingSave{theme, std::move(after), before, deadline});
    // Takes the place of an entry whose save is cancelled, being written or finished. Finished
    // entries stay in the hash with `writing` set, which keeps later saves from being handed to a
    // task that has ended.
    m_pendingSaves.insert(theme.id(), PendingSave{cancel, waiting});
    auto saving = delayedSave(std::move(waiting), std::move(cancel));
    Q_UNUSED(saving);
}

QCoro::Task<void> ThemeModel::delayedSave(std::shared_ptr<WaitingSave> waiting,
                                          std::shared_ptr<CancellationSource> cancel) {
    const auto alive = m_lifetime.watch();
    auto store = m_store;
    auto clock = m_clock;
    // Sleeps again for as long as the deadline keeps moving. With a second save 40 ms after the
    // first, the task wakes at the first deadline, finds it now lies 40 ms ahead, sleeps once more
    // and then writes only the second theme.
    for (;;) {
        auto pause = clock->sleepUntil(waiting->deadline, cancel->token());
        co_await std::move(pause);
        if (cancel->isCancelled()) co_return;
        // A later save moved the deadline while this slept.
        if (clock->monotonicNow() >= waiting->deadline) break;
    }
    // Set with no suspension since the deadline was checked, and before the theme is copied out. A
    // save() arriving during the store call then starts a task of its own instead of changing an
    // object that has already been read.
    waiting->writing = true;
    const TerminalTheme theme = waiting->theme;
    ThemeLibrary after = waiting->after;
    ThemeLibrary before = waiting->before;
    try {
        auto writing = store->saveTheme(theme);
        co_await std::move(writing);
        co_return;
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "a theme would not save: %s", qPrintable(describe(error)));
    }
    if (alive.isGone()) co_return;
    auto recovering = recover(std::move(after), std::move(before));
    co_await std::move(recovering);
}

} // namespace corvane

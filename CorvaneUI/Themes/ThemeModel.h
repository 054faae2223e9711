#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "CorvaneUI/Themes/AppearanceSource.h"

#include <QBindable>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QProperty>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class SessionStore;
class WallClock;

// The person's terminal colour themes, kept in memory for the whole application: which theme a terminal
// shows, every edit applied at once (so terminals repaint without waiting) and written to the store in the
// background, the memory put right again when a write fails. Follows the system's light or dark appearance,
// since the application-wide choice may name a theme for each.
//
// Main thread only. Its background writes keep the store and the clock; once the model has gone they still
// reach the store, but nothing they do afterwards touches the model.
class ThemeModel final : public QObject {
    Q_OBJECT

public:
    // How long a custom theme's save waits for a newer save of the same theme.
    static constexpr std::chrono::milliseconds saveDelay{250};
    static constexpr QLatin1StringView newThemeName{"My Theme"};

    // `appearance` absent: the appearance is light and never followed.
    ThemeModel(std::shared_ptr<SessionStore> store, ThemeLibrary library, std::shared_ptr<WallClock> clock,
               std::shared_ptr<AppearanceSource> appearance, QObject* parent = nullptr);
    ~ThemeModel() override;

    // Observed: each notifies only when its value really changes.
    ThemeLibrary library() const { return m_library.value(); }
    QBindable<ThemeLibrary> bindableLibrary() { return &m_library; }
    bool systemIsDark() const { return m_systemIsDark.value(); }
    QBindable<bool> bindableSystemIsDark() { return &m_systemIsDark; }

    // Called after every change of the library or the appearance that this model makes, once per operation.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // Replaces the library with the store's; a failure is logged and keeps the library.
    QCoro::Task<void> load();

    // The theme a terminal of the session shows: the session's own, the first listed user project's, the
    // folder's, the parent folder's, else the application-wide choice; ids naming no theme are passed over.
    // Read in place: valid until the library or the appearance changes.
    const TerminalTheme& theme(const std::optional<SessionKey>& session,
                               const QList<UserProjectID>& userProjects,
                               const std::optional<ProjectKey>& project,
                               const std::optional<ProjectKey>& parentProject) const;
    // The same for a listed session, from its key, user projects, folder and the folder's worktree parent.
    const TerminalTheme& theme(const SessionSummary& summary) const;
    // The application-wide choice under the current appearance.
    TerminalTheme appTheme() const;
    // The built-in themes in their order, then the custom ones.
    QList<TerminalTheme> allThemes() const { return library().all(); }

    // Each changes memory at once, calls the change callback and writes to the store in the background.
    void setTheme(const std::optional<ThemeID>& id, const SessionKey& session);
    void setTheme(const std::optional<ThemeID>& id, const ProjectKey& project);
    void setTheme(const std::optional<ThemeID>& id, const UserProjectID& userProject);
    void setAppChoice(const ThemeChoice& choice);
    // Adds or replaces a custom theme; the store gets it `saveDelay` after the last save of that theme.
    // A built-in theme is left alone.
    void save(const TerminalTheme& theme);
    // Removes a custom theme and every assignment of it (not the application-wide choice, which then falls
    // back); drops a delayed save of it. A built-in theme is left alone.
    void deleteTheme(const ThemeID& id);
    // Saves and answers a copy with a new custom id and a free name, every colour kept.
    TerminalTheme duplicate(const TerminalTheme& theme);
    // Saves and answers a new custom theme with the colours of `appTheme()`, named after "My Theme".
    TerminalTheme newTheme();

    // `name` when free, else "<name> Copy", else "<name> Copy 2", 3…; names compare by exact text.
    static QString copyName(const QString& name, const QStringList& avoiding);
    // Dark exactly when the portal says dark (1), or, without a portal answer, when the window colour's
    // lightness is below one half; nothing read is light.
    static bool appearanceIsDark(const std::optional<AppearanceReading>& appearance);

Q_SIGNALS:
    void libraryChanged();
    void systemIsDarkChanged();

private:
    // The newest save of a theme while its write waits: later saves replace it and move the deadline,
    // and the one waiting task sleeps on until the deadline holds.
    struct WaitingSave {
        TerminalTheme theme;
        ThemeLibrary after;
        ThemeLibrary before;
        MonotonicInstant deadline;
        bool writing = false;
    };
    struct PendingSave {
        std::shared_ptr<CancellationSource> cancel;
        std::shared_ptr<WaitingSave> waiting;
    };
    // A listed session's theme with what it was resolved from.
    struct Resolved {
        QList<UserProjectID> userProjects;
        std::optional<ProjectRef> project;
        // One of the index's themes or a preset.
        const TerminalTheme* theme = nullptr;
    };

    void setLibrary(const ThemeLibrary& library);
    void changed();
    // One edit: memory now, the store call issued before returning (so successive edits reach the store in
    // the order they were made), recovery when it fails.
    void write(const std::function<void(ThemeLibrary&)>& change,
               const std::function<QCoro::Task<void>(SessionStore&)>& storeCall);
    QCoro::Task<void> awaitWrite(QCoro::Task<void> call, ThemeLibrary after, ThemeLibrary before);
    QCoro::Task<void> delayedSave(std::shared_ptr<WaitingSave> waiting,
                                  std::shared_ptr<CancellationSource> cancel);
    QCoro::Task<void> recover(ThemeLibrary from, ThemeLibrary to);
    void observeAppearance();
    const TerminalTheme* find(const ThemeID& id) const;

    std::shared_ptr<SessionStore> m_store;
    std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<AppearanceSource> m_appearance;
    std::function<void()> m_onChange;
    QHash<ThemeID, PendingSave> m_pendingSaves;
    // Every theme by id, built-in ones first, rebuilt with the library: resolution asks it up to five times.
    QHash<ThemeID, TerminalTheme> m_themes;
    // The themes of listed sessions as lists redraw them, until the library or the appearance changes.
    mutable QHash<SessionKey, Resolved> m_resolved;
    Q_OBJECT_BINDABLE_PROPERTY(ThemeModel, ThemeLibrary, m_library, &ThemeModel::libraryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ThemeModel, bool, m_systemIsDark, &ThemeModel::systemIsDarkChanged)
    LifetimeGuard m_lifetime;
};

} // namespace corvane

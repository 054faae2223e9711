#include "CorvaneUI/AppServices/UserProjects.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QRegularExpression>

namespace corvane {

namespace {

const QString favoritesKey = QStringLiteral("projects.fromFavorites");

QString describedFailure(const std::exception& error) {
    if (const auto* corvaneError = dynamic_cast<const CorvaneError*>(&error))
        return corvaneError->underlyingDescription().value_or(corvaneError->userMessage());
    return QString::fromUtf8(error.what());
}

} // namespace

UserProjects::UserProjects(SessionStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store) {}

QCoro::Task<> UserProjects::load() {
    if (m_loaded) co_return;
    m_loaded = true;
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    SessionStore& store = m_store;
    try {
        auto applying = store.applyFolderRules();
        co_await alive(std::move(applying));
    } catch (const CancellationError&) {
        co_return;
    } catch (const std::exception& error) {
        if (alive.isGone()) co_return;
        qCCritical(Log::ui, "projects' folders were not applied: %s", qUtf8Printable(describedFailure(error)));
    }
    auto reloading = reload();
    co_await std::move(reloading);
    if (alive.isGone()) co_return;
    std::optional<QByteArray> stored;
    try {
        auto reading = store.uiState(favoritesKey);
        stored = co_await alive(std::move(reading));
    } catch (const std::exception&) {
        co_return; // no note this time; nothing is logged
    }
    if (stored) m_fromFavorites = favoritesCount(*stored);
}

QCoro::Task<> UserProjects::reload() {
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    try {
        auto reading = m_store.userProjects();
        QList<UserProject> projects = co_await alive(std::move(reading));
        m_all = projects;
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        if (!alive.isGone())
            qCCritical(Log::ui, "projects would not load: %s", qUtf8Printable(describedFailure(error)));
    }
}

std::optional<qint64> UserProjects::favoritesCount(const QByteArray& stored) {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = QString::fromUtf8(stored);
    if (!number.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 count = text.toLongLong(&ok);
    if (!ok || count < 1) return std::nullopt;
    return count;
}

void UserProjects::dismissFavoritesNote() {
    m_fromFavorites = std::nullopt;
    // Holds the store, not the model; a failure means the note comes back at the next start.
    [](SessionStore& store) -> QCoro::Task<> {
        try {
            auto removing = store.setUIState(std::nullopt, favoritesKey);
            co_await std::move(removing);
        } catch (const std::exception&) {
        }
    }(m_store);
}

QList<UserProject> UserProjects::active() const {
    QList<UserProject> result;
    for (const UserProject& project : m_all.value())
        if (!project.isArchived()) result.append(project);
    return result;
}

QList<UserProject> UserProjects::archived() const {
    QList<UserProject> result;
    for (const UserProject& project : m_all.value())
        if (project.isArchived()) result.append(project);
    return result;
}

std::optional<UserProject> UserProjects::project(const UserProjectID& id) const {
    for (const UserProject& project : m_all.value())
        if (project.id == id) return project;
    return std::nullopt;
}

std::optional<QString> UserProjects::name(const UserProjectID& id) const {
    if (const std::optional<UserProject> found = project(id)) return found->name;
    return std::nullopt;
}

std::optional<UserProject> UserProjects::project(const QString& named) const {
    for (const UserProject& project : m_all.value())
        if (UserProject::sameName(project.name, named)) return project;
    return std::nullopt;
}

bool UserProjects::isNameTaken(const QString& name, const std::optional<UserProjectID>& besides) const {
    for (const UserProject& project : m_all.value())
        if ((!besides || project.id != *besides) && UserProject::sameName(project.name, name)) return true;
    return false;
}

QString UserProjects::freeName(const QString& base) const {
    if (!isNameTaken(base)) return base;
    for (qint64 number = 2;; ++number) {
        const QString candidate = base + u' ' + QString::number(number);
        if (!isNameTaken(candidate)) return candidate;
    }
}

QList<UserProject> UserProjects::adding(const ProjectKey& folder,
                                        const std::optional<QString>& commonGitDirectory) const {
    QList<UserProject> result;
    for (const UserProject& project : active())
        if (project.matches(folder, commonGitDirectory)) result.append(project);
    return result;
}

} // namespace corvane

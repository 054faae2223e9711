#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Projects/UserProject.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QProperty>

#include <optional>

namespace corvane {

// The person's own projects as the store keeps them, for every window. It never writes a project: those
// that change one write to the store and then call `reload()`. Main thread.
class UserProjects : public QObject {
    Q_OBJECT

public:
    // `store` must outlive the model.
    explicit UserProjects(SessionStore& store, QObject* parent = nullptr);

    // The first call applies the folder rules, reads the projects and the favourites note; later calls,
    // also those made while the first waits, return at once.
    QCoro::Task<> load();
    // Reads the projects again; an equal list wakes nobody, a failure keeps what was held.
    QCoro::Task<> reload();

    // Every project, archived ones too, in the store's order.
    QList<UserProject> all() const { return m_all; }
    QBindable<QList<UserProject>> bindableAll() { return &m_all; }
    QList<UserProject> active() const;
    QList<UserProject> archived() const;
    std::optional<UserProject> project(const UserProjectID& id) const;
    std::optional<QString> name(const UserProjectID& id) const;
    // Archived projects count: a name stays taken while its project is archived.
    std::optional<UserProject> project(const QString& named) const;
    bool isNameTaken(const QString& name, const std::optional<UserProjectID>& besides = std::nullopt) const;
    // The base name when free, else the base, a space and the first number from 2 that gives a free name.
    QString freeName(const QString& base) const;
    // The active projects a session started in the folder would join, in order.
    QList<UserProject> adding(const ProjectKey& folder, const std::optional<QString>& commonGitDirectory) const;

    // The number of projects made from the person's former favourites, while the one-time note shows.
    std::optional<qint64> fromFavorites() const { return m_fromFavorites; }
    QBindable<std::optional<qint64>> bindableFromFavorites() { return &m_fromFavorites; }
    void dismissFavoritesNote();

    // Reads a stored count: an optional sign and decimal digits only; none unless 1 or more.
    static std::optional<qint64> favoritesCount(const QByteArray& stored);

Q_SIGNALS:
    void allChanged();
    void fromFavoritesChanged();

private:
    SessionStore& m_store;
    bool m_loaded = false;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(UserProjects, QList<UserProject>, m_all, &UserProjects::allChanged)
    Q_OBJECT_BINDABLE_PROPERTY(UserProjects, std::optional<qint64>, m_fromFavorites,
                               &UserProjects::fromFavoritesChanged)
};

} // namespace corvane

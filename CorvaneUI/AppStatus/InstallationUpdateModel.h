#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QString>

#include <optional>

namespace corvane {

class SessionRunner;

// Runs an agent's own update on the person's request and keeps, per agent, whether one is under way and how
// the last one ended. The runner decides whether an update may start, runs it and probes the agent again;
// this turns its answers into one status per agent. Main thread.
class InstallationUpdateModel final : public QObject {
    Q_OBJECT

public:
    struct Status {
        bool isRunning = false;
        // The outcome in one line, or the updating text while running; none before the first update.
        std::optional<QString> message;
        // What was run and what it wrote, or the failure's detail.
        QString details;
        bool operator==(const Status&) const = default;
    };
    using Statuses = QHash<ProviderID, Status>;

    // `runner` must outlive this model.
    explicit InstallationUpdateModel(SessionRunner& runner, QObject* parent = nullptr);
    ~InstallationUpdateModel() override;

    SessionRunner& runner() const;
    Statuses statuses() const { return m_statuses.value(); }
    QBindable<Statuses> bindableStatuses() { return &m_statuses; }
    Status status(ProviderID provider) const { return m_statuses.value().value(provider); }
    bool canUpdate(ProviderID provider) const;
    // Starts the update of this computer's installation and returns at once; refused quietly when the runner
    // would not start it.
    void update(ProviderID provider);

    // The line that ends a finished update, from the version before and what the probe said after.
    static QString outcome(ProviderID provider, const std::optional<QString>& before,
                           const std::optional<ProviderAvailability>& after);

Q_SIGNALS:
    void statusesChanged();

private:
    QCoro::Task<void> run(ProviderID provider, std::optional<QString> before);
    void put(ProviderID provider, const Status& status);
    std::optional<ProviderAvailability> availabilityHere(ProviderID provider) const;

    QPointer<SessionRunner> m_runner;
    LifetimeGuard m_lifetime;
    Q_OBJECT_BINDABLE_PROPERTY(InstallationUpdateModel, Statuses, m_statuses,
                               &InstallationUpdateModel::statusesChanged)
};

} // namespace corvane

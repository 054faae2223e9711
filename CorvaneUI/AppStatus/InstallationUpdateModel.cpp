/*
 * Turns a request to update an agent into a status that bindings can show. update() checks with
 * the runner, notes the version installed before, publishes a running status and detaches run().
 * run() waits for the runner, then puts the outcome or the failure in place of the running status.
 * Both write through put(), which replaces the whole status hash.
 */
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

InstallationUpdateModel::InstallationUpdateModel(SessionRunner& runner, QObject* parent)
    : QObject(parent)
    , m_runner(&runner) {}

InstallationUpdateModel::~InstallationUpdateModel() = default;

bool InstallationUpdateModel::canUpdate(ProviderID provider) const {
    // The pointer clears itself when the runner is destroyed, so the answer is then no and
    // update() starts nothing.
    return m_runner && m_runner->canUpdateInstallation(provider);
}

std::optional<ProviderAvailability> InstallationUpdateModel::availabilityHere(ProviderID provider) const {
    if (!m_runner) return std::nullopt;
    const auto& all = m_runner->availability();
    const auto found = all.constFind(ProviderInstance::local(provider));
    if (found == all.cend()) return std::nullopt;
    return *found;
}

void InstallationUpdateModel::update(ProviderID provider) {
    if (!canUpdate(provider)) return;
    const std::optional<ProviderAvailability> now = availabilityHere(provider);
    // Noted before the update starts, as it cannot be read afterwards. An agent that is not
    // installed gives no version, and outcome() then says "is installed" instead of "was updated
    // from".
    const std::optional<QString> before = now && now->isInstalled() ? now->version() : std::nullopt;
    // Put before run() starts, so that even a run that ends at once writes its result over this
    // status and not under it.
    put(provider, Status{.isRunning = true,
                         .message = QStringLiteral("Updating ") + displayName(provider) + u'\u2026',
                         .details = QString()});
    startDetached(run(provider, before));
}

QCoro::Task<void> InstallationUpdateModel::run(ProviderID provider, std::optional<QString> before) {
    const QString name = displayName(provider);
    Status ended;
    try {
        auto updating = m_runner->updateInstallation(provider);
        const auto report = co_await m_lifetime(std::move(updating));
        // Availability is read again after the wait, to compare what the runner holds now with the
        // version noted before.
        ended.message = outcome(provider, before, availabilityHere(provider));
        ended.details = QStringLiteral("$ ") + report.command + u'\n' + report.output;
    } catch (const CancellationError&) {
        // This model or the runner went while it ran: nothing is left to tell.
        throw;
    } catch (const CorvaneError& error) {
        QString message = error.userMessage();
        if (const std::optional<QString> advice = error.recoverySuggestion()) message += u' ' + *advice;
        ended.message = message;
        // Other kinds of error leave the details empty.
        if (error.kind() == CorvaneError::Kind::updateFailed)
            ended.details = error.underlying().value_or(QString());
    } catch (const std::exception& error) {
        ended.message = name + QStringLiteral(" could not be updated.");
        ended.details = QString::fromUtf8(error.what());
    }
    // ended never sets isRunning, so its default of false is what ends the running state.
    put(provider, ended);
}

void InstallationUpdateModel::put(ProviderID provider, const Status& status) {
    Statuses statuses = m_statuses.value();
    statuses.insert(provider, status);
    m_statuses.setValue(statuses);
}

QString InstallationUpdateModel::outcome(ProviderID provider, const std::optional<QString>& before,
                                         const std::optional<ProviderAvailability>& after) {
    const QString name = displayName(provider);
    // The order of the cases matters: both versions must be known before they are compared. From
    // 1.2 to 1.3 the text names both; from 1.3 to 1.3 it says already the latest.
    if (after && after->isInstalled()) {
        const std::optional<QString>& now = after->version();
        if (!now) return name + QStringLiteral(" was updated, but it did not say which version it is now.");
        if (!before) return name + u' ' + *now + QStringLiteral(" is installed.");
        if (*before == *now) return name + u' ' + *now + QStringLiteral(" is already the latest version.");
        return name + QStringLiteral(" was updated from ") + *before + QStringLiteral(" to ") + *now +
               QStringLiteral(". Sessions already running keep ") + *before +
               QStringLiteral(" until Restart Process.");
    }
    if (after && after->kind() == ProviderAvailability::Kind::unusable)
        return QStringLiteral("The update finished, but ") + name +
               QStringLiteral(" still does not start: ") + after->reason().value_or(QString());
    return QStringLiteral("The update finished, but ") + name + QStringLiteral(" is no longer found.");
}

SessionRunner& InstallationUpdateModel::runner() const { return *m_runner; }

} // namespace corvane

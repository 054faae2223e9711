// Updates of the agents' own installations on this computer, guarded against launches under way, and
// probing them again afterwards.
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

bool SessionRunner::canUpdateInstallation(ProviderID provider) const {
    if (m_updating.value().contains(provider)) return false;
    const ProviderInstance local = ProviderInstance::local(provider);
    if (m_launching.value().contains(local)) return false;
    const auto& availability = m_availability.value();
    const auto probed = availability.constFind(local);
    return probed != availability.cend() && probed->kind() != ProviderAvailability::Kind::notInstalled;
}

QCoro::Task<SessionLauncher::InstallationUpdateReport> SessionRunner::updateInstallation(ProviderID provider) {
    const QString name = displayName(provider);
    if (m_updating.value().contains(provider))
        throw CorvaneError::updateRefused(provider, QStringLiteral("An update of ") + name +
                                                        QStringLiteral(" is already running."));
    const ProviderInstance local = ProviderInstance::local(provider);
    if (m_launching.value().contains(local))
        throw CorvaneError::updateRefused(provider, QStringLiteral("A ") + name +
                                                        QStringLiteral(" session is starting. Update it once the session is up."));
    QSet<ProviderID> updating = m_updating.value();
    updating.insert(provider);
    m_updating.setValue(updating);
    const auto alive = m_lifetime.watch();
    // The agent stays marked until its new probe is in.
    const auto finish = [this, alive, provider] {
        if (alive.isGone()) return;
        QSet<ProviderID> updating = m_updating.value();
        updating.remove(provider);
        m_updating.setValue(updating);
    };

    std::exception_ptr failure;
    bool reprobing = true;
    std::optional<SessionLauncher::InstallationUpdateReport> report;
    try {
        auto running = m_launcher.updateInstallation(provider);
        report.emplace(co_await m_lifetime(std::move(running)));
    } catch (const CancellationError&) {
        finish();
        throw;
    } catch (const CorvaneError& error) {
        // The launcher refused and ran nothing: nothing to probe again.
        reprobing = error.kind() != CorvaneError::Kind::updateRefused;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (reprobing) {
        try {
            auto probing = reprobe(local);
            co_await std::move(probing);
        } catch (const CancellationError&) {
            finish();
            throw;
        }
    }
    finish();
    if (failure) std::rethrow_exception(failure);
    co_return *std::move(report);
}

QCoro::Task<void> SessionRunner::reprobe(ProviderInstance instance) {
    if (m_launcher.forgetAvailability) m_launcher.forgetAvailability(instance);
    auto probing = m_launcher.availability(instance);
    const ProviderAvailability answer = co_await m_lifetime(std::move(probing));
    QHash<ProviderInstance, ProviderAvailability> availability = m_availability.value();
    availability.insert(instance, answer);
    setAvailability(availability);
}

} // namespace corvane

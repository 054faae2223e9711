/*
 * Gathers what a settings page shows per agent from three sources: the stored settings, a session
 * runner and an update model. Almost nothing is cached; getters read the sources when asked, and a
 * single argument-free signal tells listeners to ask again. The exception is whether an override
 * can run, which needs the disk and so is read on a worker and remembered with the path it was
 * read for. Runner and update model are optional, so the getters that use them have an answer for
 * null.
 */
#include "CorvaneUI/Settings/AgentSettingsModel.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/InstallationUpdateModel.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

AgentSettingsModel::AgentSettingsModel(AppSettings& settings, const QString& home, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_home(home) {
    connect(&settings, &AppSettings::executableOverridesChanged, this, &AgentSettingsModel::overridesChanged);
    connect(&settings, &AppSettings::extraArgumentsTextChanged, this, &AgentSettingsModel::changed);
    // Overrides stored before this model existed send no change signal, so they get their first
    // reading here.
    overridesChanged();
}

AgentSettingsModel::~AgentSettingsModel() = default;

SessionRunner* AgentSettingsModel::runner() const {
    return m_runner;
}

InstallationUpdateModel* AgentSettingsModel::updates() const {
    return m_updates;
}

void AgentSettingsModel::setRunner(SessionRunner* runner, InstallationUpdateModel* updates) {
    if (runner == m_runner && updates == m_updates) return;
    // The old connections go first; otherwise a replaced runner or update model that is still
    // alive would keep triggering `changed`.
    for (const QMetaObject::Connection& source : std::as_const(m_sources))
        disconnect(source);
    m_sources.clear();
    m_runner = runner;
    m_updates = updates;
    if (runner)
        for (const auto signal : {&SessionRunner::availabilityChanged, &SessionRunner::updatingChanged,
                                  &SessionRunner::launchingChanged})
            m_sources.append(connect(runner, signal, this, &AgentSettingsModel::changed));
    if (updates)
        m_sources.append(
            connect(updates, &InstallationUpdateModel::statusesChanged, this, &AgentSettingsModel::changed));
    Q_EMIT changed();
}

bool AgentSettingsModel::runs(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    // `stat` follows symbolic links, so a link to a program is judged by its target, and a broken
    // link fails here.
    if (path.isEmpty() || ::stat(local.constData(), &status) != 0) return false;
    // A folder usually passes the X_OK test too, since there it means permission to enter, so the
    // regular file test is needed as well.
    return S_ISREG(status.st_mode) && ::access(local.constData(), X_OK) == 0;
}

void AgentSettingsModel::overridesChanged() {
    const AppSettings::ProviderPaths overrides = m_settings.executableOverrides();
    for (ProviderID provider : allProviderIDs) {
        const auto given = overrides.constFind(provider);
        if (given == overrides.cend()) {
            m_runs.remove(provider);
            continue;
        }
        const QString path = *given;
        // The signal does not say which agent changed, so the loop visits each one. An agent whose
        // answer was read for this same path keeps it; an edit to one override does not make
        // another's warning flicker.
        if (m_runs.contains(provider) && m_runs.value(provider).first == path) continue;
        // No answer yet: nothing is said against it until the worker's comes.
        m_runs.remove(provider);
        // The lambda captures nothing and takes its values as parameters, because parameters are
        // copied into the coroutine's frame, while captures would die with the temporary closure
        // at the first suspension.
        startDetached([](AgentSettingsModel* self, ProviderID agent, QString looked) -> QCoro::Task<void> {
            auto reading = runOnWorker([looked] { return runs(looked); });
            const bool answer = co_await self->m_lifetime(std::move(reading));
            // A later change has its own reading under way.
            if (self->m_settings.executableOverrides().value(agent) != looked) co_return;
            self->m_runs.insert(agent, {looked, answer});
            Q_EMIT self->changed();
        }(this, provider, path));
    }
    Q_EMIT changed();
}

AgentSettingsModel::InUse AgentSettingsModel::inUse(ProviderID provider) const {
    // A default InUse has the kind `checking`, so no runner and no probe result yet look alike to
    // the view.
    if (!m_runner) return {};
    const auto& all = m_runner->availability();
    const auto found = all.constFind(ProviderInstance::local(provider));
    if (found == all.cend()) return {};
    switch (found->kind()) {
    case ProviderAvailability::Kind::installed: {
        QString text = NewSessionRules::abbreviated(found->executable().value_or(QString()), m_home);
        if (found->version()) text += QStringLiteral(" \u00b7 ") + *found->version();
        return {InUse::Kind::installed, text};
    }
    case ProviderAvailability::Kind::unusable:
        return {InUse::Kind::unusable, found->reason().value_or(QString())};
    case ProviderAvailability::Kind::notInstalled:
        return {InUse::Kind::notFound, QStringLiteral("Not found")};
    }
    return {};
}

bool AgentSettingsModel::hasOverride(ProviderID provider) const {
    return m_settings.executableOverrides().contains(provider);
}

QString AgentSettingsModel::startFrom(ProviderID provider) const {
    const AppSettings::ProviderPaths overrides = m_settings.executableOverrides();
    const auto given = overrides.constFind(provider);
    if (given == overrides.cend()) return loginPath();
    return NewSessionRules::abbreviated(*given, m_home);
}

bool AgentSettingsModel::overrideFails(ProviderID provider) const {
    const auto answer = m_runs.constFind(provider);
    // A missing entry means the reading is still under way, which is why it counts as no failure.
    return hasOverride(provider) && answer != m_runs.cend() && !answer->second;
}

QString AgentSettingsModel::argumentsText(ProviderID provider) const {
    return m_settings.extraArgumentsText().value(provider);
}

bool AgentSettingsModel::argumentsRead(ProviderID provider) const {
    return AppSettings::arguments(argumentsText(provider)).has_value();
}

QString AgentSettingsModel::argumentsNote(bool read) {
    if (read)
        return QStringLiteral(
            "Added after Corvane\u2019s own flags to every session started or resumed from now "
            "on. Quoted as in a shell; nothing is expanded.");
    return QStringLiteral(
        "The line ends inside a quote or after a backslash, so nothing is added until it is "
        "finished.");
}

QString AgentSettingsModel::placeholder(ProviderID provider) {
    return provider == ProviderID::claudeCode ? QStringLiteral("--model opus") : QStringLiteral("--search");
}

std::optional<QString> AgentSettingsModel::chooserFolder(ProviderID provider) const {
    const AppSettings::ProviderPaths overrides = m_settings.executableOverrides();
    // The override wins even if its file is gone, as `path()` only cuts the text and does not look
    // at the disk: /opt/bin/tool gives /opt/bin.
    if (const auto given = overrides.constFind(provider); given != overrides.cend())
        return QFileInfo(*given).path();
    if (!m_runner) return std::nullopt;
    const auto& all = m_runner->availability();
    const auto found = all.constFind(ProviderInstance::local(provider));
    if (found == all.cend() || !found->executable()) return std::nullopt;
    return QFileInfo(*found->executable()).path();
}

bool AgentSettingsModel::showsPendingNote() const {
    return m_settings.executableChangeIsPending();
}

bool AgentSettingsModel::hasUpdateRow(ProviderID provider) const {
    return provider == ProviderID::codex && m_updates;
}

bool AgentSettingsModel::updateEnabled(ProviderID provider) const {
    // `hasUpdateRow` also proves `m_updates` non-null, so it must stay on the left of the &&.
    return hasUpdateRow(provider) && m_updates->canUpdate(provider);
}

bool AgentSettingsModel::updateRunning(ProviderID provider) const {
    return m_updates && m_updates->status(provider).isRunning;
}

std::optional<QString> AgentSettingsModel::updateMessage(ProviderID provider) const {
    return m_updates ? m_updates->status(provider).message : std::nullopt;
}

QString AgentSettingsModel::updateDetails(ProviderID provider) const {
    return m_updates ? m_updates->status(provider).details : QString();
}

} // namespace corvane

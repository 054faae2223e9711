/*
 * Finds out what the installed Claude Code can do by giving ExecutableProbe a table of help
 * markers with their capabilities, and providerTitles apart from it, without a marker. The console
 * launch tests for chromeSwitch and denyUnapproved before it adds their switches. The table is a
 * local of the coroutine and lives until the awaited probe ends.
 */
#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "CorvaneProviders/ExecutableProbe.h"

namespace corvane {

QCoro::Task<ProviderAvailability> ClaudeCodeProvider::availability() const {
    // Each marker proves its capability when "--help" mentions it.
    const QList<ExecutableProbe::ProbedCapability> probing{
        {QStringLiteral("--resume"), ProviderCapabilities::resume},
        {QStringLiteral("--session-id"), ProviderCapabilities::presetSessionID},
        {QStringLiteral("--settings"), ProviderCapabilities::perLaunchHooks},
        {QStringLiteral("--remote-control"), ProviderCapabilities::remoteControl},
        {QStringLiteral("--no-chrome"), ProviderCapabilities::chromeSwitch},
        {QStringLiteral("\"dontAsk\""), ProviderCapabilities::denyUnapproved},
    };
    // Claude Code titles its sessions itself.
    co_return co_await ExecutableProbe::availability(QString(executableName), m_context, probing,
                                                     ProviderCapabilities::providerTitles);
}

} // namespace corvane

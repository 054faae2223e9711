// Moving a session's shells to another key, re-filing them with the process manager, and painting them.
#include "CorvaneUI/Shells/SessionShells.h"

#include "CorvaneUI/Shells/SessionShells_p.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

namespace corvane {

void SessionShells::move(const SessionKey& from, const SessionKey& to) {
    if (from == to) return;
    // A launch in flight records its shell under the new key, even when the old one has no shells yet.
    for (const auto& token : m_launches.value().keys(from))
        shells::changeInPlace(m_launches, [&](LaunchMap& launches) { launches.insert(token, to); });
    if (!m_shells.value().contains(from)) return;

    const bool hiddenAfter =
        m_hidden.value().contains(from) && (!hasShells(to) || m_hidden.value().contains(to));

    const QList<Shell> moved = m_shells.value().value(from);
    shells::changeInPlace(m_shells, [&](ShellMap& all) {
        all.remove(from);
        all[to].append(moved);
    });

    if (m_front.value().contains(from))
        shells::changeInPlace(m_front, [&](FrontMap& fronts) {
            const ExecutionID shell = fronts.take(from);
            if (!fronts.contains(to)) fronts.insert(to, shell);
        });

    const QList<ExecutionID> movedOrder = m_useOrder.take(from);
    m_useOrder[to].append(movedOrder);

    if (m_hidden.value().contains(from))
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) { keys.remove(from); });
    if (m_hidden.value().contains(to) != hiddenAfter)
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) {
            if (hiddenAfter)
                keys.insert(to);
            else
                keys.remove(to);
        });

    for (const auto& shell : moved)
        refile(shell.id());
}

void SessionShells::refile(const ExecutionID& shell) {
    auto previous = m_filings.value(shell);
    auto filing = std::make_shared<Filing>();
    m_filings.insert(shell, filing);
    auto running = runFiling(shell, std::move(previous), std::move(filing));
    Q_UNUSED(running);
}

QCoro::Task<void> SessionShells::runFiling(ExecutionID shell, std::shared_ptr<Filing> previous,
                                           std::shared_ptr<Filing> filing) {
    const auto alive = m_lifetime.watch();
    auto processes = m_processes;
    if (previous) {
        // Named: g++ 12 destroys an awaiter made inside the co_await expression twice.
        Filing::Awaiter waiting{std::move(previous)};
        co_await waiting;
    }
    // The owner is read when this filing runs, so each names the session of its own moment.
    const auto session = alive.isGone() ? std::nullopt : owner(shell);
    if (session) {
        try {
            auto moving = processes->moveShell(shell, *session);
            co_await std::move(moving);
        } catch (const std::exception&) {
            // A failed re-keying leaves the metadata as it was; the next adoption finds the older key.
        }
    }
    filing->finish();
}

TerminalTheme SessionShells::shellShade(const SessionKey& session) const {
    const TerminalTheme theme = m_theme ? m_theme(session) : m_terminals.defaultTheme();
    return theme.shellShade();
}

void SessionShells::applyThemes() {
    const auto all = m_shells.value();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const TerminalTheme shade = shellShade(it.key());
        for (const auto& shell : *it)
            m_terminals.apply(shade, shell.id());
    }
}

} // namespace corvane

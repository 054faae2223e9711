/*
 * Gives each button its identity and title, and forms the proof needed before a process is
 * stopped. id() and title() visit the action's variant with one lambda for each case. Equality
 * compares the whole value while the hash uses only id(), which holds because equal actions have
 * equal identities.
 */
#include "CorvaneUI/Runner/ExternalSessionPrompt.h"

#include "CorvaneModel/Foundation/ClaudeVendorHost.h"
#include "CorvaneModel/Foundation/Hashing.h"

#include <QStringList>

namespace corvane {

namespace {

// Joins the lambdas' call operators into one overload set for std::visit. As each lambda takes one
// concrete case, a case added to the variant without a lambda here does not compile.
template <class... Cases>
struct Visitor : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Visitor(Cases...) -> Visitor<Cases...>;

} // namespace

QString ExternalSessionPrompt::Action::id() const {
    return std::visit(Visitor{
                          [](const OpenHere& here) {
                              return QStringLiteral("here:") + here.process.description() + u':' +
                                     here.tmuxTarget;
                          },
                          [](const OpenOnWeb& web) { return QStringLiteral("web:") + web.url.toString(); },
                          [](const StopAndResume& stop) {
                              // Only the processes enter the identity, in list order, not their
                              // start times. Two stop actions that differ in a start time alone
                              // share an id and a hash, yet compare unequal.
                              QStringList processes;
                              for (const auto& proof : stop.processes)
                                  processes.append(proof.process.description());
                              return QStringLiteral("stop:") + processes.join(u',');
                          },
                          [](const ResumeAfterCodex&) { return QStringLiteral("resume"); },
                          [](const StartSecondAgent&) { return QStringLiteral("second"); },
                          [](const Cancel&) { return QStringLiteral("cancel"); },
                      },
                      m_value);
}

QString ExternalSessionPrompt::Action::title() const {
    return std::visit(
        Visitor{
            [](const OpenHere&) { return QStringLiteral("Open Here"); },
            [](const OpenOnWeb&) { return QStringLiteral("Open on ") + QLatin1String(claudeVendorHost); },
            [](const StopAndResume& stop) {
                return stop.processes.size() == 1 ? QStringLiteral("Stop It and Resume Here…")
                                                  : QStringLiteral("Stop Them and Resume Here…");
            },
            [](const ResumeAfterCodex&) { return QStringLiteral("Resume Here"); },
            [](const StartSecondAgent&) { return QStringLiteral("Start a Second Agent…"); },
            [](const Cancel&) { return QStringLiteral("Cancel"); },
        },
        m_value);
}

bool ExternalSessionPrompt::Action::isConsequential() const {
    // Unlike the visits above, this compiles when a new case is forgotten, and that case then
    // counts as inconsequential.
    return is<StopAndResume>() || is<StartSecondAgent>();
}

std::optional<ExternalSessionPrompt::Action::Stoppable>
ExternalSessionPrompt::proof(const ProcessRef& process) const {
    const LiveSessionRecord& record = principal.session;
    // The start time comes from the survey's record, so the process must match both the principal
    // and the number in that record; otherwise one process would be paired with another's start.
    if (process != principal.process() || process.number() != record.pid) return std::nullopt;
    // A number alone cannot tell a process from a later one that reuses it, so an unknown start
    // gives no proof. Missing ticks do not prevent one; they are passed on as absent.
    if (!record.processStartedAt) return std::nullopt;
    return Action::Stoppable{
        .process = process, .startedAt = *record.processStartedAt, .startTicks = record.processStartTicks};
}

size_t qHash(const ExternalSessionPrompt::Action::Stoppable& proof, size_t seed) noexcept {
    // Covers the three fields that equality compares, feeding the first hash in as the seed of the
    // second.
    seed = qHashMulti(seed, proof.process, proof.startedAt);
    return qHashOptional(proof.startTicks, seed);
}

size_t qHash(const ExternalSessionPrompt::Action& action, size_t seed) noexcept {
    return qHashMulti(seed, action.id());
}

} // namespace corvane

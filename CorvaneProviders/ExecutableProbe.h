#pragma once

#include "CorvaneModel/Processes/CommandResult.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/ProviderCapabilities.h"
#include "CorvaneModel/Providers/ProviderContext.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace corvane {

// Finds an agent's program and learns what it can do. Keeps nothing between calls; never throws.
namespace ExecutableProbe {

inline constexpr std::chrono::seconds runTimeout{20};

// One row of an adapter's marker table: a text whose presence in the program's help output proves
// the capability.
struct ProbedCapability {
    QString marker;
    ProviderCapabilities capability;
    bool operator==(const ProbedCapability&) const = default;
};

// The program to run: the context's override when it names something that exists (the search path
// is then not consulted), else the program of that name on the captured search path.
std::optional<QString> resolve(const QString& name, const ProviderContext& context);

// The first program of that name on the search path of the context's environment (never the
// application's own). Empty pieces are skipped, a relative one is taken from the current folder. On
// this computer a candidate must be a regular file we may execute, so that a folder or a plain file
// of the same name does not shadow the program; another computer's files are taken as listed.
std::optional<QString> onPath(const QString& name, const ProviderContext& context);

// Runs the program with "--version" and "--help" side by side and reads its version and the
// capabilities whose markers occur in the help output (standard output and error), joined with
// `asserting`. The first run that fails stops the other (through the runner's cancellation).
QCoro::Task<ProviderAvailability> availability(QString name, ProviderContext context,
                                               QList<ProbedCapability> probing,
                                               ProviderCapabilities asserting);

// The first "1.2.3"-like version in the text: three dot-joined runs of digits and any run of ASCII
// letters, digits, ".", "+" and "-" after them.
std::optional<QString> version(const QString& text);
// "<program> <argument> exited <code>: <first non-empty line of the output, errors first>".
QString reason(const QString& executable, const QString& argument, const CommandResult& result);

} // namespace ExecutableProbe

} // namespace corvane

#pragma once

#include "CorvaneModel/Providers/InstallationUpdate.h"
#include "CorvaneModel/Providers/ProviderContext.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace corvane {

// Whether the Codex that would be launched is the one npm installed globally, and so can be updated
// with npm. Nothing is installed or updated here: the answer is the command for the caller to run on
// the person's request, or a refusal addressed to the person.
namespace CodexInstallation {

inline constexpr std::chrono::seconds queryTimeout{20};
inline constexpr std::chrono::seconds updateTimeout{600};

// Never throws.
QCoro::Task<InstallationUpdate> update(ProviderContext context);

// The refusal texts.
QString notFoundText();
QString noNpmText();
QString unansweredText(const QString& reason);
QString notNpmsText();

} // namespace CodexInstallation

} // namespace corvane

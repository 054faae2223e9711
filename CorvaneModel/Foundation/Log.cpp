/*
 * Defines the logging categories and the process-wide switch that decides whether privateText()
 * shows a value or masks it.
 */
#include "CorvaneModel/Foundation/Log.h"

#include <atomic>

namespace corvane::Log {

namespace {
// Relaxed access is enough because the flag guards no other data; threads need only read it
// without a race.
std::atomic<bool> privateLogging{false};
} // namespace

// Each name spells out the header's `subsystem` text, so the two must change together.
Q_LOGGING_CATEGORY(indexer, "app.corvane.Corvane.indexer")
Q_LOGGING_CATEGORY(store, "app.corvane.Corvane.store")
Q_LOGGING_CATEGORY(process, "app.corvane.Corvane.process")
Q_LOGGING_CATEGORY(state, "app.corvane.Corvane.state")
Q_LOGGING_CATEGORY(providers, "app.corvane.Corvane.providers")
Q_LOGGING_CATEGORY(git, "app.corvane.Corvane.git")
Q_LOGGING_CATEGORY(files, "app.corvane.Corvane.files")
Q_LOGGING_CATEGORY(ui, "app.corvane.Corvane.ui")
Q_LOGGING_CATEGORY(remote, "app.corvane.Corvane.remote")

QString privateText(const QString& value) {
    return privateLogging.load(std::memory_order_relaxed) ? value : QStringLiteral("<private>");
}

void setPrivateLogging(bool enabled) {
    privateLogging.store(enabled, std::memory_order_relaxed);
}

bool isPrivateLogging() {
    return privateLogging.load(std::memory_order_relaxed);
}

} // namespace corvane::Log

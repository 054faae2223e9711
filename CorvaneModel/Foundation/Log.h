#pragma once

#include <QLatin1StringView>
#include <QLoggingCategory>
#include <QString>

// One logging category per area of the system, each named "<application identifier>.<area>":
//     qCInfo(corvane::Log::store) << "opened" << corvane::Log::privateText(path);
namespace corvane::Log {

// The application identifier, under which every category is named.
inline constexpr QLatin1StringView subsystem{"app.corvane.Corvane"};

// Each category is made on first use (thread-safe) and shared for the life of the program.
const QLoggingCategory& indexer();
const QLoggingCategory& store();
const QLoggingCategory& process();
const QLoggingCategory& state();
const QLoggingCategory& providers();
const QLoggingCategory& git();
const QLoggingCategory& files();
const QLoggingCategory& ui();
const QLoggingCategory& remote();

// A value that may identify the person (paths, prompts, names) is logged as "<private>" unless
// private logging has been switched on.
QString privateText(const QString& value);
void setPrivateLogging(bool enabled);
bool isPrivateLogging();

} // namespace corvane::Log

#pragma once

#include "CorvaneCore/Store/SessionRow.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corvane {

// The display-name rules of a session row.
namespace SessionNaming {

// The names a remote-control name may have appended to a title; empty unless a title holds the separator.
QStringList places(const std::optional<ProjectRef>& project, const SessionRow::Row& row);
// The person's name, else the agent's title (without a remote-control place), the inferred title, the
// first prompt summarised, or the project and date; with where it came from.
std::pair<QString, SessionSummary::DisplayNameSource> displayName(const SessionRow::Row& row,
                                                                  const QStringList& places);
// The first line that is not blank, trimmed of spaces and tabs, cut to `limit` characters with "…".
QString summarise(const QString& text, int limit);
// The project's name (or the agent's, for a row without one) and the short date of the session.
QString fallbackName(const SessionRow::Row& row);
// The distinct titles of the conversation's other segments, oldest first, without `besides` and
// without a remote-control place.
QStringList earlierTitles(const std::optional<QString>& text, const QString& besides,
                          const QStringList& places);

} // namespace SessionNaming

} // namespace corvane

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Automount points, and a link resolver that never touches one, so that looking at a path below a
// network mount point cannot stall on the automounter.
namespace Automounts {

// This computer's points, read once: "/net", the "/"-rooted first fields of /etc/auto.master and of
// /etc/auto.master.d/*.autofs, and every mount point of type autofs in /proc/self/mountinfo; sorted.
const QStringList& points();
// The points that the given map texts and mount table name, sorted.
QStringList pointsFrom(const QStringList& masterMaps, const QString& mountInfo);

// The path is a point or lies below one.
bool isAutomounted(const QString& path);
bool isAutomounted(const QString& path, const QStringList& points);

// The path with every symbolic link resolved, walked one component at a time; none for a relative
// path, a path that reaches an automount point or a missing entry, a link that cannot be read, or
// more than 32 links.
std::optional<QString> resolved(const QString& path);
std::optional<QString> resolved(const QString& path, const QStringList& points);

} // namespace Automounts

} // namespace corvane

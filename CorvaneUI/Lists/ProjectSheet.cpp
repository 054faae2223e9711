/*
 * Turns a sheet's variant into one string; the New case leaves out its sessions and offered name,
 * so two New sheets that compare unequal still share the id "new".
 */
#include "CorvaneUI/Lists/ProjectSheet.h"

namespace corvane {

QString ProjectSheet::id() const {
    if (std::holds_alternative<New>(kind)) return QStringLiteral("new");
    if (const Make* make = std::get_if<Make>(&kind)) return QStringLiteral("make:") + make->candidate.key.rawValue();
    if (const Rename* rename = std::get_if<Rename>(&kind)) return QStringLiteral("rename:") + rename->project.rawValue;
    const Include& include = std::get<Include>(kind);
    return QStringLiteral("include:") + include.project.rawValue + u':' + include.candidate.key.rawValue();
}

} // namespace corvane

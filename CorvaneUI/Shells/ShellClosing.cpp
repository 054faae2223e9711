#include "CorvaneUI/Shells/ShellClosing.h"

namespace corvane {

namespace {

QString curlyQuoted(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

} // namespace

QString ShellClosing::running(const QStringList& programs) {
    if (programs.isEmpty()) return QStringLiteral("Something is running");
    if (programs.size() == 1) return curlyQuoted(programs.first()) + QStringLiteral(" is running");
    QStringList leading;
    for (qsizetype i = 0; i + 1 < programs.size(); ++i)
        leading.append(curlyQuoted(programs[i]));
    return leading.join(QStringLiteral(", ")) + QStringLiteral(" and ") + curlyQuoted(programs.last()) +
           QStringLiteral(" are running");
}

} // namespace corvane

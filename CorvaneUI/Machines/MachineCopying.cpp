#include "CorvaneUI/Machines/MachineCopying.h"

#include <QLocale>

namespace corvane {

QString MachineCopying::title(const QString& name) {
    return QStringLiteral("Copying ") + name + QStringLiteral("'s sessions\u2026");
}

QString MachineCopying::progress() const {
    if (total < 1) return {};
    const QLocale locale;
    return locale.toString(done) + QStringLiteral(" of ") + locale.toString(total);
}

QString MachineCopying::stoppedTitle(const QString& name) {
    return QStringLiteral("Copying ") + name + QStringLiteral("'s sessions stopped");
}

QString MachineCopying::line() const {
    if (stopped) return stoppedTitle(name) + QStringLiteral(": ") + *stopped;
    const QString counted = progress();
    return counted.isEmpty() ? title(name) : title(name) + u' ' + counted;
}

} // namespace corvane

#include "CorvaneUI/Machines/MachineCopying.h"

#include <QLocale>

namespace corvane {

QString MachineCopying::line() const {
    QString text = QStringLiteral("Copying ") + name + QStringLiteral("'s sessions\u2026");
    if (total >= 1) {
        const QLocale locale;
        text += u' ' + locale.toString(done) + QStringLiteral(" of ") + locale.toString(total);
    }
    return text;
}

} // namespace corvane

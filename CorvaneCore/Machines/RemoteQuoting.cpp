#include "CorvaneCore/Machines/RemoteQuoting.h"

namespace corvane {

QString RemoteQuoting::singleQuoted(const QString& word) {
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace corvane

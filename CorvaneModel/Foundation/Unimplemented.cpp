#include "CorvaneModel/Foundation/Unimplemented.h"

#include <QMessageLogger>

#include <cstdlib>

namespace corvane {

QString unimplementedMessage(const QString& area, const char* function) {
    return QString::fromUtf8(function) + QStringLiteral(" is a ") + area + QStringLiteral(" stub");
}

void unimplemented(const QString& area, const char* function, const char* file, unsigned line) {
    const QByteArray message = unimplementedMessage(area, function).toUtf8();
    QMessageLogger(file, static_cast<int>(line), function).fatal("%s", message.constData());
    std::abort(); // fatal() does not return; this keeps the promise visible to the compiler
}

} // namespace corvane

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

QString FilePathText::trimmed(const QString& path) {
    qsizetype length = path.size();
    while (length > 1 && path[length - 1] == u'/')
        --length;
    return path.first(length);
}

} // namespace corvane

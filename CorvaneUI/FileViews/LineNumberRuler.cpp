#include "CorvaneUI/FileViews/LineNumberRuler.h"

namespace corvane {

QList<qint64> LineNumberRuler::lineStarts(const QString& text) {
    QList<qint64> starts{0};
    for (qint64 i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == 0x2028) starts.append(i + 1);
    }
    return starts;
}

} // namespace corvane

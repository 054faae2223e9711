/*
 * Words a size through the locale's formatter, with a single byte handled apart.
 */
#include "CorvaneUI/FileViews/ByteCount.h"

namespace corvane {

QString byteCount(qint64 bytes, const QLocale& locale) {
    if (bytes == 1) return locale.toString(1) + QStringLiteral(" byte");
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace corvane

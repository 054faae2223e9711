#pragma once

#include <QLocale>
#include <QString>

namespace corvane {

// A file's size as the file views tell it: in powers of 1000 with one fraction digit from a kilobyte up, and
// "1 byte" for one (the locale's formatter says "1 bytes").
QString byteCount(qint64 bytes, const QLocale& locale);

} // namespace corvane

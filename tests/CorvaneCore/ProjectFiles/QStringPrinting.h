#pragma once

// Readable failure messages for the text tools' tests.

#include <QString>
#include <QStringView>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toUtf8().constData() << '"';
}

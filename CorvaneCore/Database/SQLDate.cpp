#include "CorvaneCore/Database/SQLDate.h"

#include <QDateTime>
#include <QTimeZone>

namespace corvane::db {

std::string sqlDateText(Date date)
{
    return date.toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

std::optional<Date> dateFromSQLText(const std::string& text)
{
    const QString qtext = QString::fromStdString(text);
    for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-dd HH:mm:ss")}) {
        QDateTime parsed = QDateTime::fromString(qtext, format);
        if (parsed.isValid()) {
            parsed.setTimeSpec(Qt::UTC);
            return Date::fromQDateTime(parsed);
        }
    }
    return std::nullopt;
}

} // namespace corvane::db

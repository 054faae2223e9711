#include "CorvaneUI/PhoneConsole/PhoneConsoleLog.h"

#include "CorvaneCore/Support/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

namespace corvane::PhoneConsoleLog {

size_t qHash(const Entry& entry, size_t seed) noexcept {
    return qHashMulti(seed, entry.id, entry.at.secondsSinceReference(), entry.text);
}

QList<Entry> adding(const QString& text, Date at, const QList<Entry>& log) {
    QList<Entry> added{Entry{QUuid::createUuid(), at, text}};
    added.append(log.first(std::min(log.size(), limit - 1)));
    return added;
}

void write(const QList<Entry>& log, UserDefaults* defaults) {
    if (!defaults) return;
    QJsonArray array;
    for (const Entry& entry : log)
        array.append(QJsonObject{{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
                                 {QStringLiteral("at"), entry.at.secondsSinceReference()},
                                 {QStringLiteral("text"), entry.text}});
    defaults->setValue(QString::fromLatin1(key), array);
}

QList<Entry> read(const UserDefaults* defaults) {
    if (!defaults) return {};
    const std::optional<QJsonValue> stored = defaults->value(QString::fromLatin1(key));
    if (!stored || !stored->isArray()) return {};
    QList<Entry> log;
    for (const QJsonValue& element : stored->toArray()) {
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue at = object.value(QStringLiteral("at"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        if (!id.isString() || !at.isDouble() || !text.isString()) continue;
        const QUuid uuid(id.toString());
        if (uuid.isNull()) continue;
        log.append(Entry{uuid, Date(at.toDouble()), text.toString()});
        if (log.size() == limit) break;
    }
    return log;
}

} // namespace corvane::PhoneConsoleLog

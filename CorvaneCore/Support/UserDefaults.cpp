#include "CorvaneCore/Support/UserDefaults.h"

#include "CorvaneModel/Foundation/Log.h"

#include "CorvaneCore/Support/PrivateFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>

namespace corvane {

UserDefaults::UserDefaults(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path)) {
    load();
}

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvane/defaults.json");
}

void UserDefaults::load() {
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("could not read %1: %2").arg(m_path, file.errorString());
        qCWarning(Log::ui, "%s", qUtf8Printable(m_lastError));
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // The file is kept as it is until the first change, which sets it aside instead of losing it.
        m_setAsideUnreadable = true;
        m_lastError =
            QStringLiteral("%1 does not hold a settings object; starting from the defaults").arg(m_path);
        qCWarning(Log::ui, "%s", qUtf8Printable(m_lastError));
        return;
    }
    m_values = document.object();
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard guard(m_lock);
    return m_values.contains(key);
}

std::optional<QJsonValue> UserDefaults::value(const QString& key) const {
    std::lock_guard guard(m_lock);
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd()) return std::nullopt;
    return found.value();
}

bool UserDefaults::boolValue(const QString& key, bool defaultValue) const {
    const auto stored = value(key);
    return stored && stored->isBool() ? stored->toBool() : defaultValue;
}

qint64 UserDefaults::integerValue(const QString& key, qint64 defaultValue) const {
    const auto stored = value(key);
    if (!stored || !stored->isDouble()) return defaultValue;
    const double number = stored->toDouble();
    // 2^63 is exactly representable and already out of range.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0 ||
        number >= 9223372036854775808.0)
        return defaultValue;
    return stored->toInteger(defaultValue);
}

double UserDefaults::doubleValue(const QString& key, double defaultValue) const {
    const auto stored = value(key);
    return stored && stored->isDouble() ? stored->toDouble() : defaultValue;
}

QString UserDefaults::stringValue(const QString& key, const QString& defaultValue) const {
    const auto stored = value(key);
    return stored && stored->isString() ? stored->toString() : defaultValue;
}

QStringList UserDefaults::stringListValue(const QString& key, const QStringList& defaultValue) const {
    const auto stored = value(key);
    if (!stored || !stored->isArray()) return defaultValue;
    QStringList list;
    for (const QJsonValue& element : stored->toArray()) {
        if (!element.isString()) return defaultValue;
        list.append(element.toString());
    }
    return list;
}

QJsonObject UserDefaults::objectValue(const QString& key, const QJsonObject& defaultValue) const {
    const auto stored = value(key);
    return stored && stored->isObject() ? stored->toObject() : defaultValue;
}

bool UserDefaults::setValue(const QString& key, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return remove(key);
    QJsonObject next;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_values.constFind(key);
        if (found != m_values.constEnd() && found.value() == value) return true;
        next = m_values;
    }
    next.insert(key, value);
    if (!write(next)) return false;
    {
        std::lock_guard guard(m_lock);
        m_values = next;
    }
    Q_EMIT changed(key);
    return true;
}

bool UserDefaults::remove(const QString& key) {
    QJsonObject next;
    {
        std::lock_guard guard(m_lock);
        if (!m_values.contains(key)) return true;
        next = m_values;
    }
    next.remove(key);
    if (!write(next)) return false;
    {
        std::lock_guard guard(m_lock);
        m_values = next;
    }
    Q_EMIT changed(key);
    return true;
}

QString UserDefaults::lastError() const {
    std::lock_guard guard(m_lock);
    return m_lastError;
}

bool UserDefaults::write(const QJsonObject& contents) {
    auto fail = [this](const QString& text) {
        qCWarning(Log::ui, "%s", qUtf8Printable(text));
        std::lock_guard guard(m_lock);
        m_lastError = text;
        return false;
    };
    const QString folderError = createPrivateFolder(QFileInfo(m_path).absolutePath());
    if (!folderError.isEmpty()) return fail(folderError);
    if (m_setAsideUnreadable) {
        const QString aside = m_path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        if (QFile::exists(m_path) && !QFile::rename(m_path, aside))
            return fail(QStringLiteral("could not set the unreadable %1 aside").arg(m_path));
        m_setAsideUnreadable = false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("could not write %1: %2").arg(m_path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(contents).toJson(QJsonDocument::Indented));
    if (!file.commit()) return fail(QStringLiteral("could not write %1: %2").arg(m_path, file.errorString()));
    return true;
}

} // namespace corvane

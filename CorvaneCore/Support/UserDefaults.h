#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace corvane {

// The person's settings: one JSON object in a file, keys as the features name them. Each value keeps its
// JSON type, so a value of another type than the one asked for reads as the caller's default. Every
// change is written at once, atomically, and announced with the key that changed.
//
// Reads may come from any thread; writes and signals belong to the thread the object lives on.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // Reads the file at `path` when there is one; a missing file is an empty store.
    explicit UserDefaults(QString path, QObject* parent = nullptr);

    // $XDG_CONFIG_HOME/Corvane/defaults.json.
    static QString standardPath();

    const QString& path() const { return m_path; }

    bool contains(const QString& key) const;
    // The stored value, or none when the key is absent.
    std::optional<QJsonValue> value(const QString& key) const;

    bool boolValue(const QString& key, bool defaultValue = false) const;
    // Whole numbers only: 2.5 or a number beyond 64 bits reads as the default.
    qint64 integerValue(const QString& key, qint64 defaultValue = 0) const;
    double doubleValue(const QString& key, double defaultValue = 0) const;
    QString stringValue(const QString& key, const QString& defaultValue = {}) const;
    // A list whose every element is a text; anything else reads as the default.
    QStringList stringListValue(const QString& key, const QStringList& defaultValue = {}) const;
    QJsonObject objectValue(const QString& key, const QJsonObject& defaultValue = {}) const;

    // Stores `value` under `key` (null or undefined removes it). Answers false, and keeps the old value,
    // when the file could not be written.
    bool setValue(const QString& key, const QJsonValue& value);
    bool remove(const QString& key);

    // The last failure to read or write the file, for the log and the person; empty when none.
    QString lastError() const;

Q_SIGNALS:
    // Emitted after a stored value changed (set to something else, or removed).
    void changed(const QString& key);

private:
    void load();
    bool write(const QJsonObject& contents);

    QString m_path;
    mutable std::mutex m_lock;
    QJsonObject m_values;
    QString m_lastError;
    bool m_setAsideUnreadable = false;
};

} // namespace corvane

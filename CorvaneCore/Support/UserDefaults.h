#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// The person's settings: one JSON object in a file, keys as the features name them. Each value keeps its
// JSON type, so a value of another type than the one asked for reads as the caller's default. A change
// takes effect and is announced at once; the file is written on a worker thread, atomically, changes made
// meanwhile folded into one write, so that the last value always lands. The destructor writes whatever is
// still pending.
//
// Reads may come from any thread; changes and signals belong to the thread the object lives on.
class UserDefaults : public QObject {
    Q_OBJECT

public:
    // Reads the file at `path` when there is one; a missing file is an empty store. A file that cannot be
    // read, or holds no settings object, is set aside by the first change instead of being overwritten.
    explicit UserDefaults(QString path, QObject* parent = nullptr);
    ~UserDefaults() override;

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

    // Stores `value` under `key` (null or undefined removes it). A write that fails is reported by
    // `writeFailed`; the value stays, and the next change writes it again.
    void setValue(const QString& key, const QJsonValue& value);
    void remove(const QString& key);
    // Returns once every change made so far has been written, or has failed to be (at quit).
    void flush();

    // The last failure to read or write the file, for the log and the person; empty when none.
    QString lastError() const;

Q_SIGNALS:
    // Emitted after a stored value changed (set to something else, or removed).
    void changed(const QString& key);
    // A write of the file failed; `message` says why, naming the file or folder at fault.
    void writeFailed(const QString& message);
    // A write succeeded after one or more had failed: the file holds every value again.
    void writeRecovered();

private:
    class Writer;

    void load();
    void store(const QString& key, const std::optional<QJsonValue>& value);

    QString m_path;
    mutable std::mutex m_lock;
    QJsonObject m_values;
    QString m_loadError;
    bool m_setAsideUnreadable = false;
    std::unique_ptr<Writer> m_writer;
};

} // namespace corvane

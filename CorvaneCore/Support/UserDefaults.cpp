#include "CorvaneCore/Support/UserDefaults.h"

#include "CorvaneModel/Foundation/Log.h"

#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneCore/Support/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cmath>
#include <condition_variable>
#include <utility>

namespace corvane {

namespace {

// Names tried, in turn, for a file set aside, so that one set aside earlier is never replaced.
constexpr int setAsideNames = 1000;

QString setAsideName(const QString& path, int attempt) {
    const QString first = path + QStringLiteral(".unreadable");
    return attempt == 0 ? first : first + u'-' + QString::number(attempt + 1);
}

// A failure as it is logged: the settings file's path and its folder's (which name the person) as private
// texts. The window shows the failure whole.
QString failureForLog(QString failure, const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    failure.replace(path, Log::privateText(path));
    return folder.isEmpty() ? failure : failure.replace(folder, Log::privateText(folder));
}

} // namespace

// Writes snapshots of the settings on a thread of its own. Only the newest snapshot not yet written is
// kept, so changes made while a write runs are folded into the next one.
class UserDefaults::Writer {
public:
    Writer(QString path, bool setAsideFirst, QString loadError, UserDefaults* owner)
        : m_path(std::move(path))
        , m_setAsideFirst(setAsideFirst)
        , m_lastError(std::move(loadError))
        , m_owner(owner)
        , m_queue(QStringLiteral("app.corvane.Corvane.defaults")) {}

    void submit(QJsonObject snapshot) {
        std::lock_guard guard(m_lock);
        m_pending = std::move(snapshot);
        if (m_busy) return;
        m_busy = true;
        m_queue.post([this] { drain(); });
    }

    void flush() {
        std::unique_lock guard(m_lock);
        m_idle.wait(guard, [this] { return !m_busy; });
    }

    QString lastError() const {
        std::lock_guard guard(m_lock);
        return m_lastError;
    }

private:
    // On the writer's thread, until no snapshot is left.
    void drain() {
        while (true) {
            QJsonObject snapshot;
            {
                std::lock_guard guard(m_lock);
                if (!m_pending) {
                    m_busy = false;
                    m_idle.notify_all();
                    return;
                }
                snapshot = std::move(*m_pending);
                m_pending.reset();
            }
            const QString failure = write(snapshot);
            if (failure.isEmpty()) {
                if (std::exchange(m_failing, false))
                    QMetaObject::invokeMethod(
                        m_owner, [owner = m_owner] { Q_EMIT owner->writeRecovered(); }, Qt::QueuedConnection);
                continue;
            }
            m_failing = true;
            qCWarning(Log::ui, "%s", qUtf8Printable(failureForLog(failure, m_path)));
            std::lock_guard guard(m_lock);
            m_lastError = failure;
            // The owner flushes before it goes, so it is there now; Qt drops the call if it goes first.
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, failure] { Q_EMIT owner->writeFailed(failure); },
                Qt::QueuedConnection);
        }
    }

    // The failure, or an empty text when the file now holds `contents`.
    QString write(const QJsonObject& contents) {
        const QString folderError = createPrivateFolder(QFileInfo(m_path).absolutePath());
        if (!folderError.isEmpty()) return folderError;
        if (m_setAsideFirst) {
            if (!setAside()) return QStringLiteral("could not set the unreadable %1 aside").arg(m_path);
            m_setAsideFirst = false;
        }
        // Written whole or not at all: a full disk leaves the last file that was written, never a part.
        const std::optional<FileWriteFailure> failure =
            writeWholeFile(m_path, QJsonDocument(contents).toJson(QJsonDocument::Indented),
                           {.mode = 0600, .syncsFolder = true, .followsLink = true});
        return failure ? failure->description() : QString();
    }

    // Moves the file that could not be read to the first free name beside it; true when it is out of the
    // way (also when it has gone meanwhile).
    bool setAside() {
        for (int attempt = 0; attempt < setAsideNames; ++attempt) {
            if (!QFileInfo::exists(m_path)) return true;
            const QString aside = setAsideName(m_path, attempt);
            if (QFileInfo::exists(aside)) continue;
            if (QFile::rename(m_path, aside)) return true;
            if (!QFileInfo::exists(aside)) return false;
        }
        return false;
    }

    const QString m_path;
    // Touched only on the writer's thread.
    bool m_setAsideFirst;
    // The last write failed.
    bool m_failing = false;

    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    std::optional<QJsonObject> m_pending;
    // A drain is posted or running.
    bool m_busy = false;
    QString m_lastError;
    UserDefaults* const m_owner;

    // Last, so that it goes first: its thread has ended before anything a drain uses goes.
    SerialQueue m_queue;
};

UserDefaults::UserDefaults(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path)) {
    load();
    m_writer = std::make_unique<Writer>(m_path, m_setAsideUnreadable, m_loadError, this);
}

UserDefaults::~UserDefaults() {
    m_writer->flush();
}

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Corvane/defaults.json");
}

void UserDefaults::load() {
    QFile file(m_path);
    if (!file.exists()) return;
    // Kept as it is until the first change, which sets it aside instead of losing it.
    auto unreadable = [this](const QString& error) {
        m_setAsideUnreadable = true;
        m_loadError = error;
        qCWarning(Log::ui, "%s", qUtf8Printable(failureForLog(m_loadError, m_path)));
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("could not read %1: %2").arg(m_path, file.errorString()));
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unreadable(QStringLiteral("could not read %1: %2").arg(m_path, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(contents, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return unreadable(
            QStringLiteral("%1 does not hold a settings object; starting from the defaults").arg(m_path));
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

void UserDefaults::setValue(const QString& key, const QJsonValue& value) {
    if (value.isNull() || value.isUndefined()) return remove(key);
    store(key, value);
}

void UserDefaults::remove(const QString& key) {
    store(key, std::nullopt);
}

void UserDefaults::store(const QString& key, const std::optional<QJsonValue>& value) {
    QJsonObject snapshot;
    {
        std::lock_guard guard(m_lock);
        const auto found = m_values.constFind(key);
        const bool present = found != m_values.constEnd();
        if (value ? present && found.value() == *value : !present) return;
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
        snapshot = m_values;
    }
    m_writer->submit(std::move(snapshot));
    Q_EMIT changed(key);
}

void UserDefaults::flush() {
    m_writer->flush();
}

QString UserDefaults::lastError() const {
    return m_writer->lastError();
}

} // namespace corvane

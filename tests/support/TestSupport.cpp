#include "support/TestSupport.h"

#include "support/FixturesDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

SessionKey sessionKey(const QString& raw) {
    const std::optional<SessionKey> parsed = SessionKey::fromRaw(raw);
    if (!parsed) throw std::invalid_argument("bad session key in a test: " + raw.toStdString());
    return *parsed;
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QByteArray programName(qint64 pid) {
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
}

int childrenNaming(const QString& text) {
    const QByteArray wanted = text.toLocal8Bit();
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(tasks.filePath(task + QStringLiteral("/children")));
        if (!children.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
            if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(wanted)) ++count;
        }
    }
    return count;
}

bool isRunning(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const QByteArray stat = fileContents(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

int processesNaming(const QString& text) {
    const QByteArray wanted = text.toLocal8Bit();
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid() || !isRunning(pid)) continue;
        if (fileContents(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(wanted)) ++count;
    }
    return count;
}

QString fixturePath(const QString& relative) {
    return QDir(QString::fromUtf8(fixturesDir())).filePath(relative);
}

QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFixture(const QString& relative) {
    QFile file(fixturePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << relative.toStdString();
        return {};
    }
    return file.readAll();
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

void ScopedEnvironment::remember(const char* name) {
    if (m_saved.count(name)) return;
    const char* old = std::getenv(name);
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnvironment::set(const char* name, const QString& value) {
    remember(name);
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

void ScopedEnvironment::unset(const char* name) {
    remember(name);
    ::unsetenv(name);
}

DefaultLocale::DefaultLocale(const QLocale& locale) {
    QLocale::setDefault(locale);
}

DefaultLocale::~DefaultLocale() {
    QLocale::setDefault(m_before);
}

QList<QLocale> orderLocales() {
    QList<QLocale> locales{QLocale::c()};
    if (QLocale::system().language() != QLocale::C) locales.append(QLocale::system());
    return locales;
}

TemporaryHome::TemporaryHome() {
    const QString root = m_dir.path();
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "claude", "codex"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_env.set("HOME", m_dir.filePath(QStringLiteral("home")));
    m_env.set("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")));
    m_env.set("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral("config")));
    m_env.set("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")));
    m_env.set("XDG_RUNTIME_DIR", m_dir.filePath(QStringLiteral("runtime")));
    m_env.set("CLAUDE_CONFIG_DIR", m_dir.filePath(QStringLiteral("claude")));
    m_env.set("CODEX_HOME", m_dir.filePath(QStringLiteral("codex")));
}

QString TemporaryHome::controlFolder() const {
    // The runtime folder as the test left it, when it lies in the home, and the one without any.
    QStringList records{m_dir.filePath(QStringLiteral("data/Corvane/runtime/ssh-folder")),
                        m_dir.filePath(QStringLiteral("cache/Corvane/ssh-folder"))};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(m_dir.path() + u'/'))
        records.prepend(runtime + QStringLiteral("/Corvane/ssh-folder"));
    for (const QString& record : std::as_const(records)) {
        QFile kept(record);
        if (!kept.open(QIODevice::ReadOnly)) continue;
        const QByteArray folder = kept.read(4096);
        if (folder.startsWith('/')) return QFile::decodeName(folder);
    }
    return {};
}

bool removeEmptyControlFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid())
        return false;
    return ::rmdir(path.constData()) == 0;
}

TemporaryHome::~TemporaryHome() {
    removeEmptyControlFolder(controlFolder());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void appendFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace corvane::test

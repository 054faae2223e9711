#include "CorvaneCore/Processes/ShellLaunch.h"

#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Processes/ProcessRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <unistd.h>

namespace corvane {

const QString ShellLaunch::fallbackShell = QStringLiteral("/bin/sh");
const QString ShellLaunch::fallbackLang = QStringLiteral("C.UTF-8");

namespace {

std::optional<QString> userDatabaseShell() {
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_shell) return std::nullopt;
    return QString::fromLocal8Bit(entry->pw_shell);
}

bool isExecutableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.isFile() && access(QFile::encodeName(path).constData(), X_OK) == 0;
}

bool isDroppedFromShell(const QString& name) {
    return name.startsWith(QStringLiteral("DYLD_")) || name.startsWith(QStringLiteral("__XPC_")) ||
           name.startsWith(QStringLiteral("__XCODE_")) || name == QStringLiteral("XPC_SERVICE_NAME") ||
           name == QStringLiteral("XPC_FLAGS") || HostedLaunch::shellOwned().contains(name);
}

// Reads a small /proc file into `buffer`, terminated; its length, or -1. Asked on the main thread for every
// shell, so without QFile's overhead.
ssize_t readProcFile(pid_t pid, const char* name, char* buffer, size_t size) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return -1;
    const ssize_t count = ::read(file, buffer, size - 1);
    ::close(file);
    if (count < 0) return -1;
    buffer[count] = 0;
    return count;
}

// The process group (field 5 of /proc/<pid>/stat) and its terminal's foreground process group (field 8).
std::optional<std::pair<qint64, qint64>> groupAndForeground(pid_t pid) {
    char line[1024];
    if (readProcFile(pid, "stat", line, sizeof line) < 0) return std::nullopt;
    const char* afterName = std::strrchr(line, ')');
    if (!afterName) return std::nullopt;
    long long group = 0;
    long long foreground = 0;
    if (std::sscanf(afterName + 1, " %*c %*d %lld %*d %*d %lld", &group, &foreground) != 2)
        return std::nullopt;
    return std::pair<qint64, qint64>(group, foreground);
}

std::optional<QString> processName(pid_t pid) {
    char name[64];
    ssize_t length = readProcFile(pid, "comm", name, sizeof name);
    if (length > 0 && name[length - 1] == '\n') --length;
    if (length <= 0) return std::nullopt;
    return QString::fromUtf8(name, length);
}

} // namespace

QString ShellLaunch::loginShell(const Environment& environment) {
    return loginShell(userDatabaseShell(), environment);
}

QString ShellLaunch::loginShell(const std::optional<QString>& databaseShell, const Environment& environment) {
    QStringList candidates;
    if (databaseShell) candidates << *databaseShell;
    if (environment.contains(QStringLiteral("SHELL")))
        candidates << environment.value(QStringLiteral("SHELL"));
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return fallbackShell;
}

ShellLaunch::Environment ShellLaunch::environment(const Environment& app, const QString& locale,
                                                  const LocalePredicate& hasLocale) {
    Environment kept;
    for (auto it = app.cbegin(); it != app.cend(); ++it) {
        if (!isDroppedFromShell(it.key())) kept.insert(it.key(), it.value());
    }
    Environment result = ProcessRegistry::environment(kept, {});
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE"}) {
        if (result.contains(QLatin1StringView(name))) return result;
    }
    result.insert(QStringLiteral("LANG"), lang(locale, hasLocale));
    return result;
}

QString ShellLaunch::lang(const QString& locale, const LocalePredicate& hasLocale) {
    const QStringList pieces = locale.split(u'@', Qt::SkipEmptyParts);
    const QString name = (pieces.isEmpty() ? QString() : pieces.first()) + QStringLiteral(".UTF-8");
    return hasLocale(name) ? name : fallbackLang;
}

bool ShellLaunch::isInstalledLocale(const QString& name) {
    const locale_t made = newlocale(LC_CTYPE_MASK, name.toUtf8().constData(), locale_t(nullptr));
    if (!made) return false;
    freelocale(made);
    return true;
}

std::optional<QString> ShellLaunch::foregroundProgram(pid_t shell) {
    const auto groups = groupAndForeground(shell);
    if (!groups) return std::nullopt;
    const auto [group, foreground] = *groups;
    if (foreground <= 0 || foreground == group) return std::nullopt;
    return processName(pid_t(foreground)).value_or(QStringLiteral("a program"));
}

} // namespace corvane

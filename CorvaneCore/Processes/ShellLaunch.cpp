#include "CorvaneCore/Processes/ShellLaunch.h"

#include "CorvaneCore/Processes/HostedLaunch.h"
#include "CorvaneCore/Processes/ProcessManager.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <clocale>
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

// Fields of /proc/<pid>/stat after the command's closing parenthesis, from field 3 on.
std::optional<QList<QByteArray>> statFields(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    return line.mid(close + 2).split(' ');
}

std::optional<QString> processName(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray name = file.readAll();
    if (name.endsWith('\n')) name.chop(1);
    if (name.isEmpty()) return std::nullopt;
    return QString::fromUtf8(name);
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
    Environment result = ProcessManager::environment(kept, {});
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
    // Field 5 is the process group, field 8 the terminal's foreground process group.
    const auto fields = statFields(shell);
    if (!fields || fields->size() < 6) return std::nullopt;
    bool groupRead = false;
    bool foregroundRead = false;
    const qint64 group = fields->at(2).toLongLong(&groupRead);
    const qint64 foreground = fields->at(5).toLongLong(&foregroundRead);
    if (!groupRead || !foregroundRead) return std::nullopt;
    if (foreground <= 0 || foreground == group) return std::nullopt;
    return processName(pid_t(foreground)).value_or(QStringLiteral("a program"));
}

} // namespace corvane

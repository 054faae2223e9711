/*
 * Gathers the system facts in two steps: current() fetches the os-release text and the machine
 * name, and read() parses them without touching the system. A fact the text does not give keeps
 * the default of its field.
 */
#include "CorvaneUI/AppStatus/UsageSystem.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace corvane {

namespace {

// One os-release value: quotes taken off, backslash escapes undone.
QString osReleaseValue(const QByteArray& text, QLatin1StringView name) {
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // The name must start the line and be followed by "=", so NAME does not match PRETTY_NAME.
        // The first match wins.
        if (!line.startsWith(QByteArray(name.data(), name.size()) + '=')) continue;
        QString value = QString::fromUtf8(line.mid(name.size() + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Each backslash pair becomes its second character: a\$b gives a$b, and two backslashes
        // give one.
        static const QRegularExpression escape(QStringLiteral("\\\\(.)"));
        value.replace(escape, QStringLiteral("\\1"));
        return value;
    }
    return {};
}

} // namespace

UsageSystem UsageSystem::read(const QByteArray& osRelease, const QString& machine) {
    UsageSystem system;
    // Only leading digits count: "22.04" gives 22, while a missing or purely worded version leaves
    // 0.
    static const QRegularExpression major(QStringLiteral("\\A([0-9]+)"));
    const QRegularExpressionMatch found =
        major.match(osReleaseValue(osRelease, QLatin1StringView("VERSION_ID")));
    if (found.hasMatch()) system.osMajor = found.captured(1).toLongLong();
    const QString name = osReleaseValue(osRelease, QLatin1StringView("NAME"));
    if (!name.isEmpty()) system.osName = name;
    // Any other machine name, including the empty one after a failed uname, is taken as x86_64.
    system.architecture = (machine == u"aarch64" || machine == u"arm64") ? UsageReport::Architecture::arm64
                                                                         : UsageReport::Architecture::x86_64;
    return system;
}

UsageSystem UsageSystem::current() {
    QByteArray osRelease;
    // The first file that opens is used, and at most 64 KiB of it is read. If neither opens, the
    // text stays empty and the defaults hold.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = file.read(64 * 1024);
            break;
        }
    }
    struct utsname names {};
    const QString machine = ::uname(&names) == 0 ? QString::fromLatin1(names.machine) : QString();
    return read(osRelease, machine);
}

} // namespace corvane

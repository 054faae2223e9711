#include "support/screen/XWindowTree.h"

#include <QProcess>
#include <QRegularExpression>

namespace corvane::test {

std::optional<WId> findTopLevelWindow(const QString& name, const QString& display) {
    QStringList arguments = {QStringLiteral("-root"), QStringLiteral("-children")};
    if (!display.isEmpty()) arguments << QStringLiteral("-display") << display;
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), arguments);
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0) return std::nullopt;
    // One line per child of the root:     0x200030 "Name": ("class" "Class")  62x52+0+0  +0+0
    static const QRegularExpression child(QString::fromLatin1(R"re(^\s+(0x[0-9a-fA-F]+) "(.*)": \()re"));
    std::optional<WId> found;
    for (const auto& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const auto match = child.match(line);
        if (!match.hasMatch() || match.captured(2) != name) continue;
        if (found) return std::nullopt;
        found = static_cast<WId>(match.captured(1).toULongLong(nullptr, 16));
    }
    return found;
}

} // namespace corvane::test

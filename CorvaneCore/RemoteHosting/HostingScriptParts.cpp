#include "CorvaneCore/RemoteHosting/HostingScriptParts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

namespace corvane {

using RemoteQuoting::singleQuoted;

RemoteScript HostingScriptParts::framed(QString body) {
    return RemoteScript{.startMark = RemoteToken::make(QStringLiteral("CORVANE_")), .body = std::move(body)};
}

std::optional<QList<QStringView>> HostingScriptParts::endedLines(const QString& text) {
    QList<QStringView> lines = QStringView(text).split(u'\n', Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;
    const QStringView last = lines.last();
    const qsizetype tab = last.indexOf(u'\t');
    if ((tab < 0 ? last : last.left(tab)) != u"end") return std::nullopt;
    return lines;
}

QString HostingScriptParts::fieldsFrom(const QStringList& record, qsizetype from) {
    return from < record.size() ? record.mid(from).join(u'\t') : QString();
}

std::optional<qint32> HostingScriptParts::int32(const QString& text) {
    if (text.isEmpty() || text.trimmed().size() != text.size()) return std::nullopt;
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

QString HostingScriptParts::startIdentityFunction() {
    // Everything up to the last ") " is the pid and the command name, which may hold both; field 22 is then
    // the 20th word.
    return QStringLiteral("vq_start() {\n"
                          "  if [ -r \"/proc/$1/stat\" ]; then\n"
                          "    vq_sl=\n"
                          "    { IFS= read -r vq_sl <\"/proc/$1/stat\"; } 2>/dev/null\n"
                          "    [ -n \"$vq_sl\" ] || return 0\n"
                          "    vq_sl=${vq_sl##*) }\n"
                          "    set -- $vq_sl\n"
                          "    [ $# -ge 20 ] && printf '%s\\n' \"${20}\"\n"
                          "  else\n"
                          "    vq_sl=$(TZ=UTC LC_ALL=C ps -o lstart= -p \"$1\" 2>/dev/null)\n"
                          "    set -- $vq_sl\n"
                          "    [ $# -ge 5 ] && printf '%s_%s_%s_%s_%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$5\"\n"
                          "  fi\n"
                          "  return 0\n"
                          "}\n");
}

QString HostingScriptParts::groupSignalFunction() {
    return QStringLiteral("if kill -s 0 -- \"$$\" 2>/dev/null; then\n"
                          "  vq_kg() { kill -s \"$1\" -- \"-$2\" 2>/dev/null; }\n"
                          "else\n"
                          "  vq_kg() { kill -s \"$1\" \"-$2\" 2>/dev/null; }\n"
                          "fi\n");
}

QString HostingScriptParts::groupElseProcessLine(const QString& signal) {
    return QStringLiteral("{ if kill -s 0 -- \"$$\"; then kill -s %1 -- \"-$1\"; else kill -s %1 \"-$1\"; fi; } 2>/dev/null || "
                          "kill -s %1 \"$1\" 2>/dev/null")
        .arg(signal);
}

} // namespace corvane

#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"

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
    // the 20th word. Where /proc is, a pid missing there has ended: ps, which reads all of /proc, is not asked.
    // vq_startv sets vq_sv in place of printing, sparing its caller a subshell.
    return QStringLiteral("vq_startv() {\n"
                          "  vq_sv=\n"
                          "  if [ -r \"/proc/$1/stat\" ]; then\n"
                          "    vq_sl=\n"
                          "    { IFS= read -r vq_sl <\"/proc/$1/stat\"; } 2>/dev/null\n"
                          "    [ -n \"$vq_sl\" ] || return 0\n"
                          "    vq_sl=${vq_sl##*) }\n"
                          "    vq_sf=$IFS\n"
                          "    IFS=' '\n"
                          "    set -- $vq_sl\n"
                          "    IFS=$vq_sf\n"
                          "    [ $# -lt 20 ] || vq_sv=${20}\n"
                          "  elif [ ! -r \"/proc/$$/stat\" ]; then\n"
                          "    vq_sl=$(TZ=UTC LC_ALL=C ps -o lstart= -p \"$1\" 2>/dev/null)\n"
                          "    vq_sf=$IFS\n"
                          "    IFS=' '\n"
                          "    set -- $vq_sl\n"
                          "    IFS=$vq_sf\n"
                          "    [ $# -lt 5 ] || vq_sv=$1_$2_$3_$4_$5\n"
                          "  fi\n"
                          "  return 0\n"
                          "}\n"
                          "vq_start() {\n"
                          "  vq_startv \"$1\"\n"
                          "  [ -z \"$vq_sv\" ] || printf '%s\\n' \"$vq_sv\"\n"
                          "}\n");
}

QString HostingScriptParts::groupSignalFunction() {
    return QStringLiteral("if kill -s 0 -- \"$$\" 2>/dev/null; then\n"
                          "  vq_kg() { kill -s \"$1\" -- \"-$2\" 2>/dev/null; }\n"
                          "else\n"
                          "  vq_kg() { kill -s \"$1\" \"-$2\" 2>/dev/null; }\n"
                          "fi\n");
}

QString HostingScriptParts::zombieFunctions() {
    // vq_zs PID sets vq_zt to the state and vq_zq to the group, both empty when neither source answers.
    // vq_zk holds " PGID " for each group with a member that is not a zombie, and is empty while unread.
    return QStringLiteral("vq_zk=\n"
                          "vq_zs() {\n"
                          "  vq_zt= vq_zq=\n"
                          "  if [ -r \"/proc/$1/stat\" ]; then\n"
                          "    vq_zl=\n"
                          "    { IFS= read -r vq_zl <\"/proc/$1/stat\"; } 2>/dev/null\n"
                          "    vq_zl=${vq_zl##*) }\n"
                          "    vq_zt=${vq_zl%% *}\n"
                          "    vq_zl=${vq_zl#* }\n"
                          "    vq_zl=${vq_zl#* }\n"
                          "    vq_zq=${vq_zl%% *}\n"
                          "  elif [ ! -r \"/proc/$$/stat\" ]; then\n"
                          "    set -- $(ps -o stat=,pgid= -p \"$1\" 2>/dev/null)\n"
                          "    vq_zt=$1 vq_zq=$2\n"
                          "  fi\n"
                          "}\n"
                          "vq_zp() {\n"
                          "  vq_zs \"$1\"\n"
                          "  case $vq_zt in Z*) return 0 ;; esac\n"
                          "  return 1\n"
                          "}\n"
                          "vq_zg() {\n"
                          // A leader that lives answers without the table.
                          "  vq_zs \"$1\"\n"
                          "  case $vq_zt in ''|Z*) ;; *) [ \"$vq_zq\" != \"$1\" ] || return 1 ;; esac\n"
                          "  if [ -z \"$vq_zk\" ]; then\n"
                          "    vq_zk=' '\n"
                          "    if [ -r \"/proc/$$/stat\" ]; then\n"
                          "      vq_zf=$-\n"
                          "      set +f\n"
                          // One awk reads the table many times faster than sh reading each file.
                          "      if command -v awk >/dev/null 2>&1; then\n"
                          "        vq_zk=\" $(cat /proc/[0-9]*/stat 2>/dev/null | awk '{ sub(/^.*\\) /, \"\"); if ($1 !~ /^Z/) printf \"%s \", $3 }')\"\n"
                          "      else\n"
                          "      for vq_zd in /proc/[0-9]*/stat; do\n"
                          "        vq_zl=\n"
                          "        { IFS= read -r vq_zl <\"$vq_zd\"; } 2>/dev/null\n"
                          "        vq_zl=${vq_zl##*) }\n"
                          "        case $vq_zl in ''|Z*) continue ;; esac\n"
                          "        vq_zl=${vq_zl#* }\n"
                          "        vq_zl=${vq_zl#* }\n"
                          "        vq_zk=\"$vq_zk${vq_zl%% *} \"\n"
                          "      done\n"
                          "      fi\n"
                          "      case $vq_zf in *f*) set -f ;; esac\n"
                          "    else\n"
                          "      vq_zk=\" $(ps -A -o pgid=,stat= 2>/dev/null | while read -r vq_zl vq_zd; do\n"
                          "        case $vq_zd in Z*) ;; *) printf '%s ' \"$vq_zl\" ;; esac\n"
                          "      done)\"\n"
                          "    fi\n"
                          "  fi\n"
                          "  case $vq_zk in *\" $1 \"*) return 1 ;; esac\n"
                          "  return 0\n"
                          "}\n");
}

QString HostingScriptParts::groupElseProcessLine(const QString& signal) {
    return QStringLiteral("{ if kill -s 0 -- \"$$\"; then kill -s %1 -- \"-$1\"; else kill -s %1 \"-$1\"; fi; } 2>/dev/null || "
                          "kill -s %1 \"$1\" 2>/dev/null")
        .arg(signal);
}

} // namespace corvane

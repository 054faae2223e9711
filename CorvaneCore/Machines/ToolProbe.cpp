#include "CorvaneCore/Machines/ToolProbe.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <QHashFunctions>
#include <QRegularExpression>

namespace corvane {

namespace {

// Defines vq_stat, vq_version and vq_probe. A path holding a tab, a line feed or a carriage return is printed
// empty, so that no path can print an answer line of its own.
const char* const probeText = R"SH(vq_stat() {
  if [ "$VQ_STAT" = bsd ]; then stat -L -f '%i %z %m' "$1" 2>/dev/null; else stat -L -c '%i %s %Y' "$1" 2>/dev/null; fi
}
vq_version() {
  vq_out=
  if [ -n "$VQ_RT" ] && [ -d "$VQ_RT" ]; then
    vq_file="$VQ_RT/version.$$"
    ( if [ -n "$VQ_PATH" ]; then PATH=$VQ_PATH; export PATH; fi; exec "$1" --version ) </dev/null >"$vq_file" 2>/dev/null &
    vq_pid=$!
    ( sleep "$VQ_WAIT"; kill -9 "$vq_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
    vq_dog=$!
    wait "$vq_pid" 2>/dev/null
    kill -9 "$vq_dog" 2>/dev/null
    vq_out=$(head -n 1 "$vq_file" 2>/dev/null | tr -d '\t\r\n')
    rm -f "$vq_file"
  else
    vq_out=$( ( if [ -n "$VQ_PATH" ]; then PATH=$VQ_PATH; export PATH; fi; exec "$1" --version ) </dev/null 2>/dev/null &
      vq_pid=$!
      ( sleep "$VQ_WAIT"; kill -9 "$vq_pid" 2>/dev/null ) </dev/null >/dev/null 2>&1 &
      vq_dog=$!
      wait "$vq_pid" 2>/dev/null
      kill -9 "$vq_dog" 2>/dev/null )
    vq_out=$(printf '%s\n' "$vq_out" | head -n 1 | tr -d '\t\r\n')
  fi
  printf '%s' "$vq_out"
}
vq_probe() {
  vq_key=$1
  vq_path=$2
  case $vq_path in
    "~") vq_path=$HOME ;;
    "~/"*) vq_path="$HOME/${vq_path#"~/"}" ;;
  esac
  vq_meta=
  vq_ver=
  if [ -f "$vq_path" ] && [ -x "$vq_path" ]; then
    vq_meta=$(vq_stat "$vq_path" | head -n 1 | tr -d '\t\r\n')
    vq_ver=$(vq_version "$vq_path")
  fi
  vq_shown=$vq_path
  vq_nl='
'
  vq_cr=$(printf '\r')
  case $vq_path in
    *"	"*|*"$vq_nl"*|*"$vq_cr"*) vq_shown= ;;
  esac
  printf '%s\t%s\t%s\t%s\n' "$vq_key" "$vq_shown" "$vq_meta" "$vq_ver"
})SH";

bool isUnsignedDecimal(QStringView text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

} // namespace

ToolProbe::ToolProbe(const QMap<QString, QString>& paths, RemoteConnectReport::StatDialect stat,
                     const std::optional<QString>& searchPath, const std::optional<QString>& runtimeFolder,
                     int versionDeadlineSeconds) {
    using RemoteQuoting::singleQuoted;
    QStringList lines;
    lines << QStringLiteral("VQ_PATH=") + singleQuoted(searchPath.value_or(QString()));
    lines << QStringLiteral("VQ_STAT=") +
                 singleQuoted(stat == RemoteConnectReport::StatDialect::bsd ? QStringLiteral("bsd") : QStringLiteral("gnu"));
    lines << QStringLiteral("VQ_RT=") + singleQuoted(runtimeFolder.value_or(QString()));
    lines << QStringLiteral("VQ_WAIT=") + QString::number(std::max(1, versionDeadlineSeconds));
    lines << QString::fromUtf8(probeText);
    // QMap keeps the keys in ascending order.
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
        keys << it.key();
        lines << QStringLiteral("vq_probe ") + singleQuoted(it.key()) + u' ' + singleQuoted(it.value());
    }
    lines << QStringLiteral("printf 'end\\n'");
    script = RemoteScript{.startMark = RemoteToken::make(QStringLiteral("CORVANE_")), .body = lines.join(u'\n')};
}

std::optional<QString> ToolProbe::version(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("[0-9]+\\.[0-9]+\\.[0-9]+[A-Za-z0-9.+-]*"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured();
}

std::optional<QMap<QString, ToolProbe::Answer>> ToolProbe::answers(const QByteArray& output, qint32 status) const {
    if (status != 0) return std::nullopt;
    const QString text = QString::fromUtf8(output);
    if (text != u"end\n" && !text.endsWith(u"\nend\n")) return std::nullopt;
    QMap<QString, Answer> result;
    for (const auto& line : text.split(u'\n', Qt::SkipEmptyParts)) {
        const auto fields = line.split(u'\t');
        if (fields.size() != 4 || !keys.contains(fields[0]) || fields[1].isEmpty()) continue;
        Answer answer{.path = fields[1]};
        const auto pieces = fields[2].split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() == 3 && isUnsignedDecimal(pieces[0]) && isUnsignedDecimal(pieces[1])) {
            bool inodeOk = false;
            bool sizeOk = false;
            bool timeOk = false;
            const quint64 inode = pieces[0].toULongLong(&inodeOk);
            const quint64 size = pieces[1].toULongLong(&sizeOk);
            const double seconds = pieces[2].toDouble(&timeOk);
            if (inodeOk && sizeOk && timeOk && std::isfinite(seconds)) {
                answer.metadata = FileMetadata{.inode = inode, .size = size, .modifiedAt = Date::fromUnix(seconds)};
            }
        }
        if (answer.metadata) answer.version = version(fields[3]);
        result.insert(fields[0], answer);
    }
    return result;
}

size_t qHash(const ToolProbe::Answer& answer, size_t seed) noexcept {
    return qHashMulti(seed, answer.path, answer.metadata.has_value(), answer.metadata ? qHash(*answer.metadata) : 0,
                      answer.version.value_or(QString()), answer.version.has_value());
}

} // namespace corvane

#include "CorvaneCore/Mirror/FetchScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qint64 groupWeightLimit = 131072;

// Request k's variables are vq_f, vq_o and vq_l followed by k. A staged count, inode and size are read from a
// stat line "inode size name": the name is what follows the second space.
const char* const fetchFunctions = R"vq(vq_fetch() {
  eval "vq_f$vq_k=\$1; vq_o$vq_k=\$2; vq_l$vq_k=\$3"
  vq_k=$((vq_k + 1))
}
vq_stage() {
  eval "vq_sf=\$vq_f$2; vq_so=\$vq_o$2; vq_sl=\$vq_l$2"
  if [ "$vq_so" -eq 0 ]; then
    head -c "$vq_sl" "$vq_sf" > "$VQ_P.$1.$2.part" 2>/dev/null
  else
    tail -c +"$((vq_so + 1))" "$vq_sf" 2>/dev/null | head -c "$vq_sl" > "$VQ_P.$1.$2.part" 2>/dev/null
  fi
}
vq_next() {
  vq_line=
  if IFS= read -r vq_line <&3; then
    vq_ok=1
  elif [ -n "$vq_line" ]; then
    vq_ok=1
  else
    vq_ok=0
    vq_line=
  fi
}
vq_frame() {
  eval "vq_ff=\$vq_f$2; vq_fo=\$vq_o$2"
  vq_b="$VQ_P.$1.$2"
  vq_n=0
  if [ "$vq_ok" = 1 ] && [ "${vq_line#* * }" = "$vq_b.part" ]; then
    vq_n=${vq_line#* }
    vq_n=${vq_n%% *}
    vq_next
  else
    : > "$vq_b.part"
  fi
  vq_i=-
  vq_z=-
  if [ "$vq_ok" = 1 ] && [ "${vq_line#* * }" != "$VQ_P.$1.$3.part" ]; then
    if [ "${vq_line#* * }" = "$vq_ff" ]; then
      vq_i=${vq_line%% *}
      vq_z=${vq_line#* }
      vq_z=${vq_z%% *}
    fi
    vq_next
  fi
  printf '#fetch\t%s\t%s\t%s\n' "$vq_ff" "$vq_fo" "$vq_n" > "$vq_b.h.part"
  printf '#post\t%s\t%s\t%s\n' "$vq_ff" "$vq_i" "$vq_z" > "$vq_b.t.part"
})vq";

// Where perl is there (it is part of every Debian and macOS), one process reads every range and stats its
// file after the read: the same frames as the shell's staging, without two processes and a staging file per
// range. Its first argument, the staging prefix, only names the run among the processes there; its second is
// two letters. With "z" first it compresses the frames itself at gzip's level 1 through zlib, which perl
// carries (Compress::Raw::Zlib), in about two thirds of gzip's time, and hands them to "gzip -1" where that
// module cannot be loaded; with "p" it writes them plain for the "gzip -1" the shell pipes them into, as
// loading the module takes longer than gzip needs for a small fetch; with "n" it writes them plain and ends
// them with a "#ended" line, for a fetch the link carries sooner than gzip would start. The requests are
// "path TAB offset TAB length" lines (a path never holds a tab or a line feed): in the environment's VQ_L with
// "e" second, which spares the shell the process it writes a long here-document with, on its standard input
// with "i". Written for single quotes: it holds none.
const char* const perlReader = R"vq(binmode STDIN; binmode STDOUT;
my ($z, $g, $o) = (undef, undef, "");
my $m = $ARGV[1];
if (substr($m, 0, 1) ne "z") {
  $g = \*STDOUT;
} elsif (eval { require Compress::Raw::Zlib; 1 }) {
  $z = Compress::Raw::Zlib::Deflate->new(-Level => 1, -WindowBits => 31, -AppendOutput => 1, -Bufsize => 65536)
    or exit 1;
} else {
  open($g, "|-", "gzip", "-1") or exit 1;
  binmode $g;
}
sub vq_out {
  if ($g) { print $g $_[0] or exit 1; return; }
  $z->deflate($_[0], $o) == Compress::Raw::Zlib::Z_OK() or exit 1;
  if (length($o) >= 65536) { print $o or exit 1; $o = ""; }
}
sub vq_read {
  my ($f, $p, $n) = split /\t/, $_[0];
  my $d = "";
  if (open(my $h, "<:raw", $f)) {
    if ($p == 0 || sysseek($h, $p, 0)) {
      while (length($d) < $n) {
        my $r = sysread($h, $d, $n - length($d), length($d));
        last unless $r;
      }
    }
    close $h;
  }
  my @s = stat $f;
  vq_out("#fetch\t$f\t$p\t" . length($d) . "\n");
  vq_out($d);
  vq_out("#post\t$f\t" . (@s ? "$s[1]\t$s[7]" : "-\t-") . "\n");
}
if (substr($m, 1, 1) eq "e") {
  vq_read($_) for split /\n/, delete $ENV{VQ_L};
} else {
  while (defined(my $l = <STDIN>)) { chomp $l; vq_read($l); }
}
if (substr($m, 0, 1) eq "n") { print "#ended\n" or exit 1; }
if ($g) { close $g or exit 1; exit 0; }
$z->flush($o) == Compress::Raw::Zlib::Z_OK() or exit 1;
print $o or exit 1;)vq";

// The gate between the fetch's stream (standard input) and the channel, for the stream's limits on descriptor
// 4: it sends no byte past the highest limit read so far, and ends when the stream does or the limits end.
// perl's reads and writes are unbuffered; a limit line is read only while the stream waits at the last one.
// Its first argument, the staging prefix, names it among the processes there; its second, the first limit.
// Written for single quotes: it holds none.
const char* const perlGate = R"vq(binmode STDIN; binmode STDOUT;
open(my $c, "<&=", 4) or exit 1;
my ($s, $m, $b) = (0, $ARGV[1] + 0, "");
while (1) {
  while ($s >= $m) { my $l = <$c>; exit 0 unless defined $l; $m = $l + 0 if $l + 0 > $m; }
  my $n = $m - $s; $n = 1048576 if $n > 1048576;
  my $r = sysread(STDIN, $b, $n);
  last unless $r;
  my $o = 0;
  while ($o < $r) { my $w = syswrite(STDOUT, $b, $r - $o, $o); exit 1 unless defined $w; $o += $w; }
  $s += $r;
})vq";

// The same without perl: dd copies whole blocks of the stream up to the limit, and a block it read short was
// the stream's end. Its records line is the first it writes on standard error.
const char* const shellGate = R"vq(vq_g() {
  vq_gs=0
  vq_gm=$1
  while :; do
    while [ "$vq_gs" -ge "$vq_gm" ]; do
      IFS= read -r vq_gl <&4 || return 0
      case $vq_gl in
      '' | *[!0-9]*) ;;
      *) [ "$vq_gl" -gt "$vq_gm" ] && vq_gm=$vq_gl ;;
      esac
    done
    vq_gn=$((vq_gm - vq_gs))
    [ "$vq_gn" -gt 1048576 ] && vq_gn=1048576
    dd bs="$vq_gn" count=1 iflag=fullblock 2> "$VQ_P-g.part" || return 1
    IFS= read -r vq_gr < "$VQ_P-g.part"
    [ "${vq_gr%%+*}" = 1 ] || return 0
    vq_gs=$((vq_gs + vq_gn))
  done
})vq";

QString shellWord(const QString& word) {
    return RemoteQuoting::singleQuoted(word);
}

// Joined, not through arg(): a script names four of these for every request.
QString staged(qsizetype g, qsizetype k, const char* suffix) {
    return QLatin1StringView("\"$VQ_P.") + QString::number(g) + u'.' + QString::number(k) + QLatin1StringView(suffix) + u'"';
}

} // namespace

FetchScript::Refusal::Refusal(Kind kind, QString path)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_what(description().toUtf8()) {}

QString FetchScript::Refusal::description() const {
    switch (m_kind) {
    case Kind::path:
        return FilePathText::quoted(m_path) + QStringLiteral(" cannot be framed");
    case Kind::length:
        return FilePathText::quoted(m_path) + QStringLiteral(" was asked for no bytes");
    case Kind::unknownStat:
        return QStringLiteral("the computer's stat is neither GNU's nor BSD's");
    }
    return {};
}

QList<QList<qsizetype>> FetchScript::groups(const QList<RemoteFetchRequest>& requests) {
    QList<QList<qsizetype>> closed;
    QList<qsizetype> current;
    qint64 sum = 0;
    for (qsizetype k = 0; k < requests.size(); ++k) {
        const qint64 weight = requests[k].path.toUtf8().size() + 3;
        const qsizetype limit = closed.isEmpty() ? 8 : closed.size() == 1 ? 32 : 128;
        if (!current.isEmpty() && (current.size() >= limit || sum + weight > groupWeightLimit)) {
            closed.append(std::exchange(current, {}));
            sum = 0;
        }
        current.append(k);
        sum += weight;
    }
    if (!current.isEmpty()) closed.append(current);
    return closed;
}

QList<QList<qsizetype>> FetchScript::lanes(const QList<RemoteFetchRequest>& requests) {
    qint64 total = 0;
    for (const RemoteFetchRequest& request : requests) total += request.length;
    const qsizetype count = std::clamp<qsizetype>(qsizetype(total / laneBytes), 1, maximumLanes);
    QList<QList<qsizetype>> lanes;
    if (requests.isEmpty()) return lanes;
    lanes.append(QList<qsizetype>{});
    qint64 sum = 0;
    for (qsizetype k = 0; k < requests.size(); ++k) {
        // A lane closes once it holds its share of the bytes; every lane keeps at least one request.
        if (!lanes.last().isEmpty() && lanes.size() < count && sum >= total * lanes.size() / count)
            lanes.append(QList<qsizetype>{});
        lanes.last().append(k);
        sum += requests[k].length;
    }
    return lanes;
}

FetchScript::FetchScript(QList<RemoteFetchRequest> requestList, const QString& runtimeFolder,
                         RemoteConnectReport::StatDialect stat, const QString& startMark, Coding coding,
                         std::optional<qint64> gate)
    : requests(std::move(requestList)) {
    if (stat == RemoteConnectReport::StatDialect::unknown) throw Refusal::unknownStat();
    for (const RemoteFetchRequest& request : requests) {
        // A path that does not begin with "/" would reach head and tail as an option when it begins with "-".
        if (breaksFraming(request.path) || !request.path.startsWith(u'/')) throw Refusal::path(request.path);
        if (request.length < 1 || request.offset < 0) throw Refusal::length(request.path);
    }
    stagingPrefix = runtimeFolder + QStringLiteral("/fetch.") + RemoteToken::make(QString()).left(16);
    const QString statCommand = stat == RemoteConnectReport::StatDialect::gnu
                                    ? QStringLiteral("stat -c '%i %s %n' --")
                                    : QStringLiteral("stat -f '%i %z %N' --");

    QStringList lines;
    lines << QStringLiteral("VQ_P=") + shellWord(stagingPrefix);
    // Ended there by a terminate signal (the watchdog's, once nothing reads it or its limit passed), it takes its
    // staging files with it. The shell first reports the job the signal ended on its error output, which by then
    // may be a pipe nobody reads: a broken pipe must not end the shell before the trap has run. Programs it
    // starts still end by one, as a caught signal is not theirs.
    lines << QStringLiteral("trap : PIPE");
    lines << QStringLiteral("trap 'rm -f -- \"$VQ_P\".*.part \"$VQ_P-g.part\"; exit 143' TERM");
    if (gate) {
        lines << QStringLiteral("if command -v perl >/dev/null 2>&1; then");
        lines << QStringLiteral("VQ_G=") + shellWord(QString::fromLatin1(perlGate));
        lines << QStringLiteral("vq_g() { LC_ALL=C perl -e \"$VQ_G\" -- \"$VQ_P\" \"$1\"; }");
        lines << QStringLiteral("elif dd bs=1 count=0 iflag=fullblock </dev/null >/dev/null 2>&1; then");
        lines << QString::fromLatin1(shellGate);
        lines << QStringLiteral("else");
        lines << QStringLiteral("vq_g() { cat; }");
        lines << QStringLiteral("fi");
        // The limits come on the script's own input, which nothing but the gate reads.
        lines << QStringLiteral("exec 4<&0");
        lines << QStringLiteral("{");
    }
    // The list's end line cannot be a request line: those hold tabs.
    const QString listEnd = QStringLiteral("VQ_LIST_END_") + RemoteToken::make(QString()).left(16);
    lines << QStringLiteral("if command -v perl >/dev/null 2>&1; then");
    lines << QStringLiteral("VQ_R=") + shellWord(QString::fromLatin1(perlReader));
    qint64 total = 0;
    for (const RemoteFetchRequest& request : requests) total += request.length;
    const bool compressesItself = total >= perlCompressesFrom;
    const bool plain = !compressesItself && coding == Coding::plainWhenSmall;
    const QString compressing = compressesItself ? QStringLiteral("z")
                                : plain          ? QStringLiteral("n")
                                                 : QStringLiteral("p");
    const QString piped = compressesItself || plain ? QString() : QStringLiteral(" | gzip -1");
    const auto laneLines = [&](const QList<qsizetype>& members, const QString& into) {
        QStringList list;
        for (const qsizetype k : members) {
            const RemoteFetchRequest& request = requests[k];
            list << request.path + u'\t' + QString::number(request.offset) + u'\t' + QString::number(request.length);
        }
        const QString perl = QStringLiteral("LC_ALL=C perl -e \"$VQ_R\" -- \"$VQ_P\" ") + compressing;
        const QString joined = list.join(u'\n');
        if (joined.toUtf8().size() <= listInEnvironmentUpTo) {
            lines << QStringLiteral("VQ_L=") + shellWord(joined) + u' ' + perl + u'e' + piped + into;
            return;
        }
        lines << perl + QStringLiteral("i <<'") + listEnd + u'\'' + piped + into;
        lines << list;
        lines << listEnd;
    };
    // Compressing takes a core and keeps up with 100-170 MB/s: a large fetch is read and compressed in up to
    // four lanes at once. The first lane streams; each of the others compresses its run of requests into a
    // staged gzip member of its own, sent whole after the lanes before it, so the frames keep their order.
    const QList<QList<qsizetype>> byLane = lanes(requests);
    for (qsizetype lane = 1; lane < byLane.size(); ++lane) {
        lines << QStringLiteral("{");
        laneLines(byLane[lane], QStringLiteral(" > \"$VQ_P.z%1.part\"").arg(lane));
        lines << QStringLiteral("} 2>/dev/null & vq_z%1=$!").arg(lane);
    }
    laneLines(byLane.isEmpty() ? QList<qsizetype>{} : byLane.first(), {});
    for (qsizetype lane = 1; lane < byLane.size(); ++lane)
        lines << QStringLiteral("wait \"$vq_z%1\"; cat -- \"$VQ_P.z%1.part\" 2>/dev/null").arg(lane);
    if (byLane.size() > 1) lines << QStringLiteral("rm -f -- \"$VQ_P\".z*.part");
    lines << QStringLiteral("else");
    lines << QString::fromLatin1(fetchFunctions);
    lines << QStringLiteral("vq_k=0");
    for (const RemoteFetchRequest& request : requests)
        // Joined, not through arg(): a path holding "%2" must stay as it is.
        lines << QStringLiteral("vq_fetch ") + shellWord(request.path) + u' ' +
                     QString::number(request.offset) + u' ' + QString::number(request.length);

    const QList<QList<qsizetype>> grouped = groups(requests);
    for (qsizetype g = 0; g < grouped.size(); ++g) {
        const QList<qsizetype>& members = grouped[g];
        lines << QStringLiteral("vq_s%1() {").arg(g);
        if (members.size() == 1) {
            lines << QStringLiteral("  vq_stage %1 %2").arg(g).arg(members.first());
        } else {
            const qsizetype m = std::min<qsizetype>(4, members.size());
            for (qsizetype j = 0; j < m; ++j) {
                QStringList items;
                for (qsizetype p = j; p < members.size(); p += m)
                    items << QLatin1StringView("vq_stage ") + QString::number(g) + u' ' + QString::number(members[p]);
                lines << QStringLiteral("  { ") + items.join(QStringLiteral("; ")) + QStringLiteral("; } &");
            }
            lines << QStringLiteral("  wait");
        }
        QStringList statWords;
        for (const qsizetype k : members)
            statWords << staged(g, k, ".part")
                      << QLatin1StringView("\"$vq_f") + QString::number(k) + u'"';
        lines << QStringLiteral("  ") + statCommand + u' ' + statWords.join(u' ') + QStringLiteral(" > ") +
                     QStringLiteral("\"$VQ_P.%1.s.part\"").arg(g) + QStringLiteral(" 2>/dev/null");
        lines << QStringLiteral("  exec 3< \"$VQ_P.%1.s.part\"; vq_next").arg(g);
        for (qsizetype i = 0; i < members.size(); ++i) {
            const QString next =
                i + 1 < members.size() ? QString::number(members[i + 1]) : QStringLiteral("-");
            lines << QLatin1StringView("  vq_frame ") + QString::number(g) + u' ' + QString::number(members[i]) + u' ' +
                         next;
        }
        lines << QStringLiteral("  exec 3<&-") << QStringLiteral("}");

        lines << QStringLiteral("vq_e%1() {").arg(g);
        QStringList catWords;
        for (const qsizetype k : members)
            catWords << staged(g, k, ".h.part") << staged(g, k, ".part") << staged(g, k, ".t.part");
        lines << QStringLiteral("  cat -- ") + catWords.join(u' ') + QStringLiteral(" 2>/dev/null; vq_c=$?");
        if (g + 1 < grouped.size()) lines << QStringLiteral("  rm -f -- \"$VQ_P.%1.\"*.part").arg(g);
        lines << QStringLiteral("  [ \"$vq_c\" -lt 128 ]") << QStringLiteral("}");
    }

    lines << QStringLiteral("vq_all() {");
    if (!grouped.isEmpty()) lines << QStringLiteral("  vq_s0");
    for (qsizetype g = 0; g < grouped.size(); ++g) {
        if (g + 1 < grouped.size()) {
            lines << QStringLiteral("  vq_s%1 & vq_w=$!").arg(g + 1);
            lines << QStringLiteral("  vq_e%1 || { wait; return; }").arg(g);
            lines << QStringLiteral("  wait \"$vq_w\"");
        } else {
            lines << QStringLiteral("  vq_e%1").arg(g);
        }
    }
    lines << QStringLiteral("  :") << QStringLiteral("}");
    lines << QStringLiteral("vq_all | gzip -1");
    lines << QStringLiteral("rm -f -- \"$VQ_P\".*.part");
    lines << QStringLiteral("fi");
    if (gate) {
        lines << QStringLiteral("} </dev/null | vq_g ") + QString::number(std::max<qint64>(*gate, 1));
        lines << QStringLiteral("exec 4<&-");
        lines << QStringLiteral("rm -f -- \"$VQ_P-g.part\"");
    }
    script = RemoteScript{startMark, lines.join(u'\n')};
    script.readsInput = gate.has_value();
}

} // namespace corvane

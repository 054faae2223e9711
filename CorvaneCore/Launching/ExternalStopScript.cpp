/*
 * Builds a shell script that compares a process's start with a given proof and prints one word,
 * which `answer` turns back into an enum value. The two kinds of proof lead to different checks
 * but share the last step, which signals or merely reports. `startText` must produce exactly the
 * text that the `ps` check compares.
 */
#include "CorvaneCore/Launching/ExternalStopScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>

namespace corvane {

QString ExternalStopScript::toRaw(Answer answer) {
    switch (answer) {
    case Answer::sent: return QStringLiteral("sent");
    case Answer::still: return QStringLiteral("still");
    case Answer::gone: return QStringLiteral("gone");
    case Answer::another: return QStringLiteral("another");
    case Answer::refused: return QStringLiteral("refused");
    case Answer::unreadable: return QStringLiteral("unreadable");
    }
    return {};
}

// The day is not padded, so the first of a month reads "Dec 1". The script squeezes the padded
// output of `ps` to the same form.
QString ExternalStopScript::startText(Date date) {
    static const QLocale posix(QLocale::C);
    return posix.toString(date.toQDateTime().toTimeZone(QTimeZone::utc()), QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
}

RemoteScript ExternalStopScript::script(qint32 pid, const Proof& proof, const QString& procRoot, bool signal) {
    using RemoteQuoting::singleQuoted;
    QStringList lines{
        QStringLiteral("vq_p=") + QString::number(pid),
        QStringLiteral("vq_proc=") + singleQuoted(procRoot),
    };
    if (const auto* ticks = std::get_if<StartTicks>(&proof)) {
        // A failed read leaves `vq_s` empty, and the directory test then tells a missing process
        // from an unreadable one. The process name in field 2 may contain spaces and brackets, so
        // everything through the last ") " is cut; what remains starts at field 3, which makes
        // field 22 the 20th word.
        lines << QStringLiteral("vq_s=''")
              << QStringLiteral("{ IFS= read -r vq_s < \"$vq_proc/$vq_p/stat\"; } 2>/dev/null")
              << QStringLiteral("if [ -z \"$vq_s\" ]; then")
              << QStringLiteral("  if [ -e \"$vq_proc/$vq_p\" ]; then echo unknown; else echo gone; fi")
              << QStringLiteral("  exit 0") << QStringLiteral("fi")
              << QStringLiteral("set -- ${vq_s##*\") \"}")
              << QStringLiteral("[ \"${20:-}\" = ") + singleQuoted(QString::number(ticks->ticks)) +
                     QStringLiteral(" ] || { echo another; exit 0; }");
    } else {
        const auto& text = std::get<StartText>(proof).text;
        // When `ps` prints nothing, signal 0 probes the pid without affecting it, and only the "No
        // such process" error proves it gone; a permission error gives "unknown". Splitting the
        // text into words and joining them with "$*" turns "Dec  1" into "Dec 1".
        lines << QStringLiteral("vq_s=$(TZ=UTC LC_ALL=C ps -o lstart= -p \"$vq_p\" 2>/dev/null)")
              << QStringLiteral("if [ -z \"$vq_s\" ]; then")
              << QStringLiteral("  if kill -s 0 \"$vq_p\" 2>/dev/null; then echo unknown; exit 0; fi")
              << QStringLiteral("  case $(LC_ALL=C kill -s 0 \"$vq_p\" 2>&1) in")
              << QStringLiteral("    *'o such process'*) echo gone ;;") << QStringLiteral("    *) echo unknown ;;")
              << QStringLiteral("  esac") << QStringLiteral("  exit 0") << QStringLiteral("fi")
              << QStringLiteral("set -- $vq_s")
              << QStringLiteral("[ \"$*\" = ") + singleQuoted(text) + QStringLiteral(" ] || { echo another; exit 0; }");
    }
    // Reached only after the start matched. Comparing and signalling in one script leaves little
    // time for the pid to be reused in between.
    lines << (signal ? QStringLiteral("if kill -s HUP \"$vq_p\" 2>/dev/null; then echo sent; else echo refused; fi")
                     : QStringLiteral("echo still"));
    return RemoteScript{.startMark = RemoteToken::make(QStringLiteral("CORVANE_")), .body = lines.join(u'\n')};
}

ExternalStopScript::Answer ExternalStopScript::answer(const QByteArray& output) {
    const auto word = QString::fromUtf8(output).trimmed();
    // "unknown" is not among these words, so it ends as `unreadable`, as do empty output and a
    // word with extra text.
    for (const auto candidate : {Answer::sent, Answer::still, Answer::gone, Answer::another, Answer::refused}) {
        if (word == toRaw(candidate)) return candidate;
    }
    return Answer::unreadable;
}

} // namespace corvane

#include "CorvaneCore/RemoteScripts/RemotePreparation.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"

#include <QUuid>

namespace corvane {

using RemoteQuoting::singleQuoted;

RemoteScript RemoteHostingScripts::prepare(const RemoteHeldTmux& held, const QString& configuration) {
    const QString check =
        QStringLiteral("vqcheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QString target = singleQuoted(u'=' + check);
    const QString token = RemoteToken::make(QString());
    const qsizetype lineEnd = configuration.indexOf(u'\n');
    const QString markerLine = lineEnd < 0 ? configuration : configuration.left(lineEnd);
    const QByteArray bytes = configuration.toUtf8();
    const QString size = singleQuoted(QString::number(bytes.size()));
    const QString staged = singleQuoted(held.configuration + QStringLiteral(".new"));
    const QString plain = tmux(held, false);

    // The marker names the whole text, and the size tells a file cut short after its first line (a full disk,
    // a power cut) from the whole one; `wc` pads its count with spaces on some systems.
    QString body = QStringLiteral("vq_conf=") + singleQuoted(held.configuration) +
                   QStringLiteral("\nvq_sock=") + singleQuoted(held.socket) +
                   QStringLiteral("\n"
                                  "vq_have=\n"
                                  "vq_size=\n"
                                  "if [ -f \"$vq_conf\" ]; then\n"
                                  "  IFS= read -r vq_have 2>/dev/null <\"$vq_conf\" || :\n"
                                  "  vq_size=$(wc -c <\"$vq_conf\" 2>/dev/null) || vq_size=\n"
                                  "  vq_size=${vq_size##* }\n"
                                  "fi\n"
                                  "if [ \"$vq_have\" = ") +
                   singleQuoted(markerLine) + QStringLiteral(" ] && [ \"$vq_size\" = ") + size +
                   QStringLiteral(" ]; then\n"
                                  "  printf 'config\\tsame\\n'\n"
                                  "else\n") +
                   RemoteScript::writeFile(bytes, held.configuration + QStringLiteral(".new"), false) +
                   // Only a write that ended well and left every byte takes the old file's place.
                   QStringLiteral("  vq_wrote=$?\n"
                                  "  vq_size=\n"
                                  "  if [ \"$vq_wrote\" = 0 ] && [ -f ") +
                   staged + QStringLiteral(" ]; then\n    vq_size=$(wc -c <") + staged +
                   QStringLiteral(" 2>/dev/null) || vq_size=\n"
                                  "    vq_size=${vq_size##* }\n"
                                  "  fi\n"
                                  "  if [ \"$vq_size\" = ") +
                   size + QStringLiteral(" ] && mv -f ") + staged +
                   QStringLiteral(" \"$vq_conf\" 2>/dev/null; then\n"
                                  "    printf 'config\\twritten\\n'\n"
                                  "    if [ -S \"$vq_sock\" ]; then\n      ") +
                   plain +
                   QStringLiteral(" 'source-file' \"$vq_conf\" >/dev/null 2>&1\n"
                                  "    fi\n"
                                  "  else\n"
                                  "    rm -f ") +
                   staged +
                   QStringLiteral(" 2>/dev/null\n"
                                  "    printf 'config\\tfailed\\n'\n"
                                  "  fi\n"
                                  "fi\n");
    // "sleep" as its own words runs without the login shell; a check session left behind ends with it.
    body += QStringLiteral("if vq_e=$(") + tmux(held, true) + QStringLiteral(" 'new-session' '-d' '-s' ") +
            singleQuoted(check) + QStringLiteral(" '-x' '80' '-y' '24' '-c' \"$HOME\" '-e' ") +
            singleQuoted(QStringLiteral("CORVANE_CHECK=") + token) +
            QStringLiteral(" '--' 'sleep' '30' </dev/null 2>&1); then\n"
                           "  vq_v=$(") +
            plain + QStringLiteral(" 'show-environment' '-t' ") + target +
            QStringLiteral(" 'CORVANE_CHECK' 2>/dev/null)\n"
                           "  vq_p=$(") +
            plain + QStringLiteral(" 'list-panes' '-t' ") + target +
            QStringLiteral(" '-F' '#{pane_pid}' 2>/dev/null)\n  ") + plain + QStringLiteral(" 'kill-session' '-t' ") +
            target +
            QStringLiteral(" >/dev/null 2>&1\n"
                           "  if [ \"$vq_v\" != ") +
            singleQuoted(QStringLiteral("CORVANE_CHECK=") + token) +
            QStringLiteral(" ]; then\n"
                           "    printf 'verify\\tfailed\\t%s\\n' ") +
            singleQuoted(QStringLiteral("tmux did not keep a session's environment")) +
            QStringLiteral("\n"
                           "  elif [ -z \"$vq_p\" ]; then\n"
                           "    printf 'verify\\tfailed\\t%s\\n' ") +
            singleQuoted(QStringLiteral("tmux did not report a session's pane")) +
            QStringLiteral("\n"
                           "  else\n"
                           "    printf 'verify\\tok\\n'\n"
                           "  fi\n"
                           "else\n"
                           "  printf 'verify\\tfailed\\t%s\\n' \"$(printf '%s' \"$vq_e\" | tr '\\t\\n' '  ')\"\n"
                           "fi\n"
                           "printf 'end\\n'\n");
    return HostingScriptParts::framed(body);
}

std::optional<RemoteHostingScripts::Preparation> RemoteHostingScripts::preparation(const QByteArray& output) {
    const auto read = answer(output);
    if (!read) return std::nullopt;
    Preparation result{.failure = QStringLiteral("tmux said nothing about the round trip"),
                       .wroteConfiguration = false};
    for (const QStringList& record : *read) {
        if (record.first() == QStringLiteral("config")) {
            result.wroteConfiguration = record.size() > 1 && record[1] == QStringLiteral("written");
        } else if (record.first() == QStringLiteral("verify")) {
            if (record.size() > 1 && record[1] == QStringLiteral("ok")) {
                result.failure.reset();
            } else {
                const QString reason = record.mid(2).join(u'\t');
                result.failure = reason.isEmpty() ? QStringLiteral("tmux could not start a session")
                                                  : QStringLiteral("tmux could not start a session: ") + reason;
            }
        }
    }
    return result;
}

} // namespace corvane

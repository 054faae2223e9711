/*
 * Reads the error output of a refused ssh connection for two cases, a changed host key and a host
 * ssh has not met, words a sentence for each, and removes an old key through ssh-keygen. The
 * reading is plain text matching on trimmed lines; `changed` pulls out what the other functions
 * need, and `isNew` asks it too, so that no text counts as both. `forget` is the one step that
 * runs anything: it checks that file and host are known, then hands the command from `forgetting`
 * to the runner.
 */
#include "CorvaneCore/Machines/HostKeys.h"

#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto forgettingDeadline = 10s;

// Splits at "\r\n", "\n" or a lone "\r". The trimming matters: the patterns below are anchored at
// both ends, and `isNew` compares whole lines, so a stray blank would make them miss.
QStringList lines(const QString& text) {
    QStringList found;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n|\r")), Qt::SkipEmptyParts))
        found.append(line.trimmed());
    return found;
}

// ssh quotes what it suggests to run with double quotes, newer versions with single ones.
QString unquoted(const QString& word) {
    // The size test keeps a lone quote from counting as its own pair and vanishing. Both ends must
    // be the same character, so 'studio" stays as it is.
    if (word.size() >= 2 && (word.startsWith(u'"') || word.startsWith(u'\'')) && word.endsWith(word.front()))
        return word.mid(1, word.size() - 2);
    return word;
}

} // namespace

// Takes in the same five fields that the defaulted == compares, so equal changes hash alike. A
// field left out of == must be left out here too.
size_t qHash(const HostKeyChange& change, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, change.host);
    seed = combine(seed, change.keyType);
    seed = combine(seed, change.fingerprint);
    seed = combine(seed, change.knownHosts);
    return combine(seed, change.line);
}

namespace HostKeys {

// The warning alone is enough for a result, and the details are filled in as far as ssh gave them.
// A caller can therefore get a change with empty fields and has to ask `canBeForgotten` before
// acting on it.
std::optional<HostKeyChange> changed(const QString& errorText) {
    static const QRegularExpression shown(
        QStringLiteral("^The fingerprint for the (\\S+) key sent by the remote host is$"));
    static const QRegularExpression offending(QStringLiteral("^Offending (\\S+) key in (.+):(\\d+)$"));
    static const QRegularExpression removal(QStringLiteral("^ssh-keygen -f (\"[^\"]+\"|'[^']+') -R (\"[^\"]+\"|'[^']+')$"));
    static const QRegularExpression strict(
        QStringLiteral("^Host key for (.+) has changed and you have requested strict checking\\.$"));

    const QStringList said = lines(errorText);
    const bool warned = std::any_of(said.begin(), said.end(), [](const QString& line) {
        return line.contains(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED"));
    });
    if (!warned) return std::nullopt;

    HostKeyChange change;
    for (qsizetype index = 0; index < said.size(); ++index) {
        const QString& line = said.at(index);
        if (const auto match = shown.match(line); match.hasMatch() && index + 1 < said.size()) {
            change.keyType = match.captured(1);
            // The fingerprint stands alone on the line after the sentence, hence the bound test
            // above. ssh ends it with a full stop, which is not part of it.
            QString fingerprint = said.at(index + 1);
            if (fingerprint.endsWith(u'.')) fingerprint.chop(1);
            change.fingerprint = fingerprint;
        } else if (const auto match = offending.match(line); match.hasMatch() && change.knownHosts.isEmpty()) {
            // The first offending key wins; later ones would point to another file or line than
            // the one already noted.
            change.knownHosts = match.captured(2);
            change.line = match.captured(3).toInt();
        } else if (const auto match = removal.match(line); match.hasMatch()) {
            // The host from the suggested command replaces one taken from the strict checking
            // sentence, whichever came first, because it is the name `ssh-keygen -R` takes. The
            // file from here only fills a gap.
            change.host = unquoted(match.captured(2));
            if (change.knownHosts.isEmpty()) change.knownHosts = unquoted(match.captured(1));
        } else if (const auto match = strict.match(line); match.hasMatch() && change.host.isEmpty()) {
            change.host = match.captured(1);
        }
    }
    return change;
}

bool isNew(const QString& errorText) {
    const QStringList said = lines(errorText);
    if (!said.contains(QStringLiteral("Host key verification failed."))) return false;
    // Every other refusal of a host key says more than the one line: a changed or revoked key, a host
    // whose key ssh was told never to take unasked, an address whose key differs.
    return std::all_of(said.begin(), said.end(), [](const QString& line) {
        return line == u"Host key verification failed." || line.startsWith(QStringLiteral("Warning: "));
    }) && !changed(errorText);
}

QString changedReason(const HostKeyChange& change) {
    QString key = QStringLiteral("the key it showed");
    // The two commas set the key off as an aside: "the key it showed, ED25519 SHA256:abc, is not
    // the one ssh keeps for it". Without a fingerprint the type is left out as well.
    if (!change.fingerprint.isEmpty())
        key += QStringLiteral(", ") + (change.keyType.isEmpty() ? QString() : change.keyType + u' ') +
               change.fingerprint + QStringLiteral(",");
    QString reason = QStringLiteral("its host key has changed, which may be an attack: ") + key +
                     QStringLiteral(" is not the one ssh keeps for it");
    if (!change.knownHosts.isEmpty()) {
        reason += QStringLiteral(" in ") + change.knownHosts;
        if (change.line > 0) reason += QStringLiteral(", line ") + QString::number(change.line);
    }
    return reason;
}

QString newReason() {
    return QStringLiteral("ssh has not met it before, and Sign In asks you to accept its host key by its fingerprint");
}

Command forgetting(const HostKeyChange& change) {
    return Command{
        .executable = QStringLiteral("/usr/bin/ssh-keygen"),
        .arguments = {QStringLiteral("-f"), change.knownHosts, QStringLiteral("-R"), change.host},
        .timeout = forgettingDeadline,
        .outputLimit = 64 * 1024,
    };
}

// The change is taken by value: the coroutine suspends while ssh-keygen runs, and a reference
// could outlive the caller's object.
QCoro::Task<std::optional<QString>> forget(HostKeyChange change, std::shared_ptr<CommandRunning> local) {
    if (!change.canBeForgotten()) co_return QStringLiteral("ssh did not say where it keeps the old key");
    std::optional<CommandResult> result;
    std::optional<QString> failure;
    try {
        auto running = local->run(forgetting(change));
        result = co_await std::move(running);
    } catch (const std::exception& error) {
        failure = QStringLiteral("ssh-keygen could not be run: ") + QString::fromUtf8(error.what());
    }
    // Has to come before `result` is read, which is empty after an exception.
    if (failure) co_return failure;
    if (result->exitCode != 0) {
        const std::optional<QString> line = SSHCommandRunner::lastLine(result->errorText());
        co_return line.value_or(QStringLiteral("ssh-keygen ended with status %1").arg(result->exitCode));
    }
    qCInfo(Log::remote, "forgot the old host key of a computer at the person's word");
    co_return std::nullopt;
}

} // namespace HostKeys

} // namespace corvane

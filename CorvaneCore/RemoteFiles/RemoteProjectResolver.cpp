/*
 * Finds the git projects of folders on another computer with one shell script per batch of
 * folders. A request is answered from the two answer maps and puts open folders on a waiting list;
 * the list is sent when a runner is there and no script is under way. What comes back is stored,
 * changes are reported, and the next batch goes out. Answers carry an index instead of a path, so
 * writing the script and storing its answers must count in the same sorted key order.
 */
#include "CorvaneCore/RemoteFiles/RemoteProjectResolver.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Processes/CommandResult.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

using RemoteQuoting::singleQuoted;

// ASCII digits only, since toInt alone would also take a sign or surrounding blanks, such as "-1"
// or " 7".
bool isDecimalField(const QString& text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

RemoteProjectResolver::RemoteProjectResolver(MachineID machine)
    : m_machine(std::move(machine)) {}

RemoteProjectResolver::~RemoteProjectResolver() = default;

MachineProjectResolverMaker RemoteProjectResolver::maker() {
    return [](const MachineID& machine) -> std::shared_ptr<MachineProjectResolver> {
        return std::make_shared<RemoteProjectResolver>(machine);
    };
}

// A line break inside a key would add a line to the here-document and shift the index of every
// folder after it.
bool RemoteProjectResolver::canBeAsked(const QString& key) {
    return key.startsWith(u'/') && !key.contains(u'\n') && !key.contains(u'\r') && !key.contains(QChar(u'\0'));
}

ProjectRef RemoteProjectResolver::placeholder(const QString& key, const MachineID& machine) {
    return ProjectRef{.path = key, .machine = machine};
}

MachineProjectResolving::Projects RemoteProjectResolver::projects(const QStringList& folders, Answered answered) {
    // The newest callback replaces the one before, even when this call needs no script.
    m_answered = std::move(answered);
    Projects answers;
    for (const QString& folder : folders) {
        const QString key = pathKey(folder);
        if (const auto found = m_resolved.constFind(key); found != m_resolved.cend()) {
            answers.insert(key, *found);
            continue;
        }
        // A folder being asked again shows its last answer meanwhile, so it does not fall back to
        // standing for itself.
        answers.insert(key, m_lastAnswer.value(key, placeholder(key, m_machine)));
        // A key in the script under way is not queued a second time; its answer comes with that
        // script.
        if (canBeAsked(key) && !m_asking.contains(key)) m_waiting.insert(key, key);
    }
    askWaiting();
    return answers;
}

QCoro::Task<void> RemoteProjectResolver::connected(std::shared_ptr<RemoteRunning> remote,
                                                   std::optional<QString> gitPath) {
    // Both maps hold what the former git said, final answers included. With another path, or none,
    // they no longer count, and each folder is asked anew at its next request.
    if (gitPath != m_gitPath) {
        m_resolved.clear();
        m_lastAnswer.clear();
    }
    m_remote = std::move(remote);
    m_gitPath = std::move(gitPath);
    // Lets finish() see that a connection came while its script was running.
    ++m_epoch;
    askWaiting();
    co_return;
}

// Answers and waiting folders stay, and askWaiting() does nothing until the next connected(). A
// script under way keeps its own share of the runner.
void RemoteProjectResolver::dropRunner() {
    m_remote.reset();
}

// Runs one script at a time. Folders requested meanwhile gather in the waiting list and go out
// together when finish() calls this again.
void RemoteProjectResolver::askWaiting() {
    if (m_isAsking || !m_remote || m_waiting.isEmpty()) return;
    QMap<QString, QString> batch = std::exchange(m_waiting, {});
    m_asking = QSet<QString>(batch.keyBegin(), batch.keyEnd());
    m_isAsking = true;
    // The runner, git path and epoch are noted as they are now, because connected() may change the
    // members before the script ends.
    startDetached(askAndFinish(m_lifetime.watch(), this, std::move(batch),
                               Noted{.remote = m_remote, .gitPath = m_gitPath, .epoch = m_epoch}));
}

QCoro::Task<void> RemoteProjectResolver::askAndFinish(LifetimeGuard::Watch alive, RemoteProjectResolver* self,
                                                      QMap<QString, QString> batch, Noted noted) {
    // The map's keys come sorted, which fixes each folder's index.
    auto asking = ask(batch.keys(), noted.remote, noted.gitPath);
    // The script's run works on copies alone; self is used only after this wait, which goes
    // through the lifetime watch.
    const std::optional<Answers> answers = co_await alive(std::move(asking));
    self->finish(batch, answers, noted);
}

QCoro::Task<std::optional<RemoteProjectResolver::Answers>>
RemoteProjectResolver::ask(QStringList sortedKeys, std::shared_ptr<RemoteRunning> remote,
                           std::optional<QString> gitPath) {
    const RemoteScript asked = script(sortedKeys, gitPath.value_or(QString()));
    // Grows with the batch: 200 folders get 30 s + 200 × 50 ms = 40 s.
    const auto timeout = std::chrono::milliseconds(baseTimeout) + timeoutPerFolder * sortedKeys.size();
    RemoteRunResult result;
    try {
        std::shared_ptr<RemoteRunning> runner = remote->leasing(RemoteChannelKind::script);
        auto running = runner->run(asked, timeout, outputLimit);
        result = co_await std::move(running);
    } catch (...) {
        co_return std::nullopt;
    }
    // The script ends with a printf, so a failing git call does not show here; its status is
    // inside the answer. A cut output is dropped whole.
    if (result.exitStatus != 0 || result.isTruncated) co_return std::nullopt;
    co_return answers(result.output, asked.startMark);
}

RemoteScript RemoteProjectResolver::script(const QStringList& sortedKeys, const QString& gitPath) {
    QStringList environment;
    const GitCommands::Environment& variables = GitCommands::callEnvironment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.append(it.key() + u'=' + singleQuoted(it.value()));
    QStringList arguments;
    for (const QString& argument : GitCommands::resolveArguments()) arguments.append(singleQuoted(argument));
    const RemoteScript::HereDocument folders = RemoteScript::hereDocument(sortedKeys.join(u'\n'), false);

    // git writes straight to the answer, ended by a line holding the start mark and its status: no subshell and
    // no encoding pipeline per folder, which cost three processes each. The mark is fresh and random, so neither
    // a folder's name nor what git prints can end an answer early.
    const QString mark = RemoteToken::make(QStringLiteral("CORVANE_"));
    // An empty path makes the loop below answer "no-git" for each folder that exists.
    QString body = QStringLiteral("VQ_GIT=") + singleQuoted(gitPath) + u'\n';
    // IFS= and -r keep blanks and backslashes in a name, and the -n test takes a last line without
    // a line feed. The -h test lets a dangling link count as present. For the rest, ls tells a
    // folder that is gone from one that cannot be looked at; LC_ALL=C keeps its message in the
    // wording matched here.
    body += QStringLiteral("vq_i=0\n"
                           "while IFS= read -r vq_d || [ -n \"$vq_d\" ]; do\n"
                           "  if [ ! -e \"$vq_d\" ] && [ ! -h \"$vq_d\" ]; then\n"
                           "    case $(LC_ALL=C ls -d -- \"$vq_d\" 2>&1 >/dev/null) in\n"
                           "      *'No such file or directory'*) printf '%s\\tmissing\\n' \"$vq_i\" ;;\n"
                           "      *) printf '%s\\tunknown\\n' \"$vq_i\" ;;\n"
                           "    esac\n"
                           "  elif [ -z \"$VQ_GIT\" ]; then\n"
                           "    printf '%s\\tno-git\\n' \"$vq_i\"\n"
                           "  else\n"
                           "    printf '%s\\tgit\\n' \"$vq_i\"\n");
    // Without /dev/null as input, git could read from the here-document and swallow the folders
    // still to come. Error output is merged in, as resolve() needs it to judge a failure.
    body += QStringLiteral("    ") + environment.join(u' ') + QStringLiteral(" \"$VQ_GIT\" -C \"$vq_d\" ")
          + arguments.join(u' ') + QStringLiteral(" 2>&1 </dev/null\n");
    // The leading line feed puts the mark on a line of its own even when git's output does not end
    // with one.
    body += QStringLiteral("    printf '\\n%s\\t%s\\n' ") + singleQuoted(mark) + QStringLiteral(" \"$?\"\n"
                           "  fi\n"
                           "  vq_i=$((vq_i + 1))\n");
    body += QStringLiteral("done ") + folders.redirection + u'\n' + folders.lines;
    // Shows the reader that the loop ran to its end.
    body += QStringLiteral("printf 'end\\n'\n");
    return RemoteScript{.startMark = mark, .body = body};
}

std::optional<RemoteProjectResolver::Answers> RemoteProjectResolver::answers(const QByteArray& output,
                                                                            const QString& mark) {
    if (!output.endsWith('\n')) return std::nullopt;
    const QByteArrayView whole(output);
    const qsizetype endAt = whole.size() - 4;
    // "end" must be a whole line: in "friend\n" endAt is 3 and the byte before it is "i", so it is
    // refused. A bare "end\n" has endAt 0 and gives an empty map.
    if (!whole.endsWith("end\n") || (endAt > 0 && whole[endAt - 1] != '\n')) return std::nullopt;
    // git's output ends at a line feed, the mark and a tab.
    const QByteArray closing = '\n' + mark.toUtf8() + '\t';

    Answers found;
    qsizetype at = 0;
    while (at < endAt) {
        const qsizetype lineEnd = whole.indexOf('\n', at);
        const QString line = QString::fromUtf8(whole.sliced(at, lineEnd - at));
        at = lineEnd + 1;
        const QStringList fields = line.split(u'\t');
        // Lines that are no record are passed over and do not spoil the output.
        if (fields.size() < 2 || !isDecimalField(fields[0])) continue;
        bool fits = false;
        const int index = fields[0].toInt(&fits);
        const QString& word = fields[1];
        if (word == QLatin1String("git") && fields.size() == 2) {
            // From the line feed ending this line: git may have printed nothing.
            const qsizetype closed = whole.indexOf(closing, lineEnd);
            // With no closing line it is unknown where the next record starts, so the whole output
            // is given up.
            if (closed < 0 || closed >= endAt) return std::nullopt;
            // For "0\tgit\na\n" and then the closing, lineEnd is 5 and closed is 8, which leaves
            // the two bytes "a\n", cut to "a" below.
            QByteArrayView printed = whole.sliced(lineEnd + 1, std::max<qsizetype>(0, closed - lineEnd - 1));
            // As a command substitution would give it: without its final line feeds.
            while (printed.endsWith('\n')) printed.chop(1);
            const qsizetype statusAt = closed + closing.size();
            const qsizetype statusEnd = whole.indexOf('\n', statusAt);
            at = statusEnd + 1;
            const QString statusText = QString::fromLatin1(whole.sliced(statusAt, statusEnd - statusAt));
            bool statusFits = false;
            const qint32 status = statusText.toInt(&statusFits);
            // Checked only now that the position is past the closing line; leaving earlier would
            // read git's own text as records.
            if (!fits || !isDecimalField(statusText) || !statusFits) continue;
            found.insert(index, Answer::git(status, printed.toByteArray()));
            continue;
        }
        if (!fits) continue;
        if (word == QLatin1String("missing")) {
            found.insert(index, Answer::missing());
        } else if (word == QLatin1String("unknown")) {
            found.insert(index, Answer::unknown());
        } else if (word == QLatin1String("no-git")) {
            found.insert(index, Answer::noGit());
        }
    }
    return found;
}

// The flag in the pair says whether the answer is final and the folder need not be asked again.
std::optional<std::pair<ProjectRef, bool>> RemoteProjectResolver::resolve(const QString& key, const Answer& answer,
                                                                          const MachineID& machine) {
    switch (answer.kind) {
    case Answer::Kind::missing: {
        ProjectRef gone = placeholder(key, machine);
        // Not final, since the folder may be created later.
        gone.isMissing = true;
        return std::pair{gone, false};
    }
    case Answer::Kind::unknown:
        // Whatever was known of the folder before stays in place.
        return std::nullopt;
    case Answer::Kind::noGit:
        return std::pair{placeholder(key, machine), true};
    case Answer::Kind::git:
        break;
    }
    if (answer.status == 0) {
        // The script's command substitution strips git's final line feed, which the reader wants back.
        QByteArray printed = answer.output;
        if (!printed.isEmpty() && !printed.endsWith('\n')) printed += '\n';
        const auto location = GitCommands::location(CommandResult{.exitCode = 0, .standardOutput = printed});
        // A success whose output gives no location is final too, with the folder standing for
        // itself.
        if (!location) return std::pair{placeholder(key, machine), true};
        return std::pair{ProjectRef{.path = key,
                                    .repositoryRoot = location->root,
                                    .gitDirectory = location->gitDirectory,
                                    .commonGitDirectory = location->commonGitDirectory,
                                    .machine = machine},
                         true};
    }
    const GitObservation failure =
        GitCommands::failure(CommandResult{.exitCode = answer.status, .standardError = answer.output});
    // Other failures may pass, so the folder is asked again at its next request.
    const bool final = failure.kind() == GitObservation::Kind::refused
                    || failure.kind() == GitObservation::Kind::notARepository;
    return std::pair{placeholder(key, machine), final};
}

void RemoteProjectResolver::finish(const QMap<QString, QString>& batch, const std::optional<Answers>& answers,
                                   const Noted& noted) {
    // Cleared before anything else, or the askWaiting() calls below would do nothing.
    m_isAsking = false;
    m_asking.clear();

    const auto waitAgain = [&] {
        for (auto it = batch.cbegin(); it != batch.cend(); ++it)
            if (!m_resolved.contains(it.key())) m_waiting.insert(it.key(), it.value());
    };
    // Answers of another git than the current one would be stored as final for the wrong program.
    if (noted.gitPath != m_gitPath) {
        waitAgain();
        askWaiting();
        return;
    }
    if (!answers) {
        qCInfo(Log::remote, "%s's folders could not be resolved now; they stand for themselves",
               qUtf8Printable(m_machine.description()));
        waitAgain();
        // Asks at once only if a connection came during the run. Otherwise the batch waits for the
        // next request or connection, so a machine that keeps failing is not asked in a loop.
        if (m_epoch != noted.epoch) askWaiting();
        return;
    }

    Projects changes;
    int index = 0;
    // The index follows the map's order, as in the script: with keys /a, /b and /c, answer 1
    // belongs to /b.
    for (auto it = batch.cbegin(); it != batch.cend(); ++it, ++index) {
        const auto answer = answers->constFind(index);
        // A folder without an answer is not queued here; its next request does that.
        if (answer == answers->cend()) continue;
        const QString& key = it.key();
        const auto resolved = resolve(key, *answer, m_machine);
        if (!resolved) continue;
        // Looked up in the same order as in projects(), so this is what a caller would have been
        // told until now.
        const ProjectRef previous =
            m_resolved.value(key, m_lastAnswer.value(key, placeholder(key, m_machine)));
        if (resolved->second) {
            m_resolved.insert(key, resolved->first);
            // A final answer leaves no provisional one behind.
            m_lastAnswer.remove(key);
        } else {
            m_lastAnswer.insert(key, resolved->first);
        }
        if (resolved->first != previous) changes.insert(key, resolved->first);
    }
    if (!changes.isEmpty() && m_answered) {
        const LifetimeGuard::Watch alive = m_lifetime.watch();
        // A copy: the callback may replace itself by asking again.
        const Answered answered = m_answered;
        answered(changes);
        // The callback may have destroyed this resolver, so no member may be touched after that.
        if (alive.isGone()) return;
    }
    askWaiting();
}

} // namespace corvane

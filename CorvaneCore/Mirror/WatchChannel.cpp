/*
 * Prepares what a watch channel needs: the loop script's parameters, a parser that is already
 * started, and a script that changes the pace of a running loop. `parameters` reads the connect
 * report and throws a `Refusal` when the system or its awk cannot serve. `Pace` remembers across
 * ticks whether agents are at work, a question `agentsAreLive` answers from the tables and the
 * folders `codexLockFolders` gives.
 */
#include "CorvaneCore/Mirror/WatchChannel.h"

#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Processes/CodexService.h"

#include <QHashFunctions>

#include <cmath>
#include <limits>

namespace corvane::WatchChannel {

namespace {

// The roots handed to the loop and the lock folders matched against open files both pass through
// here, so their prefixes agree.
QString channelRootPath(const QString& path) {
    return MirrorPath::isNormalized(path) ? path : QStringLiteral("/") + MirrorPath::components(path).join(u'/');
}

QString channelQuoted(const QString& text) { return RemoteQuoting::singleQuoted(text); }

} // namespace

// A tick whose process sections failed neither counts as quiet nor ends a quiet run. With
// `calmTicks` at 3, three quiet ticks clear `agentsLive`, and a live one among them restarts the
// count.
void Pace::noteTick(bool processSectionsAnswered, bool agentsAreLive) {
    if (!processSectionsAnswered) return;
    if (agentsAreLive) {
        agentsLive = true;
        quietTicks = 0;
    } else if (agentsLive && ++quietTicks >= calmTicks) {
        agentsLive = false;
        quietTicks = 0;
    }
}

size_t qHash(const Pace& pace, size_t seed) noexcept {
    return qHashMulti(seed, qint64(pace.fast.count()), qint64(pace.slow.count()), pace.calmTicks, pace.hostsSessions,
                      pace.agentsLive, pace.watchesFiles, pace.quietTicks);
}

// `description` reads `m_reason`, so that member must be declared ahead of `m_what`: members are
// initialised in declared order, not in the order written here.
Refusal::Refusal(Reason reason) : m_reason(std::move(reason)), m_what(description().toUtf8()) {}

QString Refusal::description() const {
    if (const auto* unsupported = std::get_if<UnsupportedSystem>(&m_reason))
        return unsupported->name + QStringLiteral(" is not a system the watch channel reads");
    if (const auto* awk = std::get_if<UnusableAwk>(&m_reason))
        return awk->reason + QStringLiteral(". Put mawk or gawk first on the login shell's PATH there.");
    return std::get<WatchChannelScript::Refusal>(m_reason).description();
}

int fullListingEvery(Seconds interval) {
    const double seconds = interval.count();
    // Written so that a tick that is not a number also gives the shortest cadence.
    if (!(seconds >= 1)) return 5;
    // Aims at about 30 s between full listings, within 5 to 15 ticks: 2 s gives 15, 4 s gives
    // ceil(7.5) = 8, and 10 s gives 3, raised to 5.
    const double every = std::ceil(30 / seconds);
    return every < 5 ? 5 : every > 15 ? 15 : int(every);
}

std::chrono::milliseconds interval(const RemoteWatchPace& pace) {
    const double milliseconds = std::round(pace.seconds * 1000);
    // The parser bounds the seconds; this keeps the conversion defined whatever it is given.
    if (!(milliseconds >= 0)) return std::chrono::milliseconds(0);
    // The limit lies just under the largest qint64, so a smaller value can be cast.
    if (milliseconds >= 9.2e18) return std::chrono::milliseconds(std::numeric_limits<qint64>::max());
    return std::chrono::milliseconds(qint64(milliseconds));
}

WatchChannelScript::Parameters parameters(const MirrorSession& session, Seconds interval, quint64 listsSince,
                                          quint64 paceSince) {
    const RemoteConnectReport& report = session.report;
    WatchChannelScript::Parameters result;
    if (report.isLinux())
        result.processes = WatchChannelScript::ProcessDialect::linux;
    else if (report.isDarwin())
        result.processes = WatchChannelScript::ProcessDialect::darwin;
    else
        throw Refusal(Refusal::UnsupportedSystem{std::get<RemoteConnectReport::Unsupported>(report.system).name});

    result.findIsGNU = report.userland == RemoteConnectReport::Userland::gnu;
    result.stat = report.stat;
    // The connect asked which awk answers; a report that did not ask leaves the choice to the loop.
    const std::optional<QString> awk = report.workingAwk();
    if (!awk) {
        const auto support = MachineConnectReading::awkSupport(report);
        throw Refusal(Refusal::UnusableAwk{std::get<RemoteAwkSupport::Unusable>(support.value).reason});
    }
    result.awk = *awk;
    result.prefersMawk = !report.awkAnswer;
    if (const auto tmux = report.toolPaths.constFind(QStringLiteral("tmux")); tmux != report.toolPaths.cend())
        result.tmux = *tmux;
    result.runtimeFolder = report.runtimeFolder.value_or(QString());

    // Patterns gather from all the roots, while the session, lock and transcript fields hold one
    // path each. A root of any provider but codex sets the transcripts.
    for (const MirroredRoot& root : session.roots) {
        const QString path = channelRootPath(root.path);
        for (const StoragePattern& pattern : root.patterns)
            result.patterns.append({path, pattern.folder(), pattern.depth(), pattern.name(), pattern.kind()});
        if (root.provider == ProviderID::codex) {
            result.codexSessions = path + QStringLiteral("/sessions");
            result.codexLocks = path + QStringLiteral("/thread-writer-locks");
        } else {
            result.transcripts = path + QStringLiteral("/projects");
        }
    }
    result.transcriptDepth = 2;
    // A NaN stays NaN here and is refused by the script builder.
    result.interval = interval.count() < 0.05 ? 0.05 : interval.count();
    result.fullListingEvery = fullListingEvery(interval);
    result.procRoot = QStringLiteral("/proc");
    result.listsSince = listsSince;
    result.paceSince = paceSince;
    return result;
}

RemoteWatchRecordParser parser(const WatchChannelScript& script) {
    RemoteWatchRecordParser result(script.script.startMark);
    // Feeding the mark starts the parser at once, so the next chunk is read as records. The mark
    // completes no tick, so the result is dropped.
    result.feed((script.script.startMark + u'\n').toUtf8());
    return result;
}

RemoteScript paceScript(const QString& runtime, quint64 generation, Seconds interval, const RemoteWatchLoop& loop) {
    const QString path = runtime + QStringLiteral("/pace");
    // Written beside the target and then renamed over it, so a reader of `pace` finds the old line
    // or the new one, not half of one. The generation in the name keeps the writes of different
    // paces apart.
    const QString part = path + u'.' + QString::number(generation) + QStringLiteral(".part");
    // Generation 7 at 2 s gives "7 2 15".
    const QString line = QString::number(generation) + u' ' + QString::asprintf("%g", interval.count()) + u' ' +
                         QString::number(fullListingEvery(interval));
    // The pid may have passed to another process, so the signal goes out only when the start
    // matches `loop.start`. In /proc the command name may hold spaces and brackets, so the text is
    // cut after the last ") "; field 3 then comes first, and the start, field 22, is word 20.
    // Elsewhere the five words of `ps` are joined by underscores, with zone and locale fixed so
    // that the text compares.
    const QString pid = QString::number(loop.pid);
    // A failed write exits 1 before the signal. "written" speaks for the file alone, as it is
    // printed whether or not the signal was sent. `.arg` binds to the one literal before it, so a
    // percent sign in a quoted path stays as it is.
    const QString body =
        QStringLiteral("printf '%s\\n' ") + channelQuoted(line) + QStringLiteral(" > ") + channelQuoted(part) +
        QStringLiteral(" && mv -f -- ") + channelQuoted(part) + u' ' + channelQuoted(path) +
        QStringLiteral(" || { rm -f -- ") + channelQuoted(part) + QStringLiteral("; exit 1; }\n") +
        QStringLiteral("vq_s=''\n"
                       "if [ -r /proc/%1/stat ]; then\n"
                       "  { IFS= read -r vq_ss < /proc/%1/stat; } 2>/dev/null\n"
                       "  set -- ${vq_ss##*\") \"}\n"
                       "  vq_s=${20-}\n"
                       "else\n"
                       "  vq_ss=$(TZ=UTC LC_ALL=C ps -o lstart= -p %1 2>/dev/null)\n"
                       "  set -- $vq_ss\n"
                       "  [ $# -ge 5 ] && vq_s=$1_$2_$3_$4_$5\n"
                       "fi\n")
            .arg(pid) +
        QStringLiteral("[ -n \"$vq_s\" ] && [ \"$vq_s\" = ") + channelQuoted(loop.start) +
        QStringLiteral(" ] && kill -s WINCH ") + pid + QStringLiteral(" 2>/dev/null\n") +
        QStringLiteral("printf 'written\\n'");
    return RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), body};
}

// Without a session the set is empty, and `agentsAreLive` then counts no service as busy.
QSet<QString> codexLockFolders(const MirrorSession* session) {
    QSet<QString> folders;
    if (!session) return folders;
    for (const MirroredRoot& root : session->roots)
        if (root.provider == ProviderID::codex)
            folders.insert(channelRootPath(root.path) + QStringLiteral("/thread-writer-locks"));
    return folders;
}

bool agentsAreLive(const RemoteWatchTables& tables, const QSet<QString>& codexLocks) {
    for (auto agent = tables.agents.cbegin(); agent != tables.agents.cend(); ++agent) {
        // Arguments that cannot be read count as live, so doubt keeps the answer at true.
        const std::optional<QStringList> words = agent->argumentWords();
        if (!words || !CodexService::isService(*words)) return true;
        // The service runs whether or not anything is being done: it is busy only while it holds a thread lock.
        for (const QString& open : tables.openFiles.value(agent.key())) {
            if (!open.endsWith(QStringLiteral(".lock"))) continue;
            // The added slash keeps the match inside the folder: "/r/thread-writer-locks/a.lock"
            // matches, "/r/thread-writer-locks-x/a.lock" does not.
            for (const QString& folder : codexLocks)
                if (open.startsWith(folder + u'/')) return true;
        }
    }
    return false;
}

} // namespace corvane::WatchChannel

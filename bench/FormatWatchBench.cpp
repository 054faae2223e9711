// The format watch's unchanged surveys and the launcher badge's road to the bus.
//
// 300 executions of two agents and 1,000 unchanged register surveys through `observe`, alternating survey by
// survey with `registerProblem` of the same readings in a plain loop (goal: ratio at most 1.5), with the
// `notices` notifications and defaults writes those surveys caused (goal: 0 each). Then 1,000 changes of one
// held entry's blocked state, each from the runner's change to the launcher Update signal received on a
// private session bus, alternating with the same signal sent by `QDBusConnection::send` and received (goal:
// median ratio at most 2). The load is printed as it starts and ends.
//
//   FormatWatchBench [surveys] [changes]

#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/DockBadge.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/AppStatus/UnityLauncherTile.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <QApplication>
#include <QDBusMessage>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

// Takes the outcome of the plain loop's calls. Because writes to a volatile must really happen,
// the compiler cannot drop the timed loop as work whose result nobody reads.
volatile size_t sink = 0;

// Counts the Update signals that reach its connection.
class Receiver final : public QObject {
    Q_OBJECT

public:
    int received = 0;

public Q_SLOTS:
    // Only the number of signals matters, so the arguments are ignored. The count is never reset,
    // and waits are therefore expressed as a total to reach.
    void update(const QString&, const QVariantMap&) { ++received; }
};

// A session bus of the bench's own.
struct Bus {
    QProcess daemon;
    QString address;
    // Leaves `address` empty when the daemon does not start or exits without printing a line; main
    // tests for that before using the bus.
    Bus() {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!daemon.waitForStarted(10000)) return;
        // The daemon prints its address as one line on standard output. A single read may bring
        // only part of it, so the wait repeats until a whole line is there or the process has
        // ended.
        while (!daemon.canReadLine() && daemon.state() == QProcess::Running)
            daemon.waitForReadyRead(10000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~Bus() {
        daemon.terminate();
        daemon.waitForFinished(10000);
    }
    // QtDBus keeps a process's connections by name. The UUID suffix makes every name new, so each
    // call opens a connection of its own instead of finding an earlier one.
    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(address, name + u'-' +
                                                          QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
};

// Turns the event loop until `receiver` has `count` signals; false after ten seconds.
bool waitFor(const Receiver& receiver, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver.received < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication is constructed, since that is when Qt picks its platform
    // plugin. With offscreen, no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int surveys = argc > 1 ? std::atoi(argv[1]) : 1'000;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 1'000;
    constexpr int executions = 300;
    std::fflush(stdout);
    std::system("uptime");

    // -- unchanged surveys --
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    auto clock = std::make_shared<VirtualClock>(Date(1000));
    FormatWatch watch(defaults, Date(1000), QStringLiteral("bench"), clock);
    LiveSurvey survey;
    QList<FormatWatch::Execution> running;
    for (int i = 0; i < executions; ++i) {
        // Even indexes are Claude Code and odd ones Codex, so the 300 executions split into 150
        // each. Each has its own version: execution 0 gets 2.0, execution 299 gets 2.299.
        const ProviderInstance instance =
            ProviderInstance::local(i % 2 ? ProviderID::codex : ProviderID::claudeCode);
        const FormatWatch::Execution execution{
            .id = ExecutionID(), .instance = instance, .isPastStartup = true};
        running.append(execution);
        survey.own.insert(execution.id, {LiveConversation{.instance = instance}});
        survey.registers[instance].versions.insert(execution.id, QStringLiteral("2.%1").arg(i));
    }
    // Grouped once, outside the timing: `registerProblem` takes the executions of one instance,
    // while `observe` is handed the flat list.
    QHash<ProviderInstance, QList<FormatWatch::Execution>> used;
    for (const FormatWatch::Execution& execution : running)
        used[execution.instance].append(execution);
    int notified = 0;
    int written = 0;
    // Both counters are connected before the first survey, so anything that survey causes is
    // counted as well.
    QObject::connect(&watch, &FormatWatch::noticesChanged, [&notified] { ++notified; });
    QObject::connect(&defaults, &UserDefaults::changed, [&written](const QString&) { ++written; });

    std::vector<double> observed;
    std::vector<double> plain;
    int surveysDone = 0;
    for (int i = 0; i < surveys; ++i) {
        observed.push_back(bench::seconds([&] {
            // Only the date moves on, from 2000 upwards by one a survey; the survey and the
            // executions stay the same objects throughout.
            watch.observe(survey, running, Date(2000 + i));
            ++surveysDone;
        }));
        plain.push_back(bench::seconds([&] {
            for (auto it = survey.registers.cbegin(); it != survey.registers.cend(); ++it) {
                const auto problem =
                    FormatWatch::registerProblem(it.key().provider, *it, used.value(it.key()), survey.own);
                sink = sink + (problem ? 1 : 0);
            }
        }));
    }
    bench::expectWork("surveys", surveysDone, surveys, "surveys");
    const double observeSeconds = bench::median(observed);
    const double plainSeconds = bench::median(plain);
    std::printf("observe: %.1f µs a survey; registerProblem in a loop: %.1f µs\n", observeSeconds * 1e6,
                plainSeconds * 1e6);
    bench::figure("observe / registerProblem", observeSeconds / plainSeconds, "ratio", bench::atMost(1.5));
    bench::figure("notices notifications", notified, "notifications", bench::exactly(0));
    bench::figure("defaults writes", written, "writes", bench::exactly(0));

    // -- the badge's road --
    Bus bus;
    if (bus.address.isEmpty()) {
        std::printf("no dbus-daemon: the badge's road is not timed\n");
        bench::expectWork("badge changes", 0, changes, "changes");
        return bench::workStatus();
    }
    Receiver receiver;
    QDBusConnection listening = bus.connect(QStringLiteral("listener"));
    // The empty service and path match any sender and any object, leaving interface and signal
    // name as the filter. Listening on a different connection from the sending one makes each
    // signal travel through the daemon.
    listening.connect(QString(), QString(), UnityLauncherTile::interface, QStringLiteral("Update"), &receiver,
                      SLOT(update(QString, QVariantMap)));
    // The tile and the direct sends share this connection, so the two timings differ by the work
    // done before the message is sent, not by the route.
    QDBusConnection sending = bus.connect(QStringLiteral("program"));
    UnityLauncherTile tile(sending);
    bench::SilentRunner silent;
    SessionRunner::Running entry = bench::heldEntry(0, false);
    // Recorded before the badge exists, so the entry is already held when the timed changes begin.
    silent.runner.record(entry, entry.session);
    DockBadge badge(silent.runner, tile);

    std::vector<double> road;
    std::vector<double> direct;
    int changed = 0;
    for (int i = 0; i < changes; ++i) {
        // Alternating makes every round a real change of the blocked state: round 0 waits for
        // permission, round 1 for input, and so on. Each round waits for a signal, so a repeated
        // state could leave it waiting until the deadline.
        const bool blocked = i % 2 == 0;
        entry.activity = blocked ? ReportedActivity{SessionState::waitingForPermission(),
                                                    AttentionReason::permissionRequested()}
                                 : ReportedActivity{SessionState::waitingForInput(), std::nullopt};
        // Read afresh before each send. With one signal for each change, round 0 waits for totals
        // 1 and 2, round 1 for 3 and 4. A surplus signal would end the next wait too early.
        int expected = receiver.received + 1;
        const auto start = std::chrono::steady_clock::now();
        silent.runner.record(entry, entry.session);
        // A timeout ends the whole loop, and `changed` then falls short of `changes` in the work
        // check below.
        if (!waitFor(receiver, expected)) break;
        road.push_back(bench::since(start));
        ++changed;

        QDBusMessage update = QDBusMessage::createSignal(
            UnityLauncherTile::path, UnityLauncherTile::interface, QStringLiteral("Update"));
        // Carries the same kind of state as the round's change: count 1 and visible when blocked,
        // otherwise 0 and hidden. The explicit qint64 fixes the D-Bus type as a 64-bit integer; a
        // plain int would be sent as 32-bit.
        update << UnityLauncherTile::application
               << QVariantMap{{QStringLiteral("count"), QVariant::fromValue<qint64>(blocked ? 1 : 0)},
                              {QStringLiteral("count-visible"), blocked}};
        expected = receiver.received + 1;
        const auto sent = std::chrono::steady_clock::now();
        sending.send(update);
        if (!waitFor(receiver, expected)) break;
        direct.push_back(bench::since(sent));
    }
    bench::expectWork("badge changes", changed, changes, "changes");
    // Either list is empty if the first round timed out, and then there is no median to take. A
    // later timeout in the direct half merely leaves `road` one sample longer.
    if (!road.empty() && !direct.empty()) {
        const double roadMedian = bench::median(road);
        const double directMedian = bench::median(direct);
        std::printf("runner change to signal received: %.1f µs; send to received: %.1f µs\n",
                    roadMedian * 1e6, directMedian * 1e6);
        bench::figure("badge road / send", roadMedian / directMedian, "ratio", bench::atMost(2));
    }
    // `uptime` writes to the same output from another process, so the buffered figures must go out
    // first to appear above its line.
    std::fflush(stdout);
    std::system("uptime");
    return bench::workStatus();
}

#include "FormatWatchBench.moc"

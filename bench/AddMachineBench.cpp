// What adding a computer costs on top of the machine service, each figure a ratio, the two sides timed
// alternately against a private sshd, median of 10:
// - from Test pressed in a shown add sheet to the first paint of its checklist after the check finished,
//   against reading `check(destination:)` of the same destination to its finish with no model or view (goal:
//   at most 1.1); each side ends the master its check started;
// - from a master coming up to the sign-in model's `signedIn`, against a plain loop running `ssh -O check`
//   over the same control path at the same half-second pace (goal: at most 1.2), the medians of the two
//   sides. Each side's master is started beforehand with the sign-in's own ssh options on a side path and
//   moved onto the control path the same while after the side began asking, so that both sides of a round
//   meet it at the same phase; the while grows a little each round, so that the rounds meet the pace at
//   every phase.
// A round counts as work done only when the check finished addable (and the sheet painted after it), and
// when each side saw the master answer.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ControlMaster.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/MachineChecklist.h"
#include "CorvaneUI/Machines/SignInModel.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchDisplay.h"
#include "bench/BenchMachineParts.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 10;
// How long after the asking began each side's master starts: a while, plus a step per round, so that the
// rounds meet the half-second pace at every phase of it.
constexpr auto masterDelay = 1200ms;
constexpr auto masterStep = 53ms;

// The time of every paint of the checklist or a widget inside it.
class ChecklistPaints : public QObject {
public:
    explicit ChecklistPaints(QWidget* checklist)
        : m_checklist(checklist) {
        qApp->installEventFilter(this);
    }
    ~ChecklistPaints() override { qApp->removeEventFilter(this); }
    // The first paint at or after `since`, once there was one.
    std::optional<Clock::time_point> firstAfter(Clock::time_point since) const {
        for (const auto& when : m_paints)
            if (when >= since) return when;
        return std::nullopt;
    }
    void clear() { m_paints.clear(); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(object);
                widget && (widget == m_checklist || m_checklist->isAncestorOf(widget)))
                m_paints.push_back(Clock::now());
        return false;
    }

private:
    QWidget* m_checklist;
    std::vector<Clock::time_point> m_paints;
};

// A plain `ssh -O check` of the control path; whether the master answered.
bool plainCheck(const QString& ssh, const QStringList& checkArguments) {
    QProcess process;
    process.start(ssh, checkArguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The control path option of the sign-in's arguments.
QStringList controlCheck(const SignInCommand& command, const QString& destination) {
    QStringList check;
    for (qsizetype at = 0; at + 1 < command.arguments.size(); ++at)
        if (command.arguments.at(at) == u"-o" && command.arguments.at(at + 1).startsWith(u"ControlPath="))
            check << QStringLiteral("-o") << command.arguments.at(at + 1);
    return check << QStringLiteral("-O") << QStringLiteral("check") << QStringLiteral("--") << destination;
}

using Wall = std::chrono::system_clock;

bool isSocket(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The path the control path's tokens give for this destination: a master is started there once and looked for.
QString socketOfMaster(const SignInCommand& real, const SSHTransport& transport) {
    QDir folder(transport.controlDirectory);
    const QStringList before = folder.entryList(QDir::System | QDir::NoDotAndDotDot);
    QProcess master;
    master.start(real.executable, QStringList{QStringLiteral("-o"), QStringLiteral("BatchMode=yes")} + real.arguments);
    master.waitForFinished(30000);
    for (const QString& name : folder.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (!before.contains(name) && isSocket(folder.filePath(name))) return folder.filePath(name);
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    QApplication app(argc, argv);
    bench::BenchSshd sshd(bench::BenchSshd::Options{.startsMaster = false});
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    bench::agentsOnLoginPath(sshd.home());

    const SSHTransport transport = sshd.transport();
    bench::QuietMachineService parts(transport);
    const auto& clock = parts.clock;
    RemoteMachines::Setup setup = parts.setup(QStringLiteral("0123456789ab"));
    setup.thisMac = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("linux:bench"); };
    RemoteMachines service(std::move(setup), sshd.server().folder() + QStringLiteral("/sshd_config"));

    // Test pressed in a shown sheet, to the checklist painted after the finish.
    AddMachineModel model(service, {}, [](const MachineID&) {}, [](const MachineID&) { return std::optional<QString>(); });
    model.setDestination(transport.destination);
    AddMachineSheet sheet(model, {}, [] {});
    sheet.show();
    bench::runEvents(300);
    ChecklistPaints paints(sheet.checklist());
    std::optional<Clock::time_point> finishedAt;
    QObject::connect(&model, &AddMachineModel::phaseChanged, &model, [&] {
        if (model.phase().kind == AddMachineModel::Phase::Kind::finished) finishedAt = Clock::now();
    });
    std::vector<double> sheetRatios;
    int sheetsDone = 0, checksDone = 0;
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        const auto timeOurs = [&] {
            finishedAt.reset();
            paints.clear();
            const auto began = Clock::now();
            sheet.defaultButton()->click();
            std::optional<Clock::time_point> painted;
            while (!painted && Clock::now() - began < 120s) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (finishedAt) painted = paints.firstAfter(*finishedAt);
            }
            if (painted && model.phase() == AddMachineModel::Phase::finished(true)) {
                ++sheetsDone;
                ours = std::chrono::duration<double>(*painted - began).count();
            }
            bench::endMaster(parts);
            // The sheet goes back to editing, so that the next press tests again.
            model.setDestination(transport.destination + u' ');
            model.setDestination(transport.destination);
        };
        const auto timePlain = [&] {
            bool added = false;
            plain = bench::seconds([&] {
                const auto finished = bench::checkToTheEnd(service, transport.destination);
                added = finished && finished->canAdd;
            });
            checksDone += added ? 1 : 0;
            bench::endMaster(parts);
        };
        bench::alternately(i, timeOurs, timePlain);
        std::fprintf(stderr, "check round %d: %.3f s against %.3f s\n", i + 1, ours, plain);
        if (ours > 0 && plain > 0) sheetRatios.push_back(ours / plain);
    }
    sheet.dismiss();

    // From the master up to signed in. Each side's master is started first on a side path, then moved onto
    // the control path at a fixed while after the side began asking: the master comes up at one instant, and
    // both sides of a round meet it at the same phase of their pace.
    const SignInCommand real = service.signIn(transport.destination);
    const QString controlSocket = socketOfMaster(real, transport);
    bench::endMaster(parts);
    if (controlSocket.isEmpty()) {
        std::fprintf(stderr, "the master's control socket was not found in %s\n", qPrintable(transport.controlDirectory));
        return 2;
    }
    const QString sideSocket = transport.controlDirectory + QStringLiteral("/side");
    const QStringList checkArguments = controlCheck(real, transport.destination);
    const auto startOnTheSide = [&] {
        QFile::remove(sideSocket);
        QProcess master;
        master.start(real.executable, QStringList{QStringLiteral("-o"), QStringLiteral("ControlPath=") + sideSocket,
                                                  QStringLiteral("-o"), QStringLiteral("BatchMode=yes")} +
                                          real.arguments);
        master.waitForFinished(30000);
        return isSocket(sideSocket);
    };
    // Moves the side master onto the control path at `when`; answers the instant it was there.
    const auto moveAt = [&](Clock::time_point when, std::optional<Wall::time_point>& up) {
        return std::thread([&up, when, side = sideSocket.toLocal8Bit(), control = controlSocket.toLocal8Bit()] {
            std::this_thread::sleep_until(when);
            if (::rename(side.constData(), control.constData()) == 0) up = Wall::now();
        });
    };
    TerminalViewRegistry views(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *clock);
    std::vector<double> signInTimes, plainLoopTimes;
    int signInsDone = 0, plainLoopsDone = 0;
    for (int i = 0; i < rounds; ++i) {
        double ours = 0, plain = 0;
        const auto delay = masterDelay + i * masterStep;
        const auto timeOurs = [&] {
            if (!startOnTheSide()) return;
            // The sign-in's own ssh is already up on the side path: its terminal runs a stand-in.
            SignInCommand command{.executable = QStringLiteral("/bin/sh"),
                                  .arguments = {QStringLiteral("-c"), QStringLiteral("exec sleep 60")},
                                  .environment = real.environment,
                                  .masterIsUp = real.masterIsUp};
            SignInModel signIn(command, views, *clock);
            std::optional<Wall::time_point> signedAt, up;
            QObject::connect(&signIn, &SignInModel::stateChanged, &signIn, [&] {
                if (signIn.state().kind == SignInModel::State::Kind::signedIn) signedAt = Wall::now();
            });
            signIn.start();
            const auto began = Clock::now();
            std::thread mover = moveAt(began + delay, up);
            while (!signedAt && signIn.state().kind == SignInModel::State::Kind::running && Clock::now() - began < 60s)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            mover.join();
            if (signedAt && up) {
                ++signInsDone;
                ours = std::chrono::duration<double>(*signedAt - *up).count();
            }
            bench::await(signIn.stop());
            bench::endMaster(parts);
        };
        const auto timePlain = [&] {
            if (!startOnTheSide()) return;
            const auto began = Clock::now();
            std::optional<Wall::time_point> answered, up;
            std::thread mover = moveAt(began + delay, up);
            while (!answered && Clock::now() - began < 60s) {
                if (plainCheck(real.executable, checkArguments)) {
                    answered = Wall::now();
                    break;
                }
                const auto pause = Clock::now() + SignInModel::pauseAfterNo;
                while (Clock::now() < pause) QThread::msleep(50);
            }
            mover.join();
            if (answered && up) {
                ++plainLoopsDone;
                plain = std::chrono::duration<double>(*answered - *up).count();
            }
            bench::endMaster(parts);
        };
        bench::alternately(i, timeOurs, timePlain);
        std::fprintf(stderr, "sign-in round %d: %.3f s against %.3f s\n", i + 1, ours, plain);
        if (ours > 0 && plain > 0) {
            signInTimes.push_back(ours);
            plainLoopTimes.push_back(plain);
        }
    }

    bench::expectWork("add sheet check", sheetsDone, rounds, "checks painted");
    bench::expectWork("plain check", checksDone, rounds, "checks");
    bench::expectWork("sign-in", signInsDone, rounds, "sign-ins");
    bench::expectWork("plain master loop", plainLoopsDone, rounds, "answers");
    if (!sheetRatios.empty())
        bench::figure("add sheet Test to last row painted / check read to its finish", bench::median(sheetRatios), "",
                      bench::atMost(1.1));
    // Each round meets the pace at its own phase: the medians of the two sides are compared, not the rounds.
    if (!signInTimes.empty())
        bench::figure("master up to signedIn / plain ssh -O check loop",
                      bench::median(signInTimes) / bench::median(plainLoopTimes), "", bench::atMost(1.2));
    sshd.stop();
    return bench::workStatus();
}

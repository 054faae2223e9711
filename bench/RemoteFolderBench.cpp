// The folder chooser of another computer against plain ssh over the same master, median of 10 alternating
// runs against the bench's private sshd:
// - from Return in a shown chooser to its found mark painted, against `ssh <host> "cd -- '<folder>' && pwd"`
//   (goal: at most 1.4 times);
// - Make Folder of a path five folders deep to the found mark painted, against `mkdir -p -- '<path>'` then
//   that same `cd` (goal: at most 1.5 times).
// The chooser goes through the real machine service and the other computer's project files, as the program
// wires them.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Machines/RemoteFolderModel.h"
#include "CorvaneUI/Machines/RemoteFolderSheet.h"
#include "bench/BenchAwait.h"
#include "bench/BenchCheck.h"
#include "bench/BenchDisplay.h"
#include "bench/BenchMachineParts.h"
#include "bench/BenchPaint.h"
#include "bench/BenchSshd.h"
#include "bench/BenchTiming.h"
#include "tests/support/MinimalProvider.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QPushButton>

#include <cstdio>
#include <memory>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 10;

// One command over the master as plain ssh sends it; true when it ended well.
bool plainSsh(bench::BenchSshd& sshd, const QString& command) {
    const auto ran = sshd.server().runSsh({QStringLiteral("-o"), QStringLiteral("ControlPath=") + sshd.server().controlPath(),
                                           QStringLiteral("--"), test::LocalSshd::host(), command});
    return ran && ran->exitCode == 0;
}

void pressReturn(QWidget* field) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &release);
}

int runBench() {
    bench::BenchSshd sshd;
    if (!sshd.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(sshd.failure()));
        return 2;
    }
    const SSHTransport transport = sshd.transport();
    bench::QuietMachineService parts(transport);
    const auto& local = parts.local;
    const auto& clock = parts.clock;
    const QString installID = QStringLiteral("0123456789ab");
    const QString sshdConfig = sshd.server().folder() + QStringLiteral("/sshd_config");
    RemoteMachines::Setup setup = parts.setup(installID);
    setup.configuration.sshConfig = sshd.server().clientConfig();
    setup.providers = [](ProviderID id, const ProviderContext&) {
        return std::make_shared<const test::MinimalProvider>(id);
    };
    setup.projectFiles = [clock](const MachineID& machine, std::shared_ptr<MachineMirroring> mirror,
                                 std::shared_ptr<const MachineFiles> staging, MachineProjectFiles::Admission admission) {
        return std::shared_ptr<MachineProjectFiles>(std::make_shared<RemoteProjectFileSystem>(
            machine, std::move(mirror), std::move(staging), std::move(admission),
            RemoteProjectFileSystem::Tuning::standard, clock));
    };
    RemoteMachines service(std::move(setup), sshdConfig);

    // What the computer says it is, then the computer added and connected.
    auto runner = std::make_shared<SSHCommandRunner>(transport, local);
    const auto entered =
        bench::enterLookedAt(service, *runner, transport, installID, ConnectScript::LookOnly{}, sshdConfig);
    if (!entered) return 2;
    const Machine& machine = entered->machine;
    service.entry(machine.id())->connection->connect();
    if (!bench::idleUntil([&] { return service.entry(machine.id())->state.kind == MachineState::Kind::connected; },
                          std::chrono::seconds(60))) {
        std::fprintf(stderr, "the computer did not connect: %s\n",
                     qPrintable(service.entry(machine.id())->state.reason));
        return 2;
    }
    const QString home = QDir(sshd.home()).canonicalPath();
    QDir().mkpath(home + QStringLiteral("/bench/found"));

    std::unique_ptr<RemoteFolderModel> model =
        RemoteFolderModel::withService(machine.id(), QStringLiteral("bench"), QString(), service, true, home);
    RemoteFolderSheet sheet(*model, QStringLiteral("Choose"), std::nullopt, [](const QString&) {}, [] {});
    sheet.show();
    auto* field = sheet.findChild<QLineEdit*>(QStringLiteral("remoteFolderPath"));
    auto* mark = sheet.findChild<QLabel*>(QStringLiteral("remoteFolderMark"));
    auto* makeButton = sheet.findChild<QPushButton*>(QStringLiteral("remoteFolderMake"));
    if (!field || !mark || !makeButton) {
        std::fprintf(stderr, "the chooser has no field or mark\n");
        return 2;
    }
    bench::FirstPaint painted(mark);
    const auto found = [&] { return RemoteFolderSheet::mark(*model).kind == RemoteFolderSheet::Mark::Kind::found; };
    const auto answered = [&] { return model->answer().kind == RemoteFolderModel::Answer::Kind::answered; };

    std::vector<double> checkRatios;
    std::vector<double> makeRatios;
    std::vector<double> makeOurs, makePlain;
    int checksFound = 0, plainChecks = 0, made = 0, plainMade = 0;
    for (int i = 0; i < rounds; ++i) {
        // A fresh text each round, so that Return asks the computer again.
        const QString typed = QStringLiteral("~/bench/found") + QString(i % 2 == 0 ? "" : "/");
        double ours = 0, plain = 0;
        const auto timeOurs = [&] {
            model->setPath(QStringLiteral("~"));
            bench::idleUntil(answered, std::chrono::seconds(30));
            field->setText(typed);
            Q_EMIT field->textEdited(typed);
            const auto start = std::chrono::steady_clock::now();
            painted.arm();
            pressReturn(field);
            const bool ended = bench::idleUntil([&] { return found() && painted.painted(); }, std::chrono::seconds(30));
            if (ended && model->chosen() == home + QStringLiteral("/bench/found")) {
                ++checksFound;
                ours = std::chrono::duration<double>(painted.when() - start).count();
            }
        };
        const auto timePlain = [&] {
            const QString command = QStringLiteral("cd -- ") + RemoteQuoting::singleQuoted(home + "/bench/found") +
                                    QStringLiteral(" && pwd");
            const auto start = std::chrono::steady_clock::now();
            if (plainSsh(sshd, command)) {
                ++plainChecks;
                plain = bench::since(start);
            }
        };
        bench::alternately(i, timeOurs, timePlain);
        if (ours > 0 && plain > 0) checkRatios.push_back(ours / plain);
    }

    for (int i = 0; i < rounds; ++i) {
        const QString ourPath = QStringLiteral("/bench/ours%1/a/b/c/d").arg(i);
        const QString plainPath = home + QStringLiteral("/bench/plain%1/a/b/c/d").arg(i);
        double ours = 0, plain = 0;
        const auto timeOurs = [&] {
            field->setText(u'~' + ourPath);
            Q_EMIT field->textEdited(field->text());
            pressReturn(field);
            bench::idleUntil(answered, std::chrono::seconds(30));
            if (model->folderToMake() != home + ourPath) return;
            const auto start = std::chrono::steady_clock::now();
            painted.arm();
            makeButton->click();
            const bool ended = bench::idleUntil([&] { return found() && painted.painted(); }, std::chrono::seconds(30));
            if (ended && QFileInfo(home + ourPath).isDir()) {
                ++made;
                ours = std::chrono::duration<double>(painted.when() - start).count();
            }
        };
        const auto timePlain = [&] {
            const QString quoted = RemoteQuoting::singleQuoted(plainPath);
            const auto start = std::chrono::steady_clock::now();
            if (plainSsh(sshd, QStringLiteral("mkdir -p -- ") + quoted) &&
                plainSsh(sshd, QStringLiteral("cd -- ") + quoted + QStringLiteral(" && pwd")) &&
                QFileInfo(plainPath).isDir()) {
                ++plainMade;
                plain = bench::since(start);
            }
        };
        bench::alternately(i, timeOurs, timePlain);
        if (ours > 0 && plain > 0) {
            makeRatios.push_back(ours / plain);
            makeOurs.push_back(ours);
            makePlain.push_back(plain);
        }
    }

    bench::expectWork("checks found and painted", checksFound, rounds, "checks");
    bench::expectWork("plain cd runs", plainChecks, rounds, "runs");
    bench::expectWork("folders made and found", made, rounds, "folders");
    bench::expectWork("plain mkdir and cd runs", plainMade, rounds, "runs");
    bool met = bench::figure("Return to the found mark against ssh cd && pwd (median of 10)",
                             bench::median(checkRatios), "", bench::atMost(1.4));
    if (!makeOurs.empty())
        std::printf("Make Folder five deep: %.1f ms to the found mark; ssh mkdir -p then cd %.1f ms (medians)\n",
                    bench::median(makeOurs) * 1000, bench::median(makePlain) * 1000);
    met &= bench::figure("Make Folder five deep to the found mark against ssh mkdir -p then cd (median of 10)",
                         bench::median(makeRatios), "", bench::atMost(1.5));
    sheet.hide();
    model.reset();
    bench::await(service.stop());
    if (!sshd.stop()) std::fprintf(stderr, "a process of the private sshd was left running\n");
    return bench::workStatus(bench::goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    QApplication application(argc, argv);
    return bench::statusOnLoop(application, runBench);
}

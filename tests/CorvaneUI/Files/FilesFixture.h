#pragma once

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace corvane::test {

// Lets posted resumptions and workers run for a moment, for the cases where nothing must happen.
inline void letWorkRun() {
    runUntil([] { return false; }, std::chrono::milliseconds(60));
}

// A window's files controller over real files in a temporary folder (by its real path, so that keys are
// plain), the real buffer store, and a fake other computer; the window's callbacks are counted.
class FilesFixture {
public:
    explicit FilesFixture(FakeProjectFileSystem::Setup there = {})
        : base(QDir(folder.path()).canonicalPath())
        , remote(std::make_shared<FakeProjectFileSystem>(std::move(there)))
        , services(fileSystems(), nullptr)
        , files(std::make_unique<WorkspaceFiles>(services, &clock)) {
        wire(*files);
    }

    FileSystems fileSystems() const {
        auto fake = remote;
        auto slow = slowLookups;
        auto other = elsewhere;
        return FileSystems(
            LocalProjectFileSystem({.lister = std::make_shared<ProjectFileLister>(
                                        std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)),
                                        [](const QStringList&, const QString&, std::chrono::nanoseconds,
                                           qint64) -> std::optional<Command> { return std::nullopt; })}),
            [fake, slow, other](MachineID machine) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                if (*slow) {
                    auto pause = sleepFor(std::chrono::milliseconds(20));
                    co_await std::move(pause);
                }
                // Copies: a task's co_return of a named value that is not a local moves from it.
                if (*other && (*other)->machine() == machine)
                    co_return std::shared_ptr<const ProjectFileSystem>(*other);
                if (fake->machine() != machine) co_return std::shared_ptr<const ProjectFileSystem>();
                co_return std::shared_ptr<const ProjectFileSystem>(fake);
            });
    }

    void wire(WorkspaceFiles& controller) {
        controller.onStateChange = [this] { ++stateChanges; };
        controller.onFocusTerminal = [this] { ++terminalFocus; };
        controller.countUsage = [this](UsageWeek::Event event) { usage.append(event); };
        controller.beep = [this] { ++beeps; };
        controller.copyToPasteboard = [this](const QString& text) { copied.append(text); };
        controller.onCopiedPath = [this](std::optional<MachineID> machine) { copiedOn.append(machine); };
        controller.openExternally = [this](const QUrl& url) { openedOutside.append(url); };
        controller.revealExternally = [this](const QUrl& url) { revealedOutside.append(url); };
        controller.fileHandler = [](const QString&) { return std::nullopt; };
    }

    MachineID machine() const { return *remote->machine(); }
    QString real(const QString& name) const { return base + QLatin1Char('/') + name; }
    QString put(const QString& name, const QByteArray& bytes = "text\n") const {
        writeFile(real(name), bytes);
        return real(name);
    }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(real(name)); }

    // The panel follows a folder of the temporary folder ("" for the folder itself).
    void followHere(const QString& name = QString()) {
        const QString path = name.isEmpty() ? base : real(name);
        QDir().mkpath(path);
        files->followRoot(QUrl::fromLocalFile(path));
    }
    void followThere(const QString& path) {
        files->followMachineRoot(FileLocation{machine(), path});
        files->found(remote, FileLocation{machine(), path});
    }

    // Opens a file of this computer and waits until its tab has read it.
    WorkspaceFiles::Editor openHere(const QString& name, std::optional<TextLocation> at = std::nullopt,
                                    bool focus = false) {
        files->open(url(name), at, focus);
        return settled(files->editor()->id);
    }

    // Waits until the tab no longer loads; answers it as it is then.
    WorkspaceFiles::Editor settled(const QUuid& id) {
        const auto tab = [&]() -> std::optional<WorkspaceFiles::Editor> {
            for (const auto& strip : files->editors())
                if (const auto* found = strip.find(id)) return *found;
            return std::nullopt;
        };
        EXPECT_TRUE(runUntil([&] {
            const auto now = tab();
            return !now || now->content.kind() != WorkspaceFiles::EditorContent::Kind::loading;
        }));
        return tab().value_or(WorkspaceFiles::Editor{});
    }

    QStringList titles() const {
        QStringList names;
        for (const auto& tab : files->tabs())
            names.append(tab.title());
        return names;
    }

    TemporaryHome home;
    QTemporaryDir folder;
    QString base;
    VirtualClock clock;
    std::shared_ptr<FakeProjectFileSystem> remote;
    // The other computer's file system is found only after a pause.
    std::shared_ptr<bool> slowLookups = std::make_shared<bool>(false);
    // Answers for its computer in place of `remote` when set.
    std::shared_ptr<std::shared_ptr<const ProjectFileSystem>> elsewhere =
        std::make_shared<std::shared_ptr<const ProjectFileSystem>>();
    FileServices services;
    std::unique_ptr<WorkspaceFiles> files;

    int stateChanges = 0;
    int terminalFocus = 0;
    int beeps = 0;
    QList<UsageWeek::Event> usage;
    QStringList copied;
    QList<std::optional<MachineID>> copiedOn;
    QList<QUrl> openedOutside;
    QList<QUrl> revealedOutside;
};

} // namespace corvane::test

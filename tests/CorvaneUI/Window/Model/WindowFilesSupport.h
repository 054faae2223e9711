#pragma once

// A window model with a real runner over file services of a real temporary folder and a fake other computer.

#include "CorvaneUI/Files/FilesFixture.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

namespace corvane::test {

class WindowFilesTest : public WindowWithRunnerTest {
protected:
    std::unique_ptr<AppModel> makeWithFiles(bool withRunner = true, bool withMachines = false) {
        auto model = makeAdjusted([&](AppModel::Services& s) {
            s.fileServices = &disk.services;
            if (withRunner) s.runner = world.runner.get();
            if (withMachines) s.machines = &machines.model;
        });
        model->windowFiles().files().beep = [this] { ++beeps; };
        model->windowFiles().files().openExternally = [this](const QUrl& url) { openedOutside.append(url); };
        model->windowFiles().files().revealExternally = [this](const QUrl& url) {
            revealedOutside.append(url);
        };
        model->windowFiles().files().fileHandler = [](const QString&) { return std::nullopt; };
        return model;
    }

    // A session of this computer whose project is a folder of the temporary folder ("" for itself).
    SessionSummary sessionIn(const QString& key, const QString& name = QString()) {
        const QString path = name.isEmpty() ? disk.base : disk.real(name);
        QDir().mkpath(path);
        return summary(SummaryRow{.key = key, .project = corvane::test::folder(path)});
    }

    // A live agent of this computer launched in a folder of the temporary folder.
    RunningSession agentIn(const QString& key, const QString& name) {
        QDir().mkpath(disk.real(name));
        RunningSession made = runner::entry(key);
        made.execution.workingDirectory = disk.real(name);
        world.put(made);
        return made;
    }

    static QStringList urlsOf(const AppModel& model) {
        QStringList paths;
        for (const WorkspaceFiles::Editor& tab : model.windowFiles().files().tabs())
            paths.append(tab.url.toLocalFile());
        return paths;
    }

    // Waits until the model's tab no longer loads; answers it as it is then.
    static WorkspaceFiles::Editor settled(const AppModel& model, const QUuid& id) {
        const auto tab = [&]() -> std::optional<WorkspaceFiles::Editor> {
            for (const auto& strip : model.windowFiles().files().editors())
                if (const auto* found = strip.find(id)) return *found;
            return std::nullopt;
        };
        EXPECT_TRUE(runUntil([&] {
            const auto now = tab();
            return !now || now->content.kind() != WorkspaceFiles::EditorContent::Kind::loading;
        }));
        return tab().value_or(WorkspaceFiles::Editor{});
    }

    // Its other computer is the machines row "studio".
    FilesFixture disk{{.machine = machineOf(QStringLiteral("studio"))}};
    int beeps = 0;
    QList<QUrl> openedOutside;
    QList<QUrl> revealedOutside;
};

} // namespace corvane::test

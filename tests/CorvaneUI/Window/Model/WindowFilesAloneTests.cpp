// The window's files made over the layout, the git part and the tabs alone, without the window model: the
// panel follows the front session's folder as the window's composition wires it to the tabs.

#include "CorvaneUI/Files/FilesFixture.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowGit.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"

#include <QDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// Builds the git and files parts by hand over the base fixture's tabs and layout, with a temporary
// folder as the disk.
class WindowFilesAloneTest : public WindowPartsTest {
protected:
    void SetUp() override {
        WindowPartsTest::SetUp();
        // Made before the files part, which is given a reference to it.
        git = std::make_unique<WindowGit>(WindowGit::Services{
            .clock = *clock, .windowID = WindowID::primary(), .visibility = visibility, .tabs = *tabs});
        part = std::make_unique<WindowFiles>(WindowFiles::Services{
            .clock = *clock,
            .windowID = WindowID::primary(),
            .openSessions = open,
            .visibility = visibility,
            .layout = *layout,
            .git = *git,
            .fileServices = &disk.services,
            .tabs = *tabs,
        });
        // Stands in for the window's own wiring; without it the files part would not be told that
        // the front session changed. Git follows first, since the files part is built on it.
        QObject::connect(tabs.get(), &TabsView::frontLeaving, part.get(),
                         [this](const std::optional<SessionSummary>& old) {
                             git->followGit(old);
                             part->followFiles();
                         });
    }
    // The parts refer to the tabs and layout that the base class tears down, so they go first,
    // files before git. Settling beforehand lets their pending work finish while everything is
    // still there.
    void TearDown() override {
        settle();
        part.reset();
        git.reset();
        WindowPartsTest::TearDown();
    }

    // A session of this computer whose project is a folder of the temporary folder.
    SessionSummary sessionIn(const QString& key, const QString& name) {
        // The folder is really made, so a project from here is present on disk, unlike the "gone"
        // one below.
        QDir().mkpath(disk.real(name));
        return summary(SummaryRow{.key = key, .project = corvane::test::folder(disk.real(name))});
    }

    FilesFixture disk;
    WindowVisibility visibility;
    std::unique_ptr<WindowGit> git;
    std::unique_ptr<WindowFiles> part;
};

} // namespace

TEST_F(WindowFilesAloneTest, ThePanelFollowsTheFrontSessionsFolderOrSaysWhyNot) {
    QDir().mkpath(disk.real("work"));
    ProjectRef moved = corvane::test::folder(disk.real("gone"));
    // Marked by hand: the folder is never created, and the flag is what tells the panel that the
    // project has moved.
    moved.isMissing = true;
    // Takes the fields by value and adds the "work" folder, which exists. The moved project
    // therefore has a usable working folder too, and its lack of a root shows that the panel does
    // not fall back to it.
    const auto withWorkingFolder = [&](SessionSummary::Fields fields) {
        fields.workingDirectory = disk.real("work");
        return SessionSummary(std::move(fields));
    };
    struct Case {
        const char* name;
        std::optional<SessionSummary> front;
        std::optional<QString> root;
        std::optional<QString> problem;
    };
    const Case cases[] = {
        {"a project", sessionIn("claude:p", "project"), disk.real("project"), std::nullopt},
        {"no project: the working folder",
         withWorkingFolder({.key = *SessionKey::fromRaw("claude:w"), .displayName = "w"}), disk.real("work"),
         std::nullopt},
        {"a moved project wins over a working folder",
         withWorkingFolder({.key = *SessionKey::fromRaw("claude:m"), .displayName = "m", .project = moved}),
         std::nullopt, "The project folder has moved."},
        {"neither", summary(SummaryRow{.key = "claude:n"}), std::nullopt, "This session has no folder yet."},
        {"no front session", std::nullopt, std::nullopt, std::nullopt},
    };
    // The cases share one window and run in order, so each also checks that the last one's state
    // is gone: with no front session, the problem set by "neither" must be cleared again.
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        tabs->setOpenSession(step.front);
        const std::optional<QUrl> expected =
            step.root ? std::optional(QUrl::fromLocalFile(*step.root)) : std::nullopt;
        // Read right after setOpenSession with no event loop turn, so the panel has to follow
        // within that call.
        EXPECT_EQ(part->files().rootURL(), expected);
        EXPECT_EQ(part->files().rootProblem(), step.problem);
    }
}

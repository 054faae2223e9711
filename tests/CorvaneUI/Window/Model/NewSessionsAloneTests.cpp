// New sessions made over the parts below them without the window model: the list, the follower, the edits
// and find, with the machines fake.

#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/FilesFixture.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "support/MachinesWorld.h"

#include <functional>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

// NewSessions is built here by hand, so the fixture owns each part it borrows. The parts are made
// from the bottom up: the edits need the thread follower and the shells, find needs the tabs and
// the preview, and NewSessions comes last because it takes references to most of the others.
class NewSessionsAloneTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        makeList(nullptr, &machines.model);
        userProjects = std::make_unique<UserProjects>(*store);
        threads = makeThreads();
        shells = makeShells(nullptr, &machines.model);
        edits = makeEdits(*threads, *shells, fileServices);
        preview = makePreview();
        find = std::make_unique<WindowFind>(
            WindowFind::Services{.store = *store, .files = *disk.files, .tabs = *tabs, .preview = *preview});
        part = std::make_unique<NewSessions>(NewSessions::Services{
            .store = *store,
            .clock = *clock,
            .userProjects = *userProjects,
            .browser = *browser,
            .tabs = *tabs,
            .list = *list,
            .threads = *threads,
            .edits = *edits,
            .find = *find,
            .machines = &machines.model,
        });
    }
    void TearDown() override {
        // Queued work gets its chance to run while the parts it may use still exist. After that
        // the parts go in the reverse of the order they were made, so none is destroyed before a
        // part that holds a reference to it.
        settle();
        part.reset();
        find.reset();
        preview.reset();
        edits.reset();
        shells.reset();
        threads.reset();
        userProjects.reset();
        WindowPartsWithListTest::TearDown();
    }

    ModelMachines machines;
    FilesFixture disk;
    // This is passed to makeEdits in SetUp. It is a plain member declared above the edits, so it
    // outlives them even without the explicit resets in TearDown.
    FileServices fileServices{nullptr, nullptr, QStringList(), nullptr};
    std::unique_ptr<UserProjects> userProjects;
    std::unique_ptr<ThreadFollower> threads;
    std::unique_ptr<WindowShells> shells;
    std::unique_ptr<SessionEdits> edits;
    std::unique_ptr<WindowPreview> preview;
    std::unique_ptr<WindowFind> find;
    std::unique_ptr<NewSessions> part;
};

} // namespace

// One project reference is asked about while its computer goes from off to unreachable to
// connected. The reason is worked out anew at each call from the computer's current state, and it
// uses the computer's name "studio" rather than its id "other".
TEST_F(NewSessionsAloneTest, ANewSessionOnAnotherComputerIsRefusedUnlessConnectedOrUnknown) {
    machines.put({.id = "other", .name = "studio", .state = MachineState::off()});
    const ProjectRef there{.path = QStringLiteral("/srv/app"), .machine = otherMachine()};
    EXPECT_EQ(part->newSessionBlockedReason(there), QStringLiteral("studio is not connected"));
    machines.setState("other", MachineState{MachineState::Kind::unreachable});
    EXPECT_EQ(part->newSessionBlockedReason(there), QStringLiteral("studio is unreachable"));
    machines.setState("other", MachineState::connected());
    EXPECT_FALSE(part->newSessionBlockedReason(there).has_value());
    // Nothing was put in the machines for remoteMachine(), so this is a computer the model does
    // not know, and that alone does not block a session. The next line has no machine at all,
    // which means a local folder, and it is not blocked either.
    EXPECT_FALSE(part->newSessionBlockedReason({.path = QStringLiteral("/srv"), .machine = remoteMachine()}));
    EXPECT_FALSE(part->newSessionBlockedReason({.path = QStringLiteral("/work")}));
}

// Each sentence quotes only the last part of the path, so "/home/me/new-app" is shown as
// "new-app". A protected path and an existing item have wording of their own, while a denial and
// other errors put their own message after the colon.
TEST(WindowNewFolders, WhyAFolderWasNotMade) {
    const QString place = QStringLiteral("/home/me/new-app");
    struct Case {
        const char* name;
        // The call is wrapped in a function so that each row can pass a different kind of error,
        // and so that the sentence is made inside the loop under that row's trace name.
        std::function<QString()> sentence;
        QString expected;
    };
    // The last row also adds a slash to the path. "/home/me/new-app/" must still be named
    // "new-app" and not an empty string, and the message "disk full" gets its closing full stop
    // from whyNotMade.
    const Case cases[] = {
        {"protected", [&] { return NewSessions::whyNotMade(place, ProjectFileError::protectedPath()); },
         QStringLiteral(
             "\u201Cnew-app\u201D could not be made: it would be inside data Corvane never changes, an "
             "agent\u2019s own.")},
        {"exists", [&] { return NewSessions::whyNotMade(place, ProjectFileError::exists()); },
         QStringLiteral("\u201Cnew-app\u201D could not be made: something is already there with that name.")},
        {"denied",
         [&] { return NewSessions::whyNotMade(place, ProjectFileError::denied("Permission denied")); },
         QStringLiteral("\u201Cnew-app\u201D could not be made: Permission denied.")},
        {"any other error",
         [&] { return NewSessions::whyNotMade(place + "/", std::runtime_error("disk full")); },
         QStringLiteral("\u201Cnew-app\u201D could not be made: disk full.")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.sentence(), test.expected);
    }
}

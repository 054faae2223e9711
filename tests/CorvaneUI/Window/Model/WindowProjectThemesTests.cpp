// The person's projects in a window whose runner has a theme model: the colour note when sessions join a
// themed project, when a change reloads the theme model, and a project's own theme.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Themes/ThemeModel.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowProjectThemesTest : public WindowWithRunnerTest {
protected:
    UserProject savedProject(const QString& name, std::optional<ThemeID> theme = std::nullopt) {
        const UserProject project{.id = UserProjectID::make(), .name = name, .createdAt = clock->now()};
        runTask(store->saveUserProject(project));
        if (theme) runTask(store->setTheme(*theme, project.id));
        return project;
    }
    void waitForChanges(AppModel& model) {
        WindowModelTest::settle();
        ASSERT_TRUE(runUntil([&] { return model.projects().projectChangesUnderWay() == 0; }));
        WindowModelTest::settle();
    }
};

} // namespace

TEST_F(WindowProjectThemesTest, JoiningAThemedProjectNamesTheColoursKeptAndThemesReloadWhenTheyMatter) {
    const ThemeID dracula = TerminalTheme::dracula().id();
    insert({.key = "claude:a", .firstQuery = "a", .cwd = "/work/a"});
    insert({.key = "claude:b", .firstQuery = "b", .cwd = "/work/b"});
    const UserProject red = savedProject("Red", dracula);
    const UserProject blue = savedProject("Blue", dracula);
    const UserProject plain = savedProject("Plain");
    runTask(store->setMembership(true, {*SessionKey::fromRaw("claude:a")}, red.id, clock->now()));
    ThemeModel themes(std::make_shared<SQLiteSessionStore>(store->database(), clock),
                      runTask(store->themeLibrary()), world.clock, nullptr);
    world.runner->setThemes(&themes);

    auto model = makeWithRunner();
    model->start();
    ASSERT_TRUE(runUntil([&] { return model->browser().rows().size() == 2; }));
    runTask(model->userProjects().reload());
    const auto row = [&](const QString& key) {
        for (const SessionSummary& summary : model->browser().rows())
            if (summary.key().rawValue() == key) return summary;
        throw std::invalid_argument("no such row");
    };
    const auto notice = [&] {
        return model->projects().projectNotice() ? model->projects().projectNotice()->text : QString();
    };

    model->projects().setMembership(true, {row("claude:a")}, plain.id, nullptr);
    waitForChanges(*model);
    EXPECT_EQ(notice(), "\u201Ca\u201D is now in Plain")
        << "a project without a theme keeps nobody's colours";
    model->projects().setMembership(true, {row("claude:b"), row("claude:a")}, blue.id, nullptr);
    waitForChanges(*model);
    EXPECT_EQ(notice(), "2 sessions are now in Blue \u00B7 Keeps Red's colours");

    // A change whose snapshots have no theme leaves the theme model as it was; one with a theme reloads it.
    const SessionKey b = *SessionKey::fromRaw("claude:b");
    runTask(store->setTheme(dracula, b));
    model->projects().renameProject(plain.id, "Plainer", &model->undoStack());
    waitForChanges(*model);
    EXPECT_FALSE(themes.library().sessions.contains(b));
    model->projects().renameProject(blue.id, "Bluer", nullptr);
    waitForChanges(*model);
    EXPECT_TRUE(themes.library().sessions.contains(b));

    // An undo always reloads.
    runTask(store->setTheme(std::nullopt, b));
    model->undoStack().undo();
    waitForChanges(*model);
    EXPECT_EQ(model->userProjects().project(plain.id)->name, "Plain");
    EXPECT_FALSE(themes.library().sessions.contains(b));

    // A project's own theme goes through the theme model at once, without undo or notice.
    model->projects().dismissProjectNotice();
    model->projects().setTheme(dracula, plain.id);
    EXPECT_EQ(themes.library().userProjects.value(plain.id), dracula);
    EXPECT_FALSE(model->projects().projectNotice());
    EXPECT_EQ(model->undoStack().count(), 1);
    model->stop();
}

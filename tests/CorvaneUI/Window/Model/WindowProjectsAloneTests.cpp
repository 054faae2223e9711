// The project sections' texts, reached without the window model or a window.

#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(WindowProjectsAlone, TextsOfNamesFoldersAndMarks) {
    // Builds a row that differs in just its key and its project, the two things the cases below
    // vary.
    const auto at = [](const QString& key, std::optional<ProjectRef> project) {
        return summary(SummaryRow{.key = key, .project = std::move(project)});
    };
    const SessionSummary app1 = at("claude:a1", corvane::test::folder("/work/app"));
    // The trailing slash is deliberate: this is another spelling of the folder of `app1`, and the
    // two must count as one.
    const SessionSummary app2 = at("claude:a2", corvane::test::folder("/work/app/"));
    const SessionSummary lib = at("claude:l", corvane::test::folder("/work/lib"));
    const SessionSummary none = at("claude:n", std::nullopt);
    const SessionSummary root = at("claude:r", corvane::test::folder("/"));
    struct Offer {
        QList<SessionSummary> sessions;
        QString name;
    };
    // A name is offered when the sessions agree on one folder. `app1`, `app2` and `app1` again
    // give "app"; a second folder, a session without a project or an empty list gives an empty
    // name. The root has no last component, so it keeps "/".
    for (const Offer& offer : {Offer{{app1, app2, app1}, "app"}, Offer{{app1, lib}, ""},
                               Offer{{app1, none}, ""}, Offer{{}, ""}, Offer{{root}, "/"}})
        EXPECT_EQ(WindowProjects::offeredProjectName(offer.sessions), offer.name)
            << keysOf(offer.sessions).join(",").toStdString();

    struct Made {
        std::optional<QString> folder;
        qint64 brought, sessions;
        QString text;
    };
    // With a folder, `brought` picks the sentence and the session count is left out: 0 brought
    // with 2 sessions speaks of future sessions alone. Without a folder the session count is used,
    // and 0 drops it. Both 1 and a larger number are tried for the plural.
    for (const Made& made : {
             Made{"app", 0, 2, "Made Work. New sessions started in app will join it"},
             Made{"app", 1, 0, "Made Work: 1 session, and new ones started in app"},
             Made{"app", 3, 0, "Made Work: 3 sessions, and new ones started in app"},
             Made{std::nullopt, 0, 1, "Made Work with 1 session"},
             Made{std::nullopt, 0, 2, "Made Work with 2 sessions"},
             Made{std::nullopt, 0, 0, "Made Work"},
         })
        EXPECT_EQ(WindowProjects::madeMessage("Work", made.folder, made.brought, made.sessions), made.text);

    EXPECT_EQ(WindowProjects::folderName(ProjectKey::local("/")), "/");
    EXPECT_EQ(WindowProjects::folderName(ProjectKey::local("/work/app")), "app");

    const UserProjectID work{"w"};
    // Gives a plain row the membership of `work` and leaves the other two values of `with` unset.
    const auto member = [&](const QString& key) {
        return summary(key).with(std::nullopt, std::nullopt, QList<UserProjectID>{work});
    };
    EXPECT_EQ(WindowProjects::membership({member("claude:m1"), member("claude:m2")}, work),
              WindowProjects::MembershipMark::all);
    // One member beside one non-member gives the middle mark.
    EXPECT_EQ(WindowProjects::membership({member("claude:m1"), app1}, work),
              WindowProjects::MembershipMark::some);
    EXPECT_EQ(WindowProjects::membership({app1}, work), WindowProjects::MembershipMark::none);
    // An empty list reads as none, although "all of them are members" would hold for it too.
    EXPECT_EQ(WindowProjects::membership({}, work), WindowProjects::MembershipMark::none);

    const ProjectFolderCandidate candidate{.key = ProjectKey::local("/work/app"), .name = "app"};
    // Each id joins the kind with what it concerns, so sheets for different folders or projects
    // differ. For Include the project comes before the folder.
    EXPECT_EQ((ProjectSheet{ProjectSheet::New{}}).id(), "new");
    EXPECT_EQ((ProjectSheet{ProjectSheet::Make{candidate}}).id(), "make:/work/app");
    EXPECT_EQ((ProjectSheet{ProjectSheet::Rename{work}}).id(), "rename:w");
    EXPECT_EQ((ProjectSheet{ProjectSheet::Include{candidate, work}}).id(), "include:w:/work/app");
}

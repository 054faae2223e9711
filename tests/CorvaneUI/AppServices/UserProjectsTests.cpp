#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "support/LogCapture.h"

using namespace corvane;
using namespace corvane::test;

namespace {

UserProject namedProject(const QString& id, const QString& name, QList<ProjectFolderRule> folders = {}) {
    UserProject result;
    result.id = UserProjectID{id};
    result.name = name;
    result.createdAt = storeNow;
    result.folders = std::move(folders);
    return result;
}

QStringList namesOf(const QList<UserProject>& projects) {
    QStringList names;
    for (const UserProject& project : projects)
        names.append(project.name);
    return names;
}

// The real store, whose answers a test can hold back.
class HoldingStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    QCoro::Task<QList<UserProject>> userProjects() override {
        ++reads;
        if (failing) throw CorvaneError::databaseUnavailable(QStringLiteral("disk on fire"));
        auto reading = SQLiteSessionStore::userProjects();
        co_return co_await std::move(reading);
    }
    int reads = 0;
    bool failing = false;
};

class Projects : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        holding = std::make_unique<HoldingStore>(store->database(), clock);
    }
    void save(const UserProject& project) { runTask(store->saveUserProject(project)); }
    void storeFavorites(const QByteArray& value) { runTask(store->setUIState(value, QStringLiteral("projects.fromFavorites"))); }

    std::unique_ptr<HoldingStore> holding;
};

TEST_F(Projects, LoadsOnceAndKeepsItsListWhenTheStoreFails) {
    save(namedProject("p1", "Notes"));
    UserProjects projects(*holding);
    auto first = projects.load();
    auto second = projects.load();
    runTask(std::move(second)); // returns at once, before the first has read anything
    EXPECT_TRUE(projects.all().isEmpty());
    runTask(std::move(first));
    runTask(projects.load());
    EXPECT_EQ(holding->reads, 1);
    EXPECT_EQ(namesOf(projects.all()), QStringList{"Notes"});

    int woken = 0;
    QObject::connect(&projects, &UserProjects::allChanged, [&] { ++woken; });
    runTask(projects.reload());
    EXPECT_EQ(woken, 0);

    LogCapture log;
    holding->failing = true;
    runTask(projects.reload());
    EXPECT_EQ(namesOf(projects.all()), QStringList{"Notes"});
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"projects would not load: disk on fire"});
}

TEST_F(Projects, AnswersNamesArchivedOnesIncluded) {
    UserProject archived = namedProject("p2", "notes 2");
    archived.archivedAt = storeNow;
    save(namedProject("p1", "Notes", {ProjectFolderRule{.folder = ProjectKey::local("/w/notes")}}));
    save(archived);
    UserProject archivedWithFolder = namedProject("p3", "Old", {ProjectFolderRule{.folder = ProjectKey::local("/w")}});
    archivedWithFolder.archivedAt = storeNow;
    save(archivedWithFolder);
    UserProjects projects(*store);
    runTask(projects.load());

    EXPECT_EQ(projects.freeName(QStringLiteral("Notes")), "Notes 3");
    EXPECT_EQ(projects.freeName(QStringLiteral("Ideas")), "Ideas");
    EXPECT_TRUE(projects.isNameTaken(QStringLiteral("NOTES 2")));
    EXPECT_FALSE(projects.isNameTaken(QStringLiteral(" notes "), UserProjectID{"p1"}));
    EXPECT_TRUE(projects.isNameTaken(QStringLiteral("notes"), UserProjectID{"p2"}));
    EXPECT_EQ(projects.project(QStringLiteral("Notes 2"))->id, UserProjectID{"p2"});
    EXPECT_EQ(projects.name(UserProjectID{"p3"}), "Old");
    EXPECT_FALSE(projects.project(UserProjectID{"nope"}));
    EXPECT_EQ(namesOf(projects.active()), QStringList{"Notes"});
    EXPECT_EQ(namesOf(projects.archived()), (QStringList{"notes 2", "Old"}));
    EXPECT_EQ(namesOf(projects.adding(ProjectKey::local("/w/notes/sub"), std::nullopt)), QStringList{"Notes"});
    EXPECT_TRUE(projects.adding(ProjectKey::local("/w/other"), std::nullopt).isEmpty());
}

TEST_F(Projects, ReadsTheFavouritesNote) {
    const struct {
        QByteArray stored;
        std::optional<qint64> count;
    } cases[] = {{"+4", 4}, {"4", 4}, {"0", std::nullopt}, {"-2", std::nullopt}, {"4 ", std::nullopt},
                 {"four", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& testCase : cases)
        EXPECT_EQ(UserProjects::favoritesCount(testCase.stored), testCase.count) << testCase.stored.toStdString();

    storeFavorites("+4");
    UserProjects projects(*store);
    runTask(projects.load());
    EXPECT_EQ(projects.fromFavorites(), 4);
    projects.dismissFavoritesNote();
    EXPECT_FALSE(projects.fromFavorites());
    ASSERT_TRUE(runUntil([&] { return !runTask(store->uiState(QStringLiteral("projects.fromFavorites"))); }));
}

} // namespace

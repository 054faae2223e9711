#include "CorvaneCore/ProjectFiles/CopySource.h"
#include "CorvaneCore/ProjectFiles/FileCopyPlan.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include "ProjectFilesTestSupport.h"

#include <functional>

using namespace corvane;

namespace {

using Plan = FileCopyPlan;

void expectError(const std::function<void()>& work, const ProjectFileError& expected) {
    try {
        work();
        ADD_FAILURE() << "expected " << expected.what();
    } catch (const ProjectFileError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

} // namespace

TEST(FileCopyPlan, WalksATreeDepthFirstByNameWithoutFollowingLinks) {
    test::TemporaryFolder folder;
    const QString top = folder.make("top/");
    folder.make("top/b", "bb");
    folder.make("top/a/");
    folder.make("top/a/c", "ccc");
    folder.link("top/a/link", "../b");
    folder.link("top/z-outside", folder.root()); // would loop if followed
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("top/pipe")).constData(), 0600), 0);
    for (const auto& [path, mode] :
         {std::pair{"top", 0750}, {"top/a", 0705}, {"top/a/c", 0751}, {"top/b", 0640}})
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path(path)).constData(), mode), 0);

    const Plan plan = Plan::of(top, "arrived");
    EXPECT_EQ(plan.items, (QList<Plan::Item>{
                              Plan::Folder{"arrived", 0750},
                              Plan::Folder{"arrived/a", 0705},
                              Plan::File{"arrived/a/c", folder.path("top/a/c"), 3, 0751},
                              Plan::Link{"arrived/a/link", "../b"},
                              Plan::File{"arrived/b", folder.path("top/b"), 2, 0640},
                              Plan::Link{"arrived/z-outside", folder.root()},
                          }));
    EXPECT_EQ(plan.bytes, 5);
    EXPECT_EQ(plan.skipped, 1) << "the pipe is left out";
    EXPECT_EQ(plan.foldersDeepestFirst(),
              (QList<std::pair<QString, quint16>>{{"arrived/a", 0705}, {"arrived", 0750}}));
}

TEST(FileCopyPlan, TopEntries) {
    test::TemporaryFolder folder;
    folder.make("file.txt", "1234");
    folder.link("link", "file.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path("pipe")).constData(), 0600), 0);

    const Plan single = Plan::of(folder.path("file.txt"), "copy.txt");
    ASSERT_EQ(single.items.size(), 1);
    EXPECT_EQ(Plan::pathOf(single.items[0]), "copy.txt");
    EXPECT_EQ(single.bytes, 4);
    EXPECT_EQ(Plan::of(folder.path("link"), "l").items, (QList<Plan::Item>{Plan::Link{"l", "file.txt"}}));

    expectError([&] { Plan::of(folder.path("pipe"), "p"); },
                ProjectFileError::failed("it is not a file, a folder or a link"));
    expectError([&] { Plan::of(folder.path("gone"), "g"); },
                ProjectFileError::failed("it is no longer there"));
    expectError([&] { Plan::of(folder.path("file.txt/below"), "g"); },
                ProjectFileError::denied("Not a directory"));
    expectError([&] { Plan::of(folder.path("file.txt"), "a/b"); },
                ProjectFileError::failed("\"a/b\" can't be used as a name"));
}

TEST(FileCopyPlan, ArrivesUnderAnotherName) {
    const Plan plan{.items = {Plan::Folder{"x", 0755}, Plan::Folder{"x/a", 0700},
                              Plan::File{"x/a/b", "/src/a/b", 7, 0644}, Plan::Link{"x/xl", "x"}},
                    .bytes = 7,
                    .skipped = 2};
    const Plan renamed = plan.arriving("y");
    EXPECT_EQ(renamed.items,
              (QList<Plan::Item>{Plan::Folder{"y", 0755}, Plan::Folder{"y/a", 0700},
                                 Plan::File{"y/a/b", "/src/a/b", 7, 0644}, Plan::Link{"y/xl", "x"}}));
    EXPECT_EQ(renamed.bytes, 7);
    EXPECT_EQ(renamed.skipped, 2);
    EXPECT_EQ(plan.arriving("x"), plan);
    EXPECT_EQ(Plan{}.arriving("z"), Plan{});
    EXPECT_EQ(renamed.foldersDeepestFirst(),
              (QList<std::pair<QString, quint16>>{{"y/a", 0700}, {"y", 0755}}));
    expectError([&] { plan.arriving(".."); }, ProjectFileError::failed("\"..\" can't be used as a name"));
}

TEST(CopySource, ReadsInChunksAndRefusesLinks) {
    test::TemporaryFolder folder;
    folder.make("ten", "0123456789");
    folder.link("link", "ten");

    CopySource source(folder.path("ten"));
    QList<QByteArray> chunks;
    for (int i = 0; i < 4; ++i)
        chunks.append(source.read(4));
    EXPECT_EQ(chunks, (QList<QByteArray>{"0123", "4567", "89", ""}));
    EXPECT_EQ(source.read(0), QByteArray());

    expectError([&] { CopySource link(folder.path("link")); },
                ProjectFileError::denied("Too many levels of symbolic links"));
    expectError([&] { CopySource missing(folder.path("missing")); },
                ProjectFileError::denied("No such file or directory"));
}

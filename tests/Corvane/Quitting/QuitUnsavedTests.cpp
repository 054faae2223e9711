// The quit guard's question about unsaved files, with the real buffer store over real files and the
// alert replaced.
#include "Corvane/Quitting/QuitGuard.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

// Returns just the nine permission bits, so a result compares directly with an octal value such as
// 0700. A failed stat gives -1, which no real mode equals.
int modeOf(const QString& path) {
    struct stat status {};
    if (::stat(path.toLocal8Bit().constData(), &status) != 0) return -1;
    return static_cast<int>(status.st_mode & 0777);
}

// One alert as the guard put it, in the same order of arguments as the `ask` callback, so that a
// test can check the wording after the fact.
struct Question {
    QString title;
    QString body;
    QStringList buttons;
};

// A guard without sessions over one unsaved file; every alert answers `pressed`.
struct UnsavedScene {
    // Leaves file and buffer different: the file holds "on disk", and the new cursor stands at
    // position 0, so the buffer reads "edited on disk". The quit itself is left to the test, which
    // can still change the file or the log setup before it calls `request`.
    explicit UnsavedScene(std::optional<int> pressed) {
        // The canonical folder is used because a temporary folder may be reached through a
        // symbolic link, and a test compares this path with the text of Locations.txt.
        path = QDir(folder.path()).canonicalPath() + QStringLiteral("/notes.md");
        test::writeFile(path, "on disk");
        auto opened = test::runTask(store.open(QUrl::fromLocalFile(path), QUuid::createUuid()));
        // std::get throws if the open gave anything but a buffer, so no test goes on with a scene
        // that lacks one.
        buffer = std::get<std::shared_ptr<EditorBuffer>>(opened);
        QTextCursor(buffer->textStorage()).insertText(QStringLiteral("edited "));
        guard.buffers = &store;
        guard.supportFolder = support.path();
        // `pressed` is an index into `buttons`: for the question about unsaved files 0 is Save, 1
        // is Don’t Save and 2 is Cancel. An empty optional stands for an alert closed without a
        // button. The same answer is given to a later alert too.
        guard.ask = [this, pressed](const QString& title, const QString& body, const QStringList& buttons) {
            asked.append({title, body, buttons});
            return pressed;
        };
        // Counts instead of ending the process, so the test can go on and check what a granted
        // quit left behind.
        guard.terminate = [this] { ++terminated; };
        // The tests run the event loop until `answers` has an entry, and so don't depend on
        // `request` having decided by the time it returns.
        QObject::connect(&guard, &QuitGuard::answered, [this](bool quitting) { answers.append(quitting); });
    }

    // Reads the file anew on each call. A file that can't be opened gives an empty array, the same
    // as an empty file.
    QByteArray onDisk() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
    QTemporaryDir support;
    QString path;
    // Declared before `guard`, which holds a pointer to it: members go in reverse order, so the
    // guard is destroyed first.
    BufferStore store{FileSystems()};
    std::shared_ptr<EditorBuffer> buffer;
    QuitGuard guard;
    QList<Question> asked;
    QList<bool> answers;
    int terminated = 0;
};

TEST(QuitUnsaved, SaveWritesTheFileAndQuits) {
    UnsavedScene scene(0);
    scene.guard.request(QuitGuard::Source::command);
    ASSERT_TRUE(test::runUntil([&] { return !scene.answers.isEmpty(); }));
    ASSERT_EQ(scene.asked.size(), 1);
    EXPECT_EQ(scene.asked[0].title, QStringLiteral("Save the changes to “notes.md” before quitting?"));
    EXPECT_EQ(scene.asked[0].buttons, (QStringList{"Save", "Don’t Save", "Cancel"}));
    EXPECT_EQ(scene.answers, QList{true});
    EXPECT_EQ(scene.onDisk(), "edited on disk");
    EXPECT_EQ(scene.terminated, 1);
}

// The file is rewritten after the buffer was opened, so Save finds contents it didn't start from.
// The scene's answer 0 means Save in the first alert and OK in the second, which has one button.
// The quit must be refused with both versions intact: "outside" on disk and the edit still dirty
// in the buffer.
TEST(QuitUnsaved, ASaveThatNeedsAnOverwriteKeepsTheProgramRunning) {
    UnsavedScene scene(0);
    test::writeFile(scene.path, "outside");
    scene.guard.request(QuitGuard::Source::command);
    ASSERT_TRUE(test::runUntil([&] { return !scene.answers.isEmpty(); }));
    EXPECT_EQ(scene.answers, QList{false});
    ASSERT_EQ(scene.asked.size(), 2);
    EXPECT_EQ(scene.asked[1].title, QStringLiteral("Corvane didn’t quit."));
    EXPECT_EQ(scene.asked[1].body,
              QStringLiteral("“notes.md” changed on disk since it was opened. Save it from its "
                             "editor, where you can choose which version to keep."));
    EXPECT_EQ(scene.asked[1].buttons, QStringList{"OK"});
    EXPECT_EQ(scene.onDisk(), "outside");
    EXPECT_TRUE(scene.buffer->isDirty());
    EXPECT_EQ(scene.terminated, 0);
}

// Runs a scene for each remaining answer: 1 quits and drops the edit, while 2 and no answer at all
// must have the same effect, a quit refused with the buffer still dirty.
TEST(QuitUnsaved, DontSaveQuitsAndCancelOrNoAnswerKeepsEverything) {
    UnsavedScene discard(1);
    discard.guard.request(QuitGuard::Source::command);
    ASSERT_TRUE(test::runUntil([&] { return !discard.answers.isEmpty(); }));
    EXPECT_EQ(discard.answers, QList{true});
    EXPECT_EQ(discard.onDisk(), "on disk");

    for (const std::optional<int> pressed : {std::optional<int>(2), std::optional<int>()}) {
        UnsavedScene kept(pressed);
        kept.guard.request(QuitGuard::Source::command);
        ASSERT_TRUE(test::runUntil([&] { return !kept.answers.isEmpty(); }));
        EXPECT_EQ(kept.answers, QList{false});
        EXPECT_EQ(kept.terminated, 0);
        EXPECT_TRUE(kept.buffer->isDirty());
        EXPECT_EQ(kept.onDisk(), "on disk");
    }
}

TEST(QuitUnsaved, ASignalKeepsTheUnsavedTextAsideAndLeavesTheFile) {
    // The scene would answer Save if it were asked. The empty `asked` and the untouched file below
    // show that the signal took another way.
    UnsavedScene scene(0);
    test::LogCapture log;
    scene.guard.request(QuitGuard::Source::signal);
    ASSERT_TRUE(test::runUntil([&] { return !scene.answers.isEmpty(); }));
    EXPECT_TRUE(scene.asked.isEmpty());
    EXPECT_EQ(scene.onDisk(), "on disk");
    const QString unsaved = QDir(scene.support.path()).filePath("Unsaved");
    const QStringList kept = QDir(unsaved).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The folder's name isn't fixed by the test, which takes it from the listing and therefore
    // needs exactly one entry there.
    ASSERT_EQ(kept.size(), 1);
    const QString folder = QDir(unsaved).filePath(kept.first());
    // The copies hold the person's text, so the folder (0700) and the copy (0600) are open to
    // their owner alone.
    EXPECT_EQ(modeOf(folder), 0700);
    QFile copy(QDir(folder).filePath("notes.md"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "edited on disk");
    EXPECT_EQ(modeOf(copy.fileName()), 0600);
    QFile locations(QDir(folder).filePath("Locations.txt"));
    ASSERT_TRUE(locations.open(QIODevice::ReadOnly));
    // A line is the copy's name, a tab, the full path it came from and a newline. The next test
    // splits lines by this form.
    EXPECT_EQ(locations.readAll(), ("notes.md\t" + scene.path + "\n").toUtf8());
    EXPECT_EQ(log.take(QtCriticalMsg).size(), 1);
}

// Four unsaved files share one quit: notes.md, two of the same long name and last.md. The long
// name has 251 + 3 = 254 characters, which fits the usual limit of 255 for a name; with " 2" added
// to tell the second copy apart it has 256, so that copy can't be made. The failure must not stop
// the others from being kept.
TEST(QuitUnsaved, ASignalKeepsEveryFileItCanAndNamesThoseItCouldNot) {
    UnsavedScene scene(0);
    // Two files of one long name: the second copy's name ("… 2.md") is longer than a name may be.
    const QString longName = QString(251, u'n') + QStringLiteral(".md");
    QStringList paths{scene.path};
    for (const QString& place : {QStringLiteral("/one/"), QStringLiteral("/two/"), QStringLiteral("/z/")}) {
        const QString path = QDir(scene.folder.path()).canonicalPath() + place +
                             (place == u"/z/" ? QStringLiteral("last.md") : longName);
        QDir().mkpath(QFileInfo(path).path());
        test::writeFile(path, "on disk");
        auto opened = test::runTask(scene.store.open(QUrl::fromLocalFile(path), QUuid::createUuid()));
        // The test drops its own pointer to this buffer when the iteration ends, yet the buffer
        // must still be counted by the quit, as "of 4" below requires.
        QTextCursor(std::get<std::shared_ptr<EditorBuffer>>(opened)->textStorage()).insertText("edited ");
        paths.append(path);
    }
    // The setting is shared by the whole process, so the earlier value is remembered and put back
    // after the request.
    const bool wasPrivate = Log::isPrivateLogging();
    Log::setPrivateLogging(true);
    test::LogCapture log;
    scene.guard.request(QuitGuard::Source::signal);
    ASSERT_TRUE(test::runUntil([&] { return !scene.answers.isEmpty(); }));
    Log::setPrivateLogging(wasPrivate);

    const QString unsaved = QDir(scene.support.path()).filePath("Unsaved");
    const QStringList folders = QDir(unsaved).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    const QDir folder(QDir(unsaved).filePath(folders.first()));
    QFile locations(folder.filePath("Locations.txt"));
    ASSERT_TRUE(locations.open(QIODevice::ReadOnly));
    QStringList listed;
    for (const QString& line : QString::fromUtf8(locations.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'\t', 0, 0);
        QFile copy(folder.filePath(name));
        EXPECT_TRUE(copy.open(QIODevice::ReadOnly) && copy.readAll() == "edited on disk") << name.toStdString();
        // Takes everything after the first tab, so a path that itself holds a tab stays whole.
        listed.append(line.section(u'\t', 1));
    }
    // Every file but one long name's second is kept, the one after the failure among them.
    EXPECT_EQ(listed.size(), 3) << listed.join(u'|').toStdString();
    EXPECT_TRUE(listed.contains(scene.path));
    EXPECT_TRUE(listed.contains(paths.last()));
    // Which of the two long names loses isn't fixed here, so the lost path is worked out as what
    // remains: four paths less the three listed.
    QStringList lost = paths;
    for (const QString& path : listed) lost.removeAll(path);
    ASSERT_EQ(lost.size(), 1);
    // Three copies and Locations.txt make four, so the failed copy left no file behind.
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 4);

    const QString said = log.take(QtCriticalMsg).join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("kept 3 of 4 unsaved files"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("lost 1 of 4 unsaved files"))) << said.toStdString();
    EXPECT_TRUE(said.contains(lost.first())) << said.toStdString();
    // The message names the path that was lost, but none of those whose text was kept.
    for (const QString& path : listed) EXPECT_FALSE(said.contains(path)) << said.toStdString();
}

} // namespace
} // namespace corvane

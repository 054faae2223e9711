/*
 * Runs WorkspaceFiles through its window lifecycle: state is read from JSON, restored into a
 * fixture, changed by opening files and written out again. The first tests compare that output
 * with golden files or check single decoded values; the later ones drive key-window checks, stop()
 * and destruction. Tabs belong to the followed folder, so restored tabs only show after a
 * followHere() or followThere(). Work on the remote computer is asynchronous, so the tests wait
 * with settled(), runUntil() or letWorkRun() before they read the fixture's call counters.
 */
#include "FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include <QFile>
#include <QJsonDocument>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// EXPECT is used because a fatal ASSERT can't stand in a function that returns a value. If the
// file doesn't open, the result is empty and the caller's comparison fails as well.
QByteArray golden(const QString& name) {
    QFile file(fixturePath(QStringLiteral("window-state/") + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// QJsonObject keeps its keys sorted, so the bytes don't depend on the order of the hashes in the
// state. The golden files hold the indented form and have to match it byte for byte.
QByteArray written(const WorkspaceFiles::SavedState& state) {
    return QJsonDocument(WorkspaceFiles::toJson(state)).toJson(QJsonDocument::Indented);
}

// object() turns unparsable text, or a document that is no object, into an empty object. A typo in
// a literal passed here therefore decodes as an empty state and doesn't fail by itself.
WorkspaceFiles::SavedState decoded(const QByteArray& bytes) {
    return WorkspaceFiles::savedStateFromJson(QJsonDocument::fromJson(bytes).object());
}

// Stands in for the window's list of computers: one fixed ID is unknown and all others are known,
// so a golden file can hold roots of both sorts.
bool knownHere(const MachineID& machine) {
    return machine.rawValue() != u"bbbbbbbbbbbb";
}

TEST(WorkspaceFilesSavedState, ANewWindowWritesItsFourKeys) {
    FilesFixture fixture;
    EXPECT_EQ(written(fixture.files->savedState()), golden("files-new-window.json"));

    // What the window's own stand-in wrote comes back.
    FilesFixture reopened;
    reopened.files->restore(decoded(golden("files-own-panes.json")), knownHere);
    EXPECT_TRUE(reopened.files->isPanelVisible());
    EXPECT_EQ(reopened.files->placement(), WorkspaceFiles::Placement::beside);
    const auto state = reopened.files->savedState();
    // keys() returns the names sorted, hence the alphabetical list. With no folder followed and no
    // tab opened, no key for tabs or remote roots may appear.
    EXPECT_EQ(WorkspaceFiles::toJson(state).keys(),
              (QStringList{"editorFraction", "panelVisible", "panelWidth", "placement"}));
}

TEST(WorkspaceFilesSavedState, FoldersNeverShownAreWrittenBackAsReadAndUnknownComputersGo) {
    FilesFixture fixture;
    fixture.files->restore(decoded(golden("files-saved-earlier.json")), knownHere);
    EXPECT_EQ(written(fixture.files->savedState()), golden("files-written-back.json"));

    // Byte-stable from then on.
    FilesFixture again;
    again.files->restore(decoded(golden("files-written-back.json")), knownHere);
    EXPECT_EQ(written(again.files->savedState()), golden("files-written-back.json"));
}

TEST(WorkspaceFilesSavedState, DamagedValuesFailTheFilesPartAndNothingElse) {
    const QByteArray cases[] = {
        R"({"panelWidth": "wide"})",
        R"({"placement": "left"})",
        R"({"openTabs": {"/p": "/p/a"}})",
        R"({"openFiles": ["/p/a"]})",
        R"({"remoteRoots": {"machine": "0123456789ab"}})",
        R"("files")",
    };
    for (const auto& bytes : cases) {
        // The wrapping array lets a bare string such as "files" be parsed as a value. decoded()
        // couldn't carry that case, since it would turn it into an empty object.
        const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]");
        EXPECT_THROW(WorkspaceFiles::savedStateFromJson(document.array().first()), DecodingError)
            << bytes.constData();
    }
    // Contrast with the cases above: null counts as an absent width, and the single remote root is
    // dropped without an exception. The list itself stays present but empty, because an absent
    // optional wouldn't equal an empty QList.
    const auto state =
        decoded(R"({"panelWidth": null, "remoteRoots": [{"machine": "ABCDEF012345", "root": "/x"}]})");
    EXPECT_FALSE(state.panelWidth);
    EXPECT_EQ(state.remoteRoots, QList<WorkspaceFiles::RemoteRootState>());
}

TEST(WorkspaceFilesSavedState, RestoringTabsHere) {
    FilesFixture fixture;
    const QString p = fixture.real("p");
    const QString q = fixture.real("q");
    fixture.put("p/a.md");
    fixture.put("q/b.txt");
    WorkspaceFiles::SavedState state;
    // Folder p has only a front file, which becomes its one tab. Folder q also has a tab list, and
    // that list wins although it is empty, so q/b.txt isn't opened.
    state.openFiles = QHash<QString, QString>{{p, p + "/a.md"}, {q, q + "/b.txt"}};
    state.openTabs = QHash<QString, QStringList>{{q, {}}};
    state.panelWidth = 100;
    fixture.files->restore(state, knownHere);
    // The saved width of 100 is below the minimum and is raised to 160 on restore.
    EXPECT_EQ(fixture.files->panelWidth(), 160);
    fixture.followHere("p");
    EXPECT_EQ(fixture.titles(), QStringList{"a.md"});
    fixture.followHere("q");
    EXPECT_TRUE(fixture.titles().isEmpty());
    // Nothing to restore changes nothing.
    fixture.files->restore(std::nullopt, knownHere);
    EXPECT_FALSE(fixture.files->isPanelVisible());
}

TEST(WorkspaceFilesSavedState, AnotherComputersTabInAFolderHereIsNotSaved) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.put("b.txt");
    fixture.remote->put("/srv/c.txt", "c\n");
    fixture.followHere();
    fixture.openHere("a.txt");
    fixture.openHere("b.txt");
    // A tab of another computer in this computer's folder, opened through a link of it.
    fixture.files->open(FileLocation{fixture.machine(), "/srv/c.txt"}, std::nullopt, false);
    const auto state = fixture.files->savedState();
    ASSERT_TRUE(state.openTabs);
    EXPECT_EQ(state.openTabs->value(fixture.base),
              (QStringList{fixture.real("a.txt"), fixture.real("b.txt")}));
    // The front tab is the other computer's file, so this folder has no front file to save. Either
    // form passes: no openFiles at all, or one without this folder.
    EXPECT_FALSE(state.openFiles && state.openFiles->contains(fixture.base));
}

TEST(WorkspaceFilesSavedState, BadPathsAndManyTabs) {
    FilesFixture fixture;
    QStringList paths;
    for (int i = 0; i < 10000; ++i)
        paths.append(QStringLiteral("/srv/f%1.txt").arg(i));
    // The NUL is appended as a QChar so that it becomes part of the string and doesn't end a
    // literal. This path, the one with ".." and the relative one must be dropped: 10003 paths go
    // in and 10000 tabs come out.
    paths.append(QStringLiteral("/srv/nul") + QChar(u'\0') + "x");
    paths.append(QStringLiteral("/srv/../etc/passwd"));
    paths.append(QStringLiteral("relative.txt"));
    // Three existing files are enough, because tabs behind the front one aren't read.
    for (int i = 0; i < 3; ++i)
        fixture.remote->put(paths[i], "x\n");
    WorkspaceFiles::SavedState state;
    // The last field names the front file. It is the second path and not the first, so a fallback
    // to the first or the last tab would be noticed.
    state.remoteRoots = QList<WorkspaceFiles::RemoteRootState>{
        {fixture.machine(), "/srv", paths, std::nullopt, std::nullopt, paths[1]}};
    fixture.files->restore(state, knownHere);
    fixture.followThere("/srv");
    EXPECT_EQ(fixture.files->tabs().size(), 10000);
    EXPECT_EQ(fixture.files->editor()->location.path, paths[1]);
    EXPECT_EQ(fixture.settled(fixture.files->editor()->id).content.kind(),
              WorkspaceFiles::EditorContent::Kind::text);
    // One read for 10000 tabs: only the front tab is loaded.
    EXPECT_EQ(fixture.remote->calls().reads, 1);
}

TEST(WorkspaceFilesWindow, BecomingKeyChecksEachBufferOnce) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.followThere("/srv");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    fixture.settled(fixture.files->editor()->id);
    // Following a second folder gives the same file a second tab, so the one buffer is shown
    // twice.
    fixture.followThere("/srv/sub");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    fixture.settled(fixture.files->editor()->id);
    ASSERT_EQ(fixture.files->shownBuffers().size(), 2);
    // Opening may already have asked for file stats, so only the calls made after this point are
    // compared.
    const int stats = fixture.remote->calls().stats;
    fixture.files->windowBecameKey();
    ASSERT_TRUE(runUntil([&] { return fixture.remote->calls().stats > stats; }));
    // runUntil() returns at the first stat. The extra turn gives a second, unwanted one the time
    // to arrive before the count is checked.
    letWorkRun();
    EXPECT_EQ(fixture.remote->calls().stats, stats + 1);
}

TEST(WorkspaceFilesWindow, StopKeepsWhatOthersNeedAndEndsEveryWatch) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.put("b.txt");
    fixture.put("c.txt");
    fixture.followHere();
    fixture.files->setPanelVisible(true);
    const auto a = fixture.openHere("a.txt");
    const auto b = fixture.openHere("b.txt");
    fixture.openHere("c.txt");
    // The three files now differ in who needs them: a.txt will also be open in the other window,
    // b.txt has unsaved text, and c.txt has neither.
    QTextCursor(b.buffer()->textStorage()).insertText("unsaved ");
    WorkspaceFiles other(fixture.services, &fixture.clock);
    fixture.wire(other);
    other.followRoot(QUrl::fromLocalFile(fixture.base));
    other.open(fixture.url("a.txt"), std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return other.buffer() != nullptr; }));
    int tornDown = 0;
    // The smallest page that can be kept for a tab: it names its buffer and counts its teardowns,
    // and the rest returns defaults.
    class Page final : public EditorPages::Page {
    public:
        Page(const EditorBuffer* buffer, int* count)
            : m_buffer(buffer)
            , m_count(count) {}
        const EditorBuffer* buffer() const override { return m_buffer; }
        qint64 topOffset() const override { return 0; }
        EditorPlace place() const override { return {}; }
        void putAt(const EditorPlace&) override {}
        void tearDown() override { ++*m_count; }

    private:
        const EditorBuffer* m_buffer;
        int* m_count;
    };
    // Kept under the tab's ID, so that stop() has a page to tear down.
    fixture.files->pages().keep(std::make_shared<Page>(a.buffer().get(), &tornDown), a.id);
    fixture.files->showFinder();
    ASSERT_TRUE(fixture.files->tree());
    ASSERT_TRUE(fixture.files->tree()->isWatching());

    fixture.files->stop();
    EXPECT_TRUE(fixture.files->editors().isEmpty());
    EXPECT_EQ(tornDown, 1);
    // The tree object outlives stop(); only its watching ends.
    EXPECT_FALSE(fixture.files->tree()->isWatching());
    EXPECT_FALSE(fixture.files->finder().isLoading());
    const auto& open = fixture.services.buffers().buffers();
    EXPECT_TRUE(open.contains(a.fileKey));
    EXPECT_TRUE(open.contains(b.fileKey));
    // With a.txt and b.txt found above, a size of two proves that the buffer of c.txt was
    // released.
    EXPECT_EQ(open.size(), 2);
}

TEST(WorkspaceFilesLifetime, DestroyedWhileItsWorkIsSuspended) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    fixture.remote->put("/srv/b.md", "b\n");
    fixture.followThere("/srv");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/b.md"}, std::nullopt, false);
    const auto shown = fixture.settled(fixture.files->editor()->id).buffer();
    ASSERT_TRUE(shown);
    QTextCursor(shown->textStorage()).insertText("edit ");

    // With reads, saves and listings held, the calls below can't finish before the window is
    // destroyed.
    fixture.remote->holdReads(true);
    fixture.remote->holdSaves(true);
    fixture.remote->holdListings(true);
    *fixture.slowLookups = true;
    fixture.files->open(FileLocation{fixture.machine(), "/srv/a.txt"}, std::nullopt, false);
    fixture.files->selectTab(fixture.files->tabs().first().id, false);
    auto saving = fixture.files->save(shown, {}, true);
    fixture.files->openPreviewLink("a.txt", *shown);
    fixture.files->showFinder();
    // Without this wait the window could go before the read and the save have begun, and nothing
    // would be suspended in them.
    ASSERT_TRUE(
        runUntil([&] { return fixture.remote->waitingReads() > 0 && fixture.remote->waitingSaves() > 0; }));
    // The order matters: the window is destroyed first and the held work released afterwards, so
    // the work resumes with its WorkspaceFiles gone.
    fixture.files.reset();
    fixture.remote->holdReads(false);
    fixture.remote->holdSaves(false);
    fixture.remote->holdListings(false);
    // The save must still succeed, since the edit is in the buffer, which the test holds through
    // `shown`.
    EXPECT_TRUE(runTask(std::move(saving)));
    letWorkRun();
    // The read of a.txt ended after its window was gone and must not leave that window's tab
    // registered as a holder.
    EXPECT_TRUE(fixture.services.buffers().holders({fixture.machine(), "/srv/a.txt"}).isEmpty());
}

} // namespace
} // namespace corvane::test

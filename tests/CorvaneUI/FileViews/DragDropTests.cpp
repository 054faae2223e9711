/*
 * Checks what a drag carries and what a drop of it does, for the file panel, machine files, tabs
 * and a terminal. The plain tests call static functions with tables of input. The PanelDrops tests
 * drive a real panel over a temporary folder: a drop is validated or accepted by the coordinator,
 * handed to the handlers in `calls`, carried out on disk there and reported to the tree. The tree
 * shows such a change some time later, so these tests wait for rows and selections instead of
 * reading them at once.
 */
#include "FileTreeTestSupport.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Drags/MachineFileDrag.h"
#include "CorvaneUI/Drags/TabDrag.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include "support/files/FakeProjectFileSystem.h"

#include <QApplication>
#include <QMimeData>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::PanelOverFolder;
using Drop = FileTreeCoordinator::OutsideDrop;

// Twelve lower-case hex digits; the same digits with upper-case letters are refused as an
// identifier further down.
const QString dragStudioRaw = QStringLiteral("0123456789ab");
// Reads dragStudioRaw while the program's globals are being initialised, which works because
// globals of one source file are initialised in the order they are defined. Keep this line below
// the text it reads.
const MachineID dragStudio = *MachineID::fromRaw(dragStudioRaw);
const MachineID dragOther = *MachineID::fromRaw(QStringLiteral("ba9876543210"));

TEST(MachineFileDrag, PairsGoThereAndBackAndBadItemsAreSkipped) {
    const QList<MachineFileDrag::File> files = {{dragStudioRaw, QStringLiteral("/srv/a b")},
                                                {dragStudioRaw, QStringLiteral("/srv/c")}};
    QMimeData data;
    MachineFileDrag::write(data, files);
    EXPECT_EQ(MachineFileDrag::files(data), files);
    // The plain text has one path per line and leaves the machine out, so the pairs can be read
    // back from the JSON type but not from the text.
    EXPECT_EQ(data.text(), QStringLiteral("/srv/a b\n/srv/c"));
    EXPECT_EQ(data.data(MachineFileDrag::type()),
              QByteArray(R"([["0123456789ab","/srv/a b"],["0123456789ab","/srv/c"]])"));

    struct Case {
        const char* name;
        QByteArray json;
        QList<MachineFileDrag::File> read;
    };
    // A bad item costs itself and not the list: in the first row the three-string item is dropped
    // and "/b" is still read. Input that is not a JSON array at all gives an empty list, the same
    // answer as an array without a single good pair.
    const QList<Case> cases = {
        {"three strings", R"([["0123456789ab","/a","x"],["0123456789ab","/b"]])", {{dragStudioRaw, "/b"}}},
        {"a bad identifier",
         R"([["0123456789AB","/a"],["dragStudio","/a"],["0123456789ab","/c"]])",
         {{dragStudioRaw, "/c"}}},
        {"not strings", R"([[1,"/a"],["0123456789ab",2],{"machine":"0123456789ab","path":"/a"}])", {}},
        {"not an array", R"({"machine":"0123456789ab"})", {}},
        {"not JSON", "0123456789ab /a", {}},
    };
    for (const Case& c : cases) {
        QMimeData read;
        read.setData(MachineFileDrag::type(), c.json);
        EXPECT_EQ(MachineFileDrag::files(read), c.read) << c.name;
    }
}

TEST(FileDrops, TheOutsideDecision) {
    const QStringList here = {QStringLiteral("/home/p/in/a.txt")};
    const FileLocation local{std::nullopt, QStringLiteral("/home/p/project")};
    const FileLocation remote{dragStudio, QStringLiteral("/srv/project")};
    const Qt::DropActions copy = Qt::CopyAction, move = Qt::MoveAction,
                          both = Qt::CopyAction | Qt::MoveAction;
    // The trailing slash is deliberate: the decision below is expected to name "/srv/other/x"
    // without it.
    const QList<FileTreeCoordinator::MachineRow> rows = {{dragStudio, QStringLiteral("/srv/other/x/")}};
    // An empty argument stands for `here`, so this helper cannot express a copy of no files. The
    // second value of LocalFiles is true for a copy and false for a move.
    const auto copying = [&](QStringList paths = {}) {
        return Drop{Drop::LocalFiles{paths.isEmpty() ? here : paths, true}};
    };
    const auto moving = Drop{Drop::LocalFiles{here, false}};
    struct Case {
        const char* name;
        QStringList files;
        QList<FileTreeCoordinator::MachineRow> rows;
        Qt::DropActions allowed;
        FileLocation into;
        bool anotherVolume;
        // No value means that the drop is refused.
        std::optional<Drop> decided;
    };
    // With both actions allowed, the volume decides: the same volume moves, another one copies.
    // With one allowed, that one is taken. Moving a file into the folder it is in is refused, also
    // when its path is spelled with "/./", while copying it there is accepted. Files going to
    // another computer are copied even if just moving was offered. Machine rows win over local
    // files when both are present, and they need the move action and a destination on their own
    // computer.
    const QList<Case> cases = {
        {"nothing dropped", {}, {}, both, local, false, std::nullopt},
        {"same volume, moving allowed", here, {}, both, local, false, moving},
        {"same volume, only copying", here, {}, copy, local, false, copying()},
        {"another volume, copying allowed", here, {}, both, local, true, copying()},
        {"another volume, only moving", here, {}, move, local, true, moving},
        {"already there", {QStringLiteral("/home/p/project/./a.txt")}, {}, both, local, false, std::nullopt},
        {"already there, copying only",
         {QStringLiteral("/home/p/project/a.txt")},
         {},
         copy,
         local,
         false,
         copying({QStringLiteral("/home/p/project/a.txt")})},
        {"nothing allowed", here, {}, Qt::IgnoreAction, local, false, std::nullopt},
        {"this computer's files onto another", here, {}, move, remote, false, copying()},
        {"rows of the destination's computer", here, rows, both, remote, false,
         Drop{Drop::MachineFiles{{{dragStudio, QStringLiteral("/srv/other/x")}}}}},
        {"rows already in the folder",
         {},
         {{dragStudio, QStringLiteral("/srv/project/x")}},
         both,
         remote,
         false,
         std::nullopt},
        {"rows without moving", {}, rows, copy, remote, false, std::nullopt},
        {"rows onto this computer", {}, rows, both, local, false, std::nullopt},
        {"rows onto a third computer",
         {},
         rows,
         both,
         FileLocation{dragOther, QStringLiteral("/srv")},
         false,
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileTreeCoordinator::outsideDrop(c.files, c.rows, c.allowed, c.into, c.anotherVolume),
                  c.decided)
            << c.name;
}

TEST(FileDrops, VolumesAndDroppedURIs) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/a");
    test::writeFile(file, "x");
    EXPECT_FALSE(FileTreeCoordinator::isFromAnotherVolume({file}, dir.path()));
    // No files means no other volume, so an empty list answers false.
    EXPECT_FALSE(FileTreeCoordinator::isFromAnotherVolume({}, dir.path()));
    // /proc is a file system of its own on Linux, so it differs from the volume of the temporary
    // folder.
    EXPECT_TRUE(FileTreeCoordinator::isFromAnotherVolume({file}, QStringLiteral("/proc/self")));
    // A path that does not exist, as source or as destination, counts as another volume. Where
    // both actions are allowed this makes the drop a copy, which leaves the source in place.
    EXPECT_TRUE(FileTreeCoordinator::isFromAnotherVolume({dir.path() + QStringLiteral("/gone")}, dir.path()));
    EXPECT_TRUE(FileTreeCoordinator::isFromAnotherVolume({file}, dir.path() + QStringLiteral("/gone")));

    struct Case {
        const char* name;
        QByteArray uriList;
        bool taken;
    };
    // One bad URI refuses the whole list: "another scheme" starts with a good file URL and is
    // still not taken. The host "localhost" counts as this computer, any other host does not. %0A
    // and %00 are judged after decoding, as the line feed and the NUL they stand for.
    const QList<Case> cases = {
        {"file URLs", "file:///tmp/a%20b\r\nfile://localhost/tmp/c\r\n", true},
        {"a relative URL", "tmp/a\r\n", false},
        {"another scheme", "file:///tmp/a\r\nhttps://example.com/a\r\n", false},
        {"another host", "file://dragStudio/tmp/a\r\n", false},
        {"a line feed", "file:///tmp/a%0Ab\r\n", false},
        {"a NUL", "file:///tmp/a%00b\r\n", false},
    };
    for (const Case& c : cases) {
        QMimeData data;
        data.setData(QStringLiteral("text/uri-list"), c.uriList);
        EXPECT_EQ(FileTreeCoordinator::droppedPaths(data).has_value(), c.taken) << c.name;
    }
}

// A panel over a folder holding src/inner/deep.txt, an empty folder dest and three files at the
// top, with moves really carried out, so that a test can follow a drop through to the rows and the
// selection.
class PanelDrops : public PanelOverFolder {
protected:
    void SetUp() override {
        PanelOverFolder::SetUp();
        make(QStringLiteral("src/inner/deep.txt"));
        make(QStringLiteral("dest"), true);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            make(QString::fromLatin1(name));
        // Moves are carried out on disk and told to the tree, as the controller does.
        calls.moving = [this](const QList<FileLocation>& entries, const FileLocation& folder) {
            for (const FileLocation& entry : entries) {
                const QString to = folder.path + u'/' + FilePathText::name(entry.path);
                // The rename comes before the notice, so the tree hears of a move that has already
                // happened on disk.
                QFile::rename(entry.path, to);
                tree->entryMoved(entry.path, to);
            }
        };
        open();
        expand(QStringLiteral("src"));
    }

    // An empty `onto` is passed as a null node, which means the panel's root folder: a.txt dropped
    // there is already in place, while src/inner dropped there moves.
    FileTreeCoordinator::DropTarget validate(const QMimeData& data, const QObject* source,
                                             Qt::DropActions possible, const QString& onto) {
        return coordinator().validateDrop(data, source, possible, onto.isEmpty() ? nullptr : node(onto));
    }
    QList<std::shared_ptr<FileNode>> nodes(const QStringList& relatives) {
        QList<std::shared_ptr<FileNode>> made;
        for (const QString& relative : relatives)
            made.append(node(relative));
        return made;
    }
};

TEST_F(PanelDrops, WithinThePanelAFolderNeverGoesIntoItselfAndNothingDropsInPlace) {
    std::unique_ptr<QMimeData> data(coordinator().mimeData(nodes({QStringLiteral("src")})));
    // A folder's URL ends in a slash, which tells it from a file's.
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(root + QStringLiteral("/src/"))});
    struct Case {
        QStringList dragged;
        QString onto;
        Qt::DropAction action;
    };
    // A file as the target stands for the folder it lies in. So a.txt onto b.txt would stay in the
    // root and is refused, and src onto src/inner/deep.txt would put src inside itself. Moving
    // src/inner to the root takes it out of src and is allowed.
    const QList<Case> cases = {
        {{QStringLiteral("a.txt")}, QString(), Qt::IgnoreAction},
        {{QStringLiteral("a.txt")}, QStringLiteral("b.txt"), Qt::IgnoreAction},
        {{QStringLiteral("src")}, QStringLiteral("src"), Qt::IgnoreAction},
        {{QStringLiteral("src")}, QStringLiteral("src/inner"), Qt::IgnoreAction},
        {{QStringLiteral("src")}, QStringLiteral("src/inner/deep.txt"), Qt::IgnoreAction},
        {{QStringLiteral("src/inner")}, QString(), Qt::MoveAction},
        {{QStringLiteral("a.txt"), QStringLiteral("src")}, QStringLiteral("dest"), Qt::MoveAction},
    };
    for (const Case& c : cases) {
        // The dragged entries are those announced here, not those in `data`, which holds src in
        // each round. For src/inner onto the root the answer is a move, whereas src itself is
        // already there.
        coordinator().dragBegan(nodes(c.dragged));
        // Only copying is offered; the panel's own drag moves all the same.
        EXPECT_EQ(validate(*data, &outline(), Qt::CopyAction, c.onto).action, c.action)
            << c.dragged.join(u',').toStdString() << " onto " << c.onto.toStdString();
        coordinator().dragEnded();
    }
}

TEST_F(PanelDrops, ThreeEntriesExpandTheFolderAndSelectNothingOneIsSelectedWhereItWent) {
    // Left empty on purpose: for the panel's own drag the entries come from dragBegan().
    QMimeData data;
    coordinator().dragBegan(
        nodes({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("src/inner")}));
    ASSERT_TRUE(coordinator().acceptDrop(data, &outline(), Qt::CopyAction, node(QStringLiteral("dest"))));
    coordinator().dragEnded();
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("dest"))));
    // Three entries arrive as one call, not as three.
    ASSERT_EQ(calls.moves.size(), 1);
    EXPECT_EQ(calls.moves[0].first.size(), 3);
    EXPECT_EQ(calls.moves[0].second, (FileLocation{std::nullopt, root + QStringLiteral("/dest")}));
    ASSERT_TRUE(test::runUntil([&] { return node(QStringLiteral("dest/b.txt")) != nullptr; }, 5s));
    // Gives a late selection time to appear; without this wait the next check could pass too
    // early.
    settle();
    EXPECT_TRUE(selectedNames().isEmpty());

    coordinator().dragBegan(nodes({QStringLiteral("c.txt")}));
    // dest/a.txt is one of the files just moved. Dropping on it means dropping into dest.
    ASSERT_TRUE(
        coordinator().acceptDrop(data, &outline(), Qt::CopyAction, node(QStringLiteral("dest/a.txt"))));
    coordinator().dragEnded();
    ASSERT_TRUE(test::runUntil([&] { return selectedNames() == QStringList{"c.txt"}; }, 5s));
    // The name alone proves little, since c.txt was called the same before the move; the path
    // shows that the selected row is the one in dest.
    EXPECT_EQ(coordinator().selectedNodes().first()->path, root + QStringLiteral("/dest/c.txt"));
}

TEST_F(PanelDrops, DropsFromOutsideByTheirSource) {
    QMimeData here;
    here.setUrls({QUrl::fromLocalFile(root + QStringLiteral("/a.txt"))});
    // Another widget of this program is refused whatever it carries.
    QWidget widget;
    EXPECT_EQ(validate(here, &widget, Qt::CopyAction | Qt::MoveAction, QStringLiteral("dest")).action,
              Qt::IgnoreAction);
    // Another window's panel may move; files already in the folder are refused.
    FileOutlineView otherPanel;
    // The source offers just a copy, yet a panel as the source gives a move, unlike the same data
    // from another program further down.
    EXPECT_EQ(validate(here, &otherPanel, Qt::CopyAction, QStringLiteral("dest")).action, Qt::MoveAction);
    EXPECT_EQ(validate(here, &otherPanel, Qt::CopyAction, QString()).action, Qt::IgnoreAction);
    // Another program's drag: what it allows.
    EXPECT_EQ(validate(here, nullptr, Qt::CopyAction, QStringLiteral("dest")).action, Qt::CopyAction);
    QMimeData deep;
    deep.setUrls({QUrl::fromLocalFile(root + QStringLiteral("/src/inner/deep.txt"))});
    // c.txt lies in the root, so the root is the target folder. The file comes from src/inner on
    // the same volume and both actions are allowed, hence a move.
    const auto target = validate(deep, nullptr, Qt::CopyAction | Qt::MoveAction, QStringLiteral("c.txt"));
    EXPECT_EQ(target.action, Qt::MoveAction);
    EXPECT_EQ(target.folder, tree->rootNode());

    // Bad data of ours, or a bad URI, is refused rather than read for what else it holds.
    QMimeData garbage;
    garbage.setUrls({QUrl::fromLocalFile(root + QStringLiteral("/a.txt"))});
    garbage.setData(MachineFileDrag::type(), "[[\"nope\",\"/a\"]]");
    EXPECT_EQ(validate(garbage, nullptr, Qt::CopyAction, QStringLiteral("dest")).action, Qt::IgnoreAction);
    QMimeData bad;
    bad.setData(QStringLiteral("text/uri-list"), "file:///tmp/a\r\nhttps://example.com/\r\n");
    EXPECT_EQ(validate(bad, nullptr, Qt::CopyAction, QStringLiteral("dest")).action, Qt::IgnoreAction);
    QMimeData remote;
    MachineFileDrag::write(remote, {{dragStudioRaw, QStringLiteral("/srv/a")}});
    // Rows of another computer cannot be dropped into a folder of this one, even when a panel is
    // their source.
    EXPECT_EQ(validate(remote, &otherPanel, Qt::CopyAction, QStringLiteral("dest")).action, Qt::IgnoreAction);

    // A copy lands and its one new entry is selected once the tree shows it.
    calls.dropping = [&](const test::PanelCalls::Drop& drop) {
        const QString made = drop.folder.path + QStringLiteral("/a.txt");
        QFile::copy(drop.paths.first(), made);
        tree->entryChanged(made);
        // The returned paths are the entries made by the drop; with exactly one, the panel selects
        // it when its row exists.
        return QStringList{made};
    };
    ASSERT_TRUE(coordinator().acceptDrop(here, nullptr, Qt::CopyAction, node(QStringLiteral("dest"))));
    ASSERT_EQ(calls.drops.size(), 1);
    EXPECT_TRUE(calls.drops[0].copying);
    EXPECT_TRUE(outline().isExpanded(indexOf(QStringLiteral("dest"))));
    ASSERT_TRUE(test::runUntil([&] { return indexOf(QStringLiteral("dest/a.txt")).isValid(); }, 5s));
    ASSERT_TRUE(test::runUntil([&] { return selectedNames() == QStringList{"a.txt"}; }, 5s));
    EXPECT_EQ(coordinator().selectedNodes().first()->path, root + QStringLiteral("/dest/a.txt"));
}

// Follows one row from a tree over a fake remote file system, through the data its drag carries,
// to the bytes a terminal sends.
TEST(FileDrags, ARemoteRowIsTypedByATerminalOfItsComputer) {
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/a b.txt"), "a");
    auto tree = test::treeOfFake(fake, clock);
    test::PanelCalls calls;
    FileTreeCoordinator::Inputs inputs = test::showing(tree);
    FileTreeView view(calls.files(), inputs);
    // The listing arrives later, and index(0, 0) below needs a row to point at.
    ASSERT_TRUE(test::runUntil([&] { return view.coordinator().items().rowCount() > 0; }, 5s));
    std::unique_ptr<QMimeData> data(view.coordinator().mimeData(
        {view.coordinator().items().node(view.coordinator().items().index(0, 0))}));
    // A file URL would name a path on the computer that receives the drop, so a remote row carries
    // its path as text.
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(data->text(), QStringLiteral("/r/a b.txt"));

    // Collects what the terminal sends and ignores the other calls.
    struct Typed : TerminalViewDelegate {
        void sizeChanged(CorvaneTerminalView&, int, int) override {}
        void send(CorvaneTerminalView&, QByteArrayView bytes) override { sent += bytes.toByteArray(); }
        void requestOpenLink(CorvaneTerminalView&, const QString&) override {}
        void bell(CorvaneTerminalView&) override {}
        void clipboardWrite(CorvaneTerminalView&, const QByteArray&) override {}
        QByteArray sent;
    } typed;
    // Declared after `typed`, so it is destroyed first and its delegate outlives it.
    CorvaneTerminalView terminal;
    terminal.setDelegate(&typed);
    terminal.machine = dragStudio;
    EXPECT_EQ(terminal.drop(*data), CorvaneTerminalView::DropOutcome::typed);
    // The space is escaped so that a shell reads one word. The check looks for the path within
    // what was sent and leaves open what may surround it.
    EXPECT_TRUE(typed.sent.contains("/r/a\\ b.txt"));
}

TEST(TabDrag, TabsDragTheirURLsOrTheirPaths) {
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/p/a.txt"));
    QUrl diff = file;
    // The fragment marks a tab showing a diff; it has to survive the drag, or the URL would be
    // that of the plain file.
    diff.setFragment(QStringLiteral("corvane-diff-tab=0F8FAD5B-D9CB-469F-A165-70867728950E"));
    std::unique_ptr<QMimeData> local(TabDrag::mimeData({std::nullopt, QStringLiteral("/p/a.txt"), file}));
    EXPECT_EQ(local->urls(), QList<QUrl>{file});
    std::unique_ptr<QMimeData> diffs(TabDrag::mimeData({std::nullopt, QStringLiteral("/p/a.txt"), diff}));
    EXPECT_EQ(diffs->urls(), QList<QUrl>{diff});
    std::unique_ptr<QMimeData> remote(TabDrag::mimeData({dragStudio, QStringLiteral("/srv/x/"), {}}));
    EXPECT_FALSE(remote->hasUrls());
    // The trailing slash of the remote path is dropped.
    EXPECT_EQ(remote->text(), QStringLiteral("/srv/x"));

    const QFont font = QApplication::font();
    // The expected size is worked out from the same font: the text's advance plus 14 wide, the
    // font's height plus 6 high.
    const QPixmap preview = TabDrag::preview(QStringLiteral("notes.md"), font);
    const QFontMetrics metrics(font);
    EXPECT_EQ(preview.size(),
              QSize(metrics.horizontalAdvance(QStringLiteral("notes.md")) + 14, metrics.height() + 6));
}

} // namespace
} // namespace corvane

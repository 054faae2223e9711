#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/EditorBanners.h"
#include "CorvaneUI/FileViews/FittingRow.h"

#include <QFile>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using test::BufferFixture;
using Which = EditorBanners::Which;

// Calls the banners make of the window, counted.
struct BannerWindow {
    // The callbacks hold a pointer to this object, so it has to outlive the banners; the tests
    // declare it before them.
    EditorBanners::Window window() {
        return {
            .machineName = [](const MachineID&) { return std::optional<QString>("studio"); },
            .compare = [this](EditorBuffer& buffer) { compared.append(&buffer); },
            .selectedTab = [this] { return selected; },
            .closeTab = [this](const QUuid& tab) { closed.append(tab); },
        };
    }
    QList<EditorBuffer*> compared;
    std::optional<QUuid> selected;
    QList<QUuid> closed;
};

// The button texts in the order of the row's controls. A control that is gone or is not a button
// is passed over, since qobject_cast gives null for both.
QStringList titles(const EditorBanners& banners) {
    QStringList found;
    for (const QPointer<QWidget>& control : banners.row()->controls())
        if (auto* button = qobject_cast<QPushButton*>(control.data())) found.append(button->text());
    return found;
}

// Takes one buffer through the banners in turn: none, read-only, changed, kept and deleted. Each
// step starts from the state the one before left, so their order matters.
TEST(EditorBanners, WhichBannerAndItsTexts) {
    BufferFixture files;
    BannerWindow window;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    EditorBanners banners(*buffer, window.window());
    EXPECT_EQ(banners.shown(), Which::none);
    EXPECT_TRUE(banners.isHidden());

    buffer->setProtectedReason(EditorBuffer::protectedHere());
    EXPECT_EQ(banners.shown(), Which::readOnly);
    EXPECT_EQ(banners.row()->statement(), EditorBuffer::protectedHere());
    EXPECT_TRUE(titles(banners).isEmpty());
    buffer->setProtectedReason(std::nullopt);

    test::typeInto(*buffer, 0, "x");
    files.write("a.txt", "two\n");
    // Runs the check to its end, so the banner can be read on the next line.
    test::runTask(buffer->checkDisk());
    // A read-only file with a conflict shows the conflict only.
    buffer->setProtectedReason(EditorBuffer::protectedHere());
    EXPECT_EQ(banners.shown(), Which::changed);
    EXPECT_EQ(banners.row()->statement(), "Changed on disk while you were editing.");
    EXPECT_EQ(titles(banners), (QStringList{"Compare…", "Reload", "Keep Mine"}));
    EXPECT_TRUE(banners.button("Reload")->toolTip().contains("Replace your edits with the version on disk. "
                                                             "Ctrl+Z brings them back."));

    banners.button("Keep Mine")->click();
    EXPECT_EQ(banners.shown(), Which::kept);
    EXPECT_EQ(banners.row()->statement(),
              "Keeping your version. Saving will ask before replacing the file on disk.");
    EXPECT_EQ(titles(banners), (QStringList{"Compare…", "Reload"}));
    // Reload is in both banners, but its tooltip belongs to the changed one and must not linger
    // here.
    EXPECT_TRUE(banners.button("Reload")->toolTip().isEmpty());
    // The kept banner's Compare… still compares: the conflict is still a change.
    banners.button("Compare…")->click();
    EXPECT_EQ(window.compared, (QList<EditorBuffer*>{buffer.get()}));

    // The conflict is already marked as kept; a deletion found afterwards still replaces that
    // banner.
    QFile::remove(files.path("a.txt"));
    test::runTask(buffer->checkDisk());
    EXPECT_EQ(banners.shown(), Which::deleted);
    EXPECT_EQ(banners.row()->statement(), "“a.txt” was deleted. Saving writes it again.");
    // Close without a selected tab does nothing; with one it closes that tab.
    banners.button("Close")->click();
    EXPECT_TRUE(window.closed.isEmpty());
    window.selected = QUuid::createUuid();
    banners.button("Close")->click();
    EXPECT_EQ(window.closed, (QList<QUuid>{*window.selected}));
}

TEST(EditorBanners, AnotherComputersWordsAndReload) {
    BufferFixture files;
    BannerWindow window;
    // The name holds a tag and an entity, so a label reading it as rich text would show something
    // else than the real name.
    files.remote->put("/srv/<i>name&amp;.md", "one\n");
    auto buffer = files.openRemote("/srv/<i>name&amp;.md");
    EditorBanners banners(*buffer, window.window());
    test::typeInto(*buffer, 0, "x");
    files.remote->put("/srv/<i>name&amp;.md", "two\n");
    test::runTask(buffer->checkDisk());
    ASSERT_EQ(banners.shown(), Which::changed);
    // "studio" is the answer of the window's machineName callback, not part of the path.
    EXPECT_EQ(banners.row()->statement(), "This file changed on studio.");
    EXPECT_TRUE(banners.button("Compare…")
                    ->toolTip()
                    .contains("See what differs between your version and the one on studio."));
    EXPECT_TRUE(
        banners.button("Keep Mine")
            ->toolTip()
            .contains("Keep editing your version. Saving will ask before replacing the file on studio."));

    banners.button("Reload")->click();
    // Reloading a remote file finishes later, so the banner is awaited. The text is then the one
    // on the other computer, without the typed "x".
    ASSERT_TRUE(test::runUntil([&] { return banners.shown() == Which::none; }));
    EXPECT_EQ(buffer->text(), "two\n");

    files.remote->remove("/srv/<i>name&amp;.md");
    // The reload left the buffer equal to the file, so a new edit is made before the deletion is
    // looked for.
    test::typeInto(*buffer, 0, "y");
    test::runTask(buffer->checkDisk());
    ASSERT_EQ(banners.shown(), Which::deleted);
    // Markup in a name stays text.
    EXPECT_EQ(banners.row()->statement(), "“<i>name&amp;.md” was deleted on studio. Saving writes it again.");
    // A QLabel left to guess the format could take the tag in the name for markup.
    EXPECT_EQ(banners.row()->statementLabel()->textFormat(), Qt::PlainText);
}

TEST(EditorBanners, ANarrowPaneMovesTheButtonsUnderTheTextThenStacksThem) {
    BufferFixture files;
    BannerWindow window;
    files.write("a.txt", "one\n");
    auto buffer = files.open("a.txt");
    test::typeInto(*buffer, 0, "x");
    files.write("a.txt", "two\n");
    test::runTask(buffer->checkDisk());
    EditorBanners banners(*buffer, window.window());
    FittingRow* row = banners.row();
    // The width at which text and buttons just fit side by side; one pixel less has to wrap.
    const int wide = row->sizeHint().width();
    int buttons = 0;
    for (const QPointer<QWidget>& control : row->controls())
        buttons += control->sizeHint().width();
    // Three buttons side by side need two gaps of 8 and 20 for the margins. If their widths add up
    // to 240, they fit under the text at 276 and are stacked at 240. The stacked width stays last,
    // because the check after the loop reads the positions the last round left.
    const struct {
        int width;
        FittingRow::Arrangement arrangement;
    } cases[] = {
        {wide + 50, FittingRow::Arrangement::row},
        {wide, FittingRow::Arrangement::row},
        {wide - 1, FittingRow::Arrangement::wrapped},
        {buttons + 2 * 8 + 20, FittingRow::Arrangement::wrapped},
        {buttons, FittingRow::Arrangement::stacked},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row->arrangement(c.width), c.arrangement) << c.width;
        banners.resize(c.width, banners.heightForWidth(c.width));
        row->resize(c.width, row->heightForWidth(c.width));
        for (const QPointer<QWidget>& control : row->controls()) {
            // Buttons change place but are never squeezed below the size they ask for.
            EXPECT_EQ(control->size(), control->sizeHint()) << c.width;
            EXPECT_LE(control->geometry().right(), c.width - 10) << c.width;
        }
    }
    // Stacked, the buttons stand one under another, and the strip grows to hold them.
    EXPECT_GT(row->controls()[1]->y(), row->controls()[0]->y());
    EXPECT_GT(row->heightForWidth(buttons), row->heightForWidth(wide));
}

TEST(EditorBanners, AStripClosedWhileItsReloadRunsTouchesNothing) {
    BufferFixture files;
    BannerWindow window;
    files.remote->put("/srv/a.md", "one\n");
    auto buffer = files.openRemote("/srv/a.md");
    // Held by pointer so that the strip can be destroyed in the middle of the test.
    auto banners = std::make_unique<EditorBanners>(*buffer, window.window());
    test::typeInto(*buffer, 0, "x");
    files.remote->put("/srv/a.md", "two\n");
    test::runTask(buffer->checkDisk());
    ASSERT_EQ(banners->shown(), Which::changed);
    banners->button("Reload")->click();
    // Destroyed right after the click, before the test runs the event loop again. The reload
    // belongs to the buffer and still has to finish: the conflict goes and the new text arrives.
    banners.reset();
    ASSERT_TRUE(test::runUntil([&] { return !buffer->conflict(); }));
    EXPECT_EQ(buffer->text(), "two\n");
}

} // namespace
} // namespace corvane

/*
 * Drives a Markdown preview whose images lie on another computer, and one whose image is local,
 * through renders and file-change events. The remote file system counts its calls, can hold reads
 * and can be set away, so a test can stop a look halfway, change something and let it go on. A
 * fake clock releases renders that wait for the typing pause. Results are seen in the draw count,
 * the request counts and the images in the view's style.
 */
#include "CorvaneUI/Editors/BufferFixture.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// The image is written to memory as PNG, which is lossless, so a later pixelColor() check sees
// exactly the colour filled in here.
QByteArray png(QColor colour, int width = 8) {
    QImage image(width, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    return bytes;
}

ProjectFileChange changeOf(const QString& path, FileChangeFlags flags = {}) {
    return ProjectFileChange{path, Date(0), flags, std::nullopt};
}

class RemoteImagesTest : public ::testing::Test {
protected:
    const QString doc = QStringLiteral("/home/person/notes/doc.md");
    const QString a = QStringLiteral("/home/person/notes/a.png");
    const QString b = QStringLiteral("/home/person/notes/b.png");

    void open(bool waitForDraw = true) {
        // Three sources name two files, a.png under two spellings. The tests count on this:
        // requests are made for each source, so a change to a.png costs two and a change to b.png
        // one.
        files.remote->put(doc, QByteArrayLiteral("![one](a.png)\n\n![same](./a.png)\n\n![two](b.png)\n"));
        files.remote->put(a, png(Qt::red));
        files.remote->put(b, png(Qt::blue));
        buffer = files.openRemote(doc);
        // The view is built on the buffer, so tests that open a second time reset the view first.
        view = std::make_unique<MarkdownPreviewView>(*buffer, MarkdownPreviewView::Inputs{}, files.clock);
        view->resize(600, 400);
        if (waitForDraw) {
            ASSERT_TRUE(test::runUntil([&] { return view->draws() >= 1; }));
        }
    }
    void TearDown() override {
        // Held reads are let go before the view is taken down, and the loop is spun afterwards, so
        // that whatever they queued runs while the fixture's members still exist.
        files.remote->holdReads(false);
        view.reset();
        test::spinLoop();
    }
    // QImage::cacheKey() changes with the image's contents or object, so an equal key shows that
    // the very same image was kept, and not one decoded again.
    qint64 imageKey(const QString& source) const { return view->style().images.value(source).cacheKey(); }

    // Members are destroyed in reverse order: the view first, then the buffer it shows, then the
    // files and clock beneath both.
    test::BufferFixture files;
    std::unique_ptr<EditorBuffer> buffer;
    std::unique_ptr<MarkdownPreviewView> view;
};

TEST_F(RemoteImagesTest, RefreshesOnlyWhatChanged) {
    open();
    EXPECT_EQ(view->style().images.size(), 3);
    EXPECT_EQ(view->watchedImages().value(a),
              QStringList({QStringLiteral("./a.png"), QStringLiteral("a.png")}));
    // The counts are taken after the first draw, so what follows measures only the refreshes.
    const auto before = files.remote->calls();
    const int drawn = view->draws();

    view->imagesChanged({changeOf(QStringLiteral("/home/person/notes/other.txt"))});
    EXPECT_EQ(view->imageEventSerial(), 0) << "a file no image uses";

    view->imagesChanged({changeOf(b)});
    ASSERT_TRUE(test::runUntil([&] { return files.remote->calls().stats == before.stats + 1; }));
    test::spinLoop();
    EXPECT_EQ(files.remote->calls().reads, before.reads) << "unchanged: one status request, no read";
    EXPECT_EQ(view->draws(), drawn) << "unchanged stamps do not redraw";

    const qint64 old = imageKey(QStringLiteral("a.png"));
    files.remote->put(a, png(Qt::green));
    // The change is reported with a slash at the end of the path and must still match the watched
    // a.png.
    view->imagesChanged({changeOf(a + u'/')});
    ASSERT_TRUE(test::runUntil([&] { return view->draws() == drawn + 1; }));
    EXPECT_NE(imageKey(QStringLiteral("a.png")), old);
    EXPECT_NE(imageKey(QStringLiteral("./a.png")), old) << "both sources of the file changed";

    const int stats = files.remote->calls().stats;
    const int serial = view->imageEventSerial();
    // A rescan flag makes the path irrelevant: /elsewhere holds none of the images, yet the three
    // sources are asked about again.
    view->imagesChanged({changeOf(QStringLiteral("/elsewhere"), FileChangeFlags::mustRescan)});
    EXPECT_EQ(view->imageEventSerial(), serial + 1);
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().stats == stats + 3; }))
        << "a rescan asks about every image again";
}

TEST_F(RemoteImagesTest, AChangeDuringTheRendersLookStartsAnotherLook) {
    open();
    // A change the computer could not be asked about: a.png is no longer known to be fresh.
    files.remote->setAway(ProjectFileError::machineNotConnected(*files.remote->machine()));
    // The event has to arrive while the computer is away. Its look fails, and that leaves a.png
    // open to be asked about by the next render.
    view->imagesChanged({changeOf(a)});
    test::spinLoop();
    files.remote->setAway(std::nullopt);
    files.remote->put(a, png(Qt::green));
    files.remote->holdReads(true);
    // Typing only schedules a render; moving the clock on by the pause starts it.
    test::typeInto(*buffer, buffer->length(), QStringLiteral("\nmore\n"));
    files.clock.advance(MarkdownPreviewView::pause);
    // Two reads wait because both spellings of a.png are looked at. b.png is still fresh and adds
    // none.
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 2; }))
        << "the render reads a.png";
    files.remote->put(a, png(Qt::yellow));
    view->imagesChanged({changeOf(a)});
    // The count is taken while the reads are still held, so the two status requests expected below
    // belong to the look that follows the render's.
    const int stats = files.remote->calls().stats;
    files.remote->holdReads(false);
    ASSERT_TRUE(test::runUntil([&] { return view->draws() >= 2; }));
    EXPECT_TRUE(test::runUntil([&] { return files.remote->calls().stats == stats + 2; }))
        << "a second look at both sources of the changed file, not at the fresh one";
    EXPECT_TRUE(test::runUntil([&] {
        return view->style().images.value(QStringLiteral("a.png")).pixelColor(0, 0) == QColor(Qt::yellow);
    }));
}

// While a refresh looks, another change starts a look of its own; the first one's answer is dropped.
TEST_F(RemoteImagesTest, ARefreshOvertakenByAChangeAppliesTheLaterLook) {
    open();
    const int drawn = view->draws();
    files.remote->put(a, png(Qt::green));
    files.remote->holdReads(true);
    view->imagesChanged({changeOf(a)});
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 2; }));
    files.remote->put(a, png(Qt::yellow));
    view->imagesChanged({changeOf(a)});
    // Two reads from the first look and two from the second wait together, which proves that both
    // are under way before either can answer.
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() == 4; }));
    files.remote->holdReads(false);
    ASSERT_TRUE(test::runUntil([&] { return view->draws() == drawn + 1; }));
    test::spinLoop();
    // Spinning the loop gives the overtaken look time to finish. A second draw here would mean
    // that its answer was applied too.
    EXPECT_EQ(view->draws(), drawn + 1);
    EXPECT_EQ(view->style().images.value(QStringLiteral("a.png")).pixelColor(0, 0), QColor(Qt::yellow));
}

TEST_F(RemoteImagesTest, AwayComputerKeepsTheCachedImages) {
    open();
    const qint64 old = imageKey(QStringLiteral("b.png"));
    files.remote->setAway(ProjectFileError::machineNotConnected(*files.remote->machine()));
    // The file really changes while the computer is away, so an unchanged key below can only come
    // from the cache.
    files.remote->put(b, png(Qt::yellow));
    test::typeInto(*buffer, buffer->length(), QStringLiteral("\nmore\n"));
    files.clock.advance(MarkdownPreviewView::pause);
    ASSERT_TRUE(test::runUntil([&] { return view->draws() >= 2; }));
    EXPECT_EQ(imageKey(QStringLiteral("b.png")), old);
    EXPECT_EQ(view->style().images.size(), 3);
}

// Taken down at every wait, nothing freed is touched (AddressSanitizer watches).
TEST_F(RemoteImagesTest, TakenDownWhileWaitingTouchesNothingFreed) {
    // While the render's look waits for the computer.
    files.remote->holdReads(true);
    open(false);
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() > 0; }));
    view.reset();
    files.remote->holdReads(false);
    test::spinLoop();

    // While a refresh waits.
    open();
    files.remote->holdReads(true);
    files.remote->put(a, png(Qt::green));
    view->imagesChanged({changeOf(a)});
    ASSERT_TRUE(test::runUntil([&] { return files.remote->waitingReads() > 0; }));
    view.reset();
    files.remote->holdReads(false);
    test::spinLoop();

    // While a render waits for its pause, and while it parses.
    open();
    // The view goes before the clock moves, so the pause runs out with no view left. In the second
    // half the clock moves first and the view goes while the started render is under way.
    test::typeInto(*buffer, 0, QStringLiteral("x"));
    view.reset();
    files.clock.advance(MarkdownPreviewView::pause);
    open();
    test::typeInto(*buffer, 0, QStringLiteral("y"));
    files.clock.advance(MarkdownPreviewView::pause);
    view.reset();
    test::spinLoop();

    // While the start line's scroll waits for the next turn.
    MarkdownPreviewView::Inputs inputs;
    inputs.startLine = 3;
    view = std::make_unique<MarkdownPreviewView>(*buffer, inputs, files.clock);
    // The first draw must have happened, since the scroll to the start line is what is left for
    // the next turn of the loop.
    ASSERT_TRUE(test::runUntil([&] { return view->draws() >= 1; }));
    view.reset();
    test::spinLoop();
}

TEST(PreviewLocalImages, AChangedLocalImageShowsAtTheNextRender) {
    test::BufferFixture files;
    files.write(QStringLiteral("pic.png"), png(Qt::red));
    files.write(QStringLiteral("doc.md"), QByteArrayLiteral("![p](pic.png)\n"));
    auto buffer = files.open(QStringLiteral("doc.md"));
    MarkdownPreviewView view(*buffer, {}, files.clock);
    ASSERT_TRUE(test::runUntil([&] { return view.draws() >= 1; }));
    EXPECT_EQ(view.style().images.value(QStringLiteral("pic.png")).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(view.watchedImages().isEmpty()) << "a document here is never watched";
    files.write(QStringLiteral("pic.png"), png(Qt::blue, 9));
    // No change event is sent for a local image; the render that typing brings about has to find
    // the new file by itself. The new picture is 9 pixels wide where the old one has 8, so it
    // differs in more than colour.
    test::typeInto(*buffer, buffer->length(), QStringLiteral("\ntext\n"));
    files.clock.advance(MarkdownPreviewView::pause);
    ASSERT_TRUE(test::runUntil([&] {
        return view.style().images.value(QStringLiteral("pic.png")).pixelColor(0, 0) == QColor(Qt::blue);
    }));
}

} // namespace
} // namespace corvane

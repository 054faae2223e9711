/*
 * Checks how image sources in a Markdown preview become files, how those files are read and
 * decoded, and how the same is asked of another computer's file system. A read returns a stamp for
 * each source it could use, with bytes when the stamp is not the one passed in as known. The tests
 * therefore read once, collect the stamps and read again. Decoding is a separate step that takes
 * what a read returned.
 */
#include "CorvaneUI/FileViews/MarkdownPreviewImages.h"

#include "support/Coroutines.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QDir>
#include <QImage>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace corvane {
namespace {

using namespace MarkdownPreviewImages;

TEST(MarkdownPreviewImages, LocalSourcesResolveAgainstTheFolder) {
    // With this folder a relative source loses its fragment, percent escapes and surrounding
    // blanks, and its dot segments are folded: "../up.png" under /p gives /up.png. Absolute paths
    // and file URLs work without a folder, whatever the scheme's case. Web and data URLs, a
    // leading double slash, a drive letter and a source with no path left give no value.
    const std::optional<QString> p = QStringLiteral("/p");
    const struct {
        const char* source;
        std::optional<QString> folder;
        std::optional<QString> expected;
    } cases[] = {
        {"images/a.png", p, QStringLiteral("/p/images/a.png")},
        {"./a.png#x", p, QStringLiteral("/p/a.png")},
        {"a%20b.png", p, QStringLiteral("/p/a b.png")},
        {" \ta.png\t ", p, QStringLiteral("/p/a.png")},
        {"../up.png", p, QStringLiteral("/up.png")},
        {"images/a.png", std::nullopt, std::nullopt},
        {"/abs/a.png?v=1", std::nullopt, QStringLiteral("/abs/a.png")},
        {"file:///abs/a.png", std::nullopt, QStringLiteral("/abs/a.png")},
        {"FILE:///abs/./b.png", std::nullopt, QStringLiteral("/abs/b.png")},
        {"http://example.com/a.png", p, std::nullopt},
        {"HTTPS://example.com/a.png", p, std::nullopt},
        {"//example.com/a.png", p, std::nullopt},
        {"data:image/png;base64,AAAA", p, std::nullopt},
        {"C:\\pictures\\a.png", p, std::nullopt},
        {"#only", p, std::nullopt},
        {"   ", p, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localURL(QString::fromUtf8(c.source), c.folder), c.expected) << c.source;
}

MarkdownPreview imagesOf(const QStringList& sources) {
    QString text;
    // The blank line after each reference puts every image in a paragraph of its own.
    for (const QString& source : sources)
        text += QStringLiteral("![x](%1)\n\n").arg(source);
    return MarkdownPreview::parsing(text);
}

// ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(MarkdownPreviewImages, LocalReadsSkipUnchangedStampsAndUnreadableFiles) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    write(folder + QStringLiteral("/a.png"), "pixels");
    QDir(folder).mkdir(QStringLiteral("folder.png"));
    // The link's target does not exist, so the name is in the folder but there is nothing to read
    // behind it.
    QFile::link(folder + QStringLiteral("/nowhere.png"), folder + QStringLiteral("/broken.png"));
    // The two resized files sit on either side of the limit: sizeLimit + 1 bytes is left out and
    // exactly sizeLimit bytes is read. Resizing avoids writing that much content.
    QFile big(folder + QStringLiteral("/big.png"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(sizeLimit + 1));
    big.close();
    write(folder + QStringLiteral("/limit.png"), QByteArray());
    QFile limit(folder + QStringLiteral("/limit.png"));
    ASSERT_TRUE(limit.resize(sizeLimit));

    const MarkdownPreview preview = imagesOf(
        {QStringLiteral("a.png"), QStringLiteral("folder.png"), QStringLiteral("broken.png"),
         QStringLiteral("big.png"), QStringLiteral("limit.png"), QStringLiteral("https://x.org/w.png")});
    // No stamps are known yet, so both readable files come back with data. The folder, the broken
    // link, the oversized file and the web address have no entry at all.
    const auto first = read(preview, folder, {});
    EXPECT_EQ(QSet<QString>(first.keyBegin(), first.keyEnd()),
              QSet<QString>({QStringLiteral("a.png"), QStringLiteral("limit.png")}));
    ASSERT_TRUE(first.value(QStringLiteral("a.png")).data);
    EXPECT_EQ(*first.value(QStringLiteral("a.png")).data, QByteArray("pixels"));
    EXPECT_EQ(first.value(QStringLiteral("limit.png")).data->size(), sizeLimit);

    QHash<QString, Stamp> known;
    for (auto it = first.begin(); it != first.end(); ++it)
        known.insert(it.key(), it->stamp);
    const auto again = read(preview, folder, known);
    // An unchanged file keeps its entry, with the same stamp and no data, which tells it apart
    // from a file that could not be read.
    EXPECT_EQ(again.value(QStringLiteral("a.png")),
              (File{known.value(QStringLiteral("a.png")), std::nullopt}));

    // Touched: a new modification time reads it again.
    struct utimbuf times {
        1000000000, 1000000000
    };
    // The bytes stay the same and only the times are set, so the new read is owed to the stamp
    // alone.
    ASSERT_EQ(::utime(QFile::encodeName(folder + QStringLiteral("/a.png")).constData(), &times), 0);
    const auto touched = read(preview, folder, known);
    ASSERT_TRUE(touched.value(QStringLiteral("a.png")).data);
    EXPECT_NE(touched.value(QStringLiteral("a.png")).stamp, known.value(QStringLiteral("a.png")));
}

// Sixteen references to one large picture read it once and decode it once, to the decoded box: the sources
// share one image's pixels, and a picture past the box is made smaller keeping its shape.
TEST(MarkdownPreviewImages, ManyReferencesToOneLargePictureShareOneSmallerImage) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    QImage picture(5600, 2800, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(folder + QStringLiteral("/big.png")));
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(folder + QStringLiteral("/small.png")));
    QStringList sources{QStringLiteral("small.png")};
    // The query is no part of the file's path, so the sixteen sources are different keys for one
    // file. With small.png they make the 17 entries expected below.
    for (int i = 1; i <= 16; ++i)
        sources.append(QStringLiteral("big.png?%1").arg(i));
    const auto files = read(imagesOf(sources), folder, {});
    ASSERT_EQ(files.size(), 17);
    const auto images = decoded(files);
    ASSERT_EQ(images.size(), 17);
    const QImage first = images.value(QStringLiteral("big.png?1"));
    // The picture is twice as wide as high, 5600 by 2800, so at the decoded width its height must
    // be half of that.
    EXPECT_EQ(first.size(), QSize(decodedWidth, decodedWidth / 2));
    // Equal addresses from constBits() show shared pixels; equal contents would also pass for
    // separate copies.
    for (int i = 2; i <= 16; ++i)
        EXPECT_EQ(images.value(QStringLiteral("big.png?%1").arg(i)).constBits(), first.constBits()) << i;
    EXPECT_EQ(images.value(QStringLiteral("small.png")).size(), QSize(40, 30));
}

TEST(MarkdownPreviewImages, AnotherComputerIsAskedOnlyWhatItMustAnswer) {
    test::FakeProjectFileSystem there;
    there.put(QStringLiteral("/p/a.png"), "a");
    there.put(QStringLiteral("/p/b.png"), "b");
    const MarkdownPreview preview =
        imagesOf({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("gone.png"),
                  QStringLiteral("https://x.org/w.png")});
    const MachineLook first = test::runTask(look(preview, QStringLiteral("/p"), there, {}, {}));
    // Being answered is not the same as having a file: gone.png counts as answered because the
    // computer said it is not there, yet it has no entry in files. The web address is not asked
    // about.
    EXPECT_EQ(first.answered,
              QSet<QString>({QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("gone.png")}));
    ASSERT_EQ(first.files.size(), 2);
    EXPECT_EQ(*first.files.value(QStringLiteral("a.png")).data, QByteArray("a"));

    QHash<QString, Stamp> known;
    for (auto it = first.files.begin(); it != first.files.end(); ++it)
        known.insert(it.key(), it->stamp);
    const auto before = there.calls();
    // The last argument names sources already known to be fresh. b.png is in it, so its known
    // stamp is handed back without a request and it is not listed as answered.
    const MachineLook again =
        test::runTask(look(preview, QStringLiteral("/p"), there, known, {QStringLiteral("b.png")}));
    EXPECT_EQ(there.calls().stats, before.stats + 1)
        << "one status request for the unchanged a.png, none for fresh b.png";
    EXPECT_EQ(again.files.value(QStringLiteral("a.png")),
              (File{known.value(QStringLiteral("a.png")), std::nullopt}));
    EXPECT_EQ(again.files.value(QStringLiteral("b.png")),
              (File{known.value(QStringLiteral("b.png")), std::nullopt}));
    EXPECT_FALSE(again.answered.contains(QStringLiteral("b.png")));

    there.setAway(ProjectFileError::machineNotConnected(*there.machine()));
    const MachineLook away = test::runTask(look(preview, QStringLiteral("/p"), there, known, {}));
    // An empty answered set lets the caller tell "could not ask" from "asked and gone", so cached
    // pictures need not be dropped when the connection is lost.
    EXPECT_TRUE(away.answered.isEmpty());
    EXPECT_EQ(away.files.size(), 2) << "known stamps kept, nothing for the rest";
    EXPECT_FALSE(away.files.value(QStringLiteral("a.png")).data);
}

} // namespace
} // namespace corvane

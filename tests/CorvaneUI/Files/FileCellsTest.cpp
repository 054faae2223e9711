/*
 * Checks the words of notices, the short form of symbolic link targets, and how file icons are
 * drawn and cached. The notice and link tests call static functions with all they need passed in.
 * The icon cache lasts as long as the process, so the icon tests use extensions of their own and
 * compare counts by difference. Two of them also work on QIcon's theme settings, which are global
 * to the process, and skip where the theme they need is not installed.
 */
#include "CorvaneUI/Files/FileCells.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

const MachineID studioCells = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

TEST(FileNoticeText, TheWordsOfEachNotice) {
    MachineBadge badge = MachineBadge::unknown(studioCells);
    badge.name = QStringLiteral("studio");
    // A fixed locale keeps the comma in "1,200" independent of the settings of the computer
    // running the tests.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using K = FileNotice::Kind;
    // The state is given only for unreadWhileAway, where it chooses between "unreachable" and
    // "still connecting". Without a badge that notice speaks of "another computer".
    struct Case {
        K kind;
        std::optional<MachineBadge> badge;
        std::optional<MachineState> state;
        QString words;
    };
    // The reason for a failed read is fitted into a sentence: "Permission denied." loses its
    // capital and its full stop before "on studio." follows. A listingNotice is shown as it came.
    // With 1200 names left out and two of them kept, the remainder is 1200 - 2 = 1,198.
    const QList<Case> cases{
        {K::cantBeRead(QStringLiteral("Permission denied.")), badge, std::nullopt,
         QStringLiteral("Can't be read: permission denied on studio.")},
        {K::namesCantBeShown(1), badge, std::nullopt, QStringLiteral("1 name can't be shown")},
        {K::namesCantBeShown(1200), badge, std::nullopt, QStringLiteral("1,200 names can't be shown")},
        // Each left out is named, its bytes that are not UTF-8 escaped; past the names kept, the rest
        // counted.
        {K::namesCantBeShown(2, {QStringLiteral("caf\\351.txt"), QStringLiteral("\\377\\376")}), badge,
         std::nullopt, QStringLiteral("2 names can't be shown: caf\\351.txt, \\377\\376")},
        {K::namesCantBeShown(1200, {QStringLiteral("a\\377"), QStringLiteral("b\\377")}), badge, std::nullopt,
         QStringLiteral("1,200 names can't be shown: a\\377, b\\377 and 1,198 more")},
        {K::listingNotice(QStringLiteral("As listed.")), badge, std::nullopt, QStringLiteral("As listed.")},
        {K::unreadWhileAway(), badge, MachineState::unreachable(Date(), {}),
         QStringLiteral("Can't be read while studio is unreachable.")},
        {K::unreadWhileAway(), badge, MachineState::connected(),
         QStringLiteral("Can't be read while studio is still connecting.")},
        {K::unreadWhileAway(), std::nullopt, MachineState::unreachable(Date(), {}),
         QStringLiteral("Can't be read while another computer is not connected.")},
        {K::tooManyTerminals(), badge, std::nullopt,
         QStringLiteral("studio has too many open terminals for its files to be read; close one.")},
    };
    for (const Case& c : cases) {
        // These notices belong to no folder, so the words depend on the kind, the badge, the state
        // and the locale alone.
        const FileNotice notice(c.kind, {});
        EXPECT_EQ(FileNoticeText::text(notice, c.badge, c.state, english), c.words);
    }

    // A folder of this computer names it so.
    const auto here = std::make_shared<FileNode>(FileEntry{QStringLiteral("/r/"), QStringLiteral("r"), true},
                                                 std::weak_ptr<FileNode>(), QString(), std::nullopt, false,
                                                 std::nullopt, std::nullopt);
    const FileNotice denied(K::cantBeRead(QStringLiteral("Permission denied.")), here);
    // Here the notice has a folder and there is no badge, and the words name this computer.
    EXPECT_EQ(FileNoticeText::text(denied, std::nullopt, std::nullopt, english),
              QStringLiteral("Can't be read: permission denied on this computer."));
}

TEST(SymbolicLink, TargetsInsideTheRootUnderHomeAndElsewhere) {
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link. Targets come back resolved, so the
    // expected "/elsewhere" path must be built on the resolved base.
    const QString base = QDir(dir.path()).canonicalPath();
    QDir().mkpath(base + QStringLiteral("/home/me"));
    QDir().mkpath(base + QStringLiteral("/project/src"));
    QDir().mkpath(base + QStringLiteral("/elsewhere"));
    test::writeFile(base + QStringLiteral("/project/src/main.c"), "x");
    const QString root = base + QStringLiteral("/project");
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/src/main.c"), root + QStringLiteral("/main-link")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/home/me"), root + QStringLiteral("/home-link")));
    ASSERT_TRUE(QFile::link(base + QStringLiteral("/elsewhere"), root + QStringLiteral("/far")));
    // The root reached through a link of its own.
    ASSERT_TRUE(QFile::link(root, base + QStringLiteral("/via")));
    // Home is passed in as an argument, so a folder made for the test can play its part.
    const QString home = base + QStringLiteral("/home/me");

    // A target inside the root is given relative to it.
    EXPECT_EQ(SymbolicLink::target(root + QStringLiteral("/main-link"), root, home),
              QStringLiteral("src/main.c"));
    // The root is passed as "/via" while the target resolves to a path under "/project". The two
    // share a prefix only once the root is resolved too, and without that the full path would come
    // back.
    EXPECT_EQ(
        SymbolicLink::target(base + QStringLiteral("/via/main-link"), base + QStringLiteral("/via"), home),
        QStringLiteral("src/main.c"));
    // A target that is the home folder itself shortens to the tilde alone.
    EXPECT_EQ(SymbolicLink::target(root + QStringLiteral("/home-link"), root, home), QStringLiteral("~"));
    EXPECT_EQ(SymbolicLink::target(root + QStringLiteral("/far"), root, home),
              base + QStringLiteral("/elsewhere"));
    // A plain file has no target, which is how callers can tell it from a link.
    EXPECT_EQ(SymbolicLink::target(root + QStringLiteral("/src/main.c"), root, home), std::nullopt);
    EXPECT_EQ(
        SymbolicLink::help(QStringLiteral("main-link"), QStringLiteral("src/main.c")),
        QStringLiteral("\u201Cmain-link\u201D is a link to src/main.c. Edits are saved to src/main.c."));
}

TEST(FileIcons, OneIconPerLowerCasedExtensionAndOneLinkedVariantEach) {
    // The cache is the process's: an extension no other test draws.
    const int before = FileIcons::cachedCount();
    const QIcon upper = FileIcons::icon(false, QStringLiteral("ADOC"));
    const QIcon lower = FileIcons::icon(false, QStringLiteral("adoc"));
    EXPECT_EQ(upper.cacheKey(), lower.cacheKey());
    // The link flag is the only thing that varies between these nodes besides the name.
    const auto node = [](const QString& name, bool link) {
        return FileNode(FileEntry{QStringLiteral("/p/") + name, name, false, link, false}, {}, name,
                        std::nullopt, false, std::nullopt, std::nullopt);
    };
    const QIcon a = FileIcons::icon(node(QStringLiteral("a.adoc"), true));
    const QIcon b = FileIcons::icon(node(QStringLiteral("B.ADOC"), true));
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_NE(a.cacheKey(), lower.cacheKey());
    // Four icons were asked for and two entries were added: the plain one for "adoc" and its
    // linked variant. Neither case nor file name adds another.
    EXPECT_EQ(FileIcons::cachedCount() - before, 2);

    // Without a theme the drawn forms show: something is painted, and the link's arrow lies lower left.
    const QImage image = a.pixmap(16, 16).toImage();
    int painted = 0;
    // Rows 8 to 15 and columns 0 to 7 are the lower left quarter of the 16 by 16 icon.
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(painted, 0);
    EXPECT_FALSE(FileIcons::icon(true, QString()).pixmap(16, 16).isNull());
}

// Outside a desktop that names its theme, files still show their type's icon: an image and an archive differ.
TEST(FileIcons, FilesShowTheirTypesIconWhereTheDesktopNamesNoTheme) {
    // All three settings are read before the first is changed, because they apply to the whole
    // process.
    const QString before = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setFallbackThemeName(QString());
    // The icons are expected from this theme, so without it there would be nothing to tell the two
    // types apart.
    if (!QFile::exists(QStringLiteral("/usr/share/icons/Adwaita/index.theme"))) {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(before);
        GTEST_SKIP() << "no common icon theme installed";
    }
    // Extensions no other test draws: the cache is the process's.
    const QImage image = FileIcons::icon(false, QStringLiteral("tiff")).pixmap(16, 16).toImage();
    const QImage archive = FileIcons::icon(false, QStringLiteral("7z")).pixmap(16, 16).toImage();
    // An EXPECT lets the test go on after a failure, so the lines that put the settings back still
    // run.
    EXPECT_NE(image, archive);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(before);
    QIcon::setFallbackThemeName(fallback);
}

// With an icon theme that has the link emblem, the emblem takes the lower left corner only: the rest of the
// icon is the type's own, so a link to a folder and one to a file look like their targets.
TEST(FileIcons, ALinksThemedEmblemSitsInACorner) {
    const QString before = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    // The offscreen platform looks in the resources only.
    QIcon::setThemeSearchPaths(paths + QStringList{QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    // The comparison needs a linked variant drawn with the themed emblem, so the test is skipped
    // where no theme offers one.
    if (QIcon::fromTheme(QStringLiteral("emblem-symbolic-link")).isNull()) {
        QIcon::setThemeName(before);
        QIcon::setThemeSearchPaths(paths);
        GTEST_SKIP() << "no icon theme with the link emblem";
    }
    // Extensions no other test draws: the cache is the process's.
    for (const QString& extension : {QStringLiteral("cornerpng"), QStringLiteral("cornerzip")}) {
        const auto node = FileNode(FileEntry{QStringLiteral("/p/a.") + extension, QStringLiteral("a.") + extension,
                                             false, true, false},
                                   {}, QStringLiteral("a.") + extension, std::nullopt, false, std::nullopt,
                                   std::nullopt);
        // Both images are brought to one pixel format, since equal colours could otherwise be
        // stored as different values.
        const QImage base = FileIcons::icon(false, extension).pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32);
        const QImage linked = FileIcons::icon(node).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // The corner holds 8 * 8 = 64 of the 256 pixels, which leaves 192 outside.
        int sameOutside = 0, outside = 0, changedInCorner = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool corner = x < 8 && y >= 8;
                const bool same = base.pixel(x, y) == linked.pixel(x, y);
                if (corner) changedInCorner += !same;
                else {
                    ++outside;
                    sameOutside += same;
                }
            }
        // All 192 outer pixels must match the plain icon; a single one touched by the emblem makes
        // the counts differ.
        EXPECT_EQ(sameOutside, outside) << extension.toStdString();
        // Without this check an icon with no emblem drawn would pass as well.
        EXPECT_GT(changedInCorner, 0) << extension.toStdString();
    }
    QIcon::setThemeName(before);
    QIcon::setThemeSearchPaths(paths);
}

} // namespace
} // namespace corvane

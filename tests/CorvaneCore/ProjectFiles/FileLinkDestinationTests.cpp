/*
 * Checks how a clicked text or URL becomes a decision about what to open: the editor, the default
 * application, a reveal of the file, a copied path, or nothing. The fixture lays real files out in
 * a project folder and an outside folder, and clicked() resolves a text with the outside folder as
 * the working folder. Table rows compare whole Destination values, so the kind of decision and its
 * path, URL or location are checked together. Later tests pass a handler or lookups of their own
 * in place of the system's answers. The on-machine test works from FilePeek values built in memory
 * and touches no disk.
 */
#include "CorvaneCore/ProjectFiles/FileLink.h"

#include "ProjectFilesTestSupport.h"
#include "QStringPrinting.h"

#include <QHash>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using Destination = FileLink::Destination;

namespace corvane {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in namespace
// corvane beside FileLink. Only the line of a location is printed: two destinations that differ in
// the column alone fail the comparison yet print the same text.
void PrintTo(const FileLink::Destination& d, std::ostream* out) {
    *out << "kind " << int(d.kind()) << " path " << qPrintable(d.path()) << " url "
         << qPrintable(d.url().toString());
    if (d.location()) *out << " line " << d.location()->line();
}
} // namespace corvane

namespace {

// A project folder and an outside folder with files of every kind that decides a link.
class LinkDestinations : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test and calls this first, so files that one test
    // adds to the outside folder aren't there for the next.
    void SetUp() override {
        project = folder.make("project/");
        outside = folder.make("outside/");
        // The explicit length of 6 keeps the two NUL bytes; without it the QByteArray would end at
        // the first of them.
        folder.make("project/image.png", QByteArray("\x89PNG\0\0", 6));
        folder.make("outside/notes.txt", "plain text\n");
        folder.make("outside/image.png", QByteArray("\x89PNG\0\0", 6));
        folder.make("outside/page.html", "<p>page</p>");
        // This file and app.desktop don't go through executable(), so the fixture doesn't mark
        // them as programs; the tests still expect both to be revealed rather than opened.
        folder.make("outside/run.command", "echo hi\n");
        folder.make("outside/app.desktop", "[Desktop Entry]\n");
        executable("outside/script.sh", "#!/bin/sh\necho hi\n");
        // The literal is split because E is a hexadecimal digit and would otherwise be read as
        // part of the \x7f escape. The length of 5 counts that byte, the three letters and the
        // NUL.
        executable("outside/tool.AppImage", QByteArray("\x7f"
                                                       "ELF\0",
                                                       5));
        // Gives the project a second path from outside it, to test that a file reached through a
        // link still counts as a project file.
        folder.link("via", project);
        // A FIFO exists but is neither a regular file nor a folder. Opening one to read normally
        // blocks until a writer appears, so code that looked at its contents that way would hang
        // here.
        EXPECT_EQ(::mkfifo(QFile::encodeName(folder.path("outside/pipe")).constData(), 0600), 0);
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion returns without a value and can't
    // be used in a function that returns the path. The mode is set with chmod, which the process's
    // umask doesn't reduce.
    QString executable(const QString& relative, const QByteArray& bytes) {
        const QString path = folder.make(relative, bytes);
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
        return path;
    }

    // The destination of a text clicked in a terminal whose working folder is the outside folder.
    Destination clicked(const QString& text, const FileLink::Handler& handler = {},
                        const FileLink::LocalLookups& lookups = FileLink::LocalLookups{}) const {
        return FileLink::destination(text, outside, project, folder.root(), handler, lookups);
    }

    test::TemporaryFolder folder;
    QString project;
    QString outside;
};

} // namespace

// A project file goes to the editor even when it is an image. Outside the project the kind of file
// decides: plain text is edited, images, pages and folders go to the default application, and
// whatever could run, or is no regular file, is revealed.
TEST_F(LinkDestinations, DecideByWhatTheFileIsAndWhereItLies) {
    const QString o = outside + u'/';
    struct Case {
        QString text;
        Destination expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"notes.txt:4:2", Destination::editor(o + "notes.txt", TextLocation(4, 2))},
             {"(notes.txt).", Destination::editor(o + "notes.txt", std::nullopt)},
             {project + "/image.png", Destination::editor(project + "/image.png", std::nullopt)},
             {folder.path("via/image.png:3"),
              Destination::editor(folder.path("via/image.png"), TextLocation(3))},
             {"image.png", Destination::defaultApp(QUrl::fromLocalFile(o + "image.png"))},
             {"page.html", Destination::defaultApp(QUrl::fromLocalFile(o + "page.html"))},
             {"../project/", Destination::defaultApp(QUrl::fromLocalFile(project))},
             {"pipe", Destination::revealInFinder(o + "pipe")},
             {"script.sh", Destination::revealInFinder(o + "script.sh")},
             {"run.command", Destination::revealInFinder(o + "run.command")},
             {"app.desktop", Destination::revealInFinder(o + "app.desktop")},
             {"missing.txt", Destination::nothingThere()},
             {"/nowhere/at/all.txt", Destination::nothingThere()},
             {"https://example.com/a.txt", Destination::unhandled()},
             {"   ", Destination::unhandled()},
         })
        EXPECT_EQ(clicked(c.text), c.expected) << qPrintable(c.text);

    EXPECT_EQ(FileLink::destination("notes.txt", std::nullopt, project, folder.root(), {}),
              Destination::nothingThere())
        << "a relative path without a working folder";
}

TEST_F(LinkDestinations, RevealFilesThatWouldRunWhateverApplicationOpensThem) {
    // The contents are the same for all five, so their names must decide. The capitals in
    // setup.MSI check that the extension is compared without regard to case.
    for (const char* name : {"app.jar", "setup.exe", "setup.MSI", "tool.deb", "tool.rpm"})
        folder.make(QStringLiteral("outside/") + name, "PK");
    // Same contents and extension as notes.txt, so the handler's answer is all that can send the
    // two to different destinations.
    folder.make("outside/other.txt", "plain text\n");
    // Each file has an application that opens it; only a terminal would run a text file.
    const FileLink::Handler handler = [&](const QString& path) -> std::optional<QString> {
        if (path.endsWith("/notes.txt")) return QStringLiteral("org.gnome.Terminal.desktop");
        return QStringLiteral("org.example.Handler.desktop");
    };
    const QString o = outside + u'/';
    struct Case {
        QString text;
        Destination expected;
    };
    // image.png shows that having a handler doesn't by itself cause a reveal: it still goes to the
    // default application.
    for (const Case& c : std::initializer_list<Case>{
             {"script.sh", Destination::revealInFinder(o + "script.sh")},
             {"run.command", Destination::revealInFinder(o + "run.command")},
             {"app.jar", Destination::revealInFinder(o + "app.jar")},
             {"setup.exe", Destination::revealInFinder(o + "setup.exe")},
             {"setup.MSI", Destination::revealInFinder(o + "setup.MSI")},
             {"tool.deb", Destination::revealInFinder(o + "tool.deb")},
             {"tool.rpm", Destination::revealInFinder(o + "tool.rpm")},
             {"tool.AppImage", Destination::revealInFinder(o + "tool.AppImage")},
             {"app.desktop", Destination::revealInFinder(o + "app.desktop")},
             {"notes.txt", Destination::revealInFinder(o + "notes.txt")},
             {"other.txt", Destination::editor(o + "other.txt", std::nullopt)},
             {"image.png", Destination::defaultApp(QUrl::fromLocalFile(o + "image.png"))},
             // A project file opens in the editor whatever would open it.
             {project + "/image.png", Destination::editor(project + "/image.png", std::nullopt)},
         })
        EXPECT_EQ(clicked(c.text, handler), c.expected) << qPrintable(c.text);
}

TEST_F(LinkDestinations, RevealBundlesThatWouldLaunch) {
    // This computer marks no folder as an application or a package; a lookup that does stands in.
    const auto kinds = [](const QString& path) {
        if (path.endsWith(".app")) return FileLink::Kind::application;
        if (path.endsWith(".prefpane") || path.endsWith(".pages") || path.endsWith(".term"))
            return FileLink::Kind::package;
        return FileLink::Kind::missing;
    };
    const FileLink::Handler handler = [](const QString& path) -> std::optional<QString> {
        if (path.endsWith(".term")) return QStringLiteral("com.apple.Terminal");
        return QStringLiteral("com.example.Editor");
    };
    // Only the kind lookup is replaced; the designated initializer leaves the other members at
    // their defaults.
    const FileLink::LocalLookups lookups{.kind = kinds};
    EXPECT_EQ(clicked("/A/Some.app", handler, lookups), Destination::revealInFinder("/A/Some.app"));
    EXPECT_EQ(clicked("/A/x.prefpane", handler, lookups), Destination::revealInFinder("/A/x.prefpane"));
    // x.term and doc.pages are both packages and differ only in their handler: the terminal leads
    // to a reveal, the editor to an ordinary opening. x.prefpane has that same harmless handler
    // and is revealed all the same, so its name must count.
    EXPECT_EQ(clicked("/A/x.term", handler, lookups), Destination::revealInFinder("/A/x.term"));
    EXPECT_EQ(clicked("/A/doc.pages", handler, lookups),
              Destination::defaultApp(QUrl::fromLocalFile("/A/doc.pages")));
}

TEST_F(LinkDestinations, FileURLsOnThisComputerOnly) {
    const QString notes = outside + "/notes.txt";
    const FileLink::LocalLookups lookups{
        .isThisMac = [](const QString& host) { return host == u"box" || host == u"box.example.org"; }};
    for (const QString& host : {QString(), QStringLiteral("localhost"), QStringLiteral("BOX.example.org."),
                                QStringLiteral("box"), QStringLiteral("127.0.0.1")})
        EXPECT_EQ(clicked("file://" + host + notes + ":7", {}, lookups),
                  Destination::editor(notes, TextLocation(7)))
            << qPrintable(host);
    // The path does exist here, but the URL names another computer, so the local file must not be
    // opened in its place.
    EXPECT_EQ(clicked("file://elsewhere" + notes, {}, lookups), Destination::nothingThere());
    EXPECT_EQ(clicked("file:relative/notes.txt", {}, lookups), Destination::nothingThere());
    // The scheme is matched in any case, and a single slash after it is enough.
    EXPECT_EQ(clicked("FILE:" + notes, {}, lookups), Destination::editor(notes, std::nullopt));

    // A page opens by the URL as written, so the browser lands on its anchor.
    const QString page = outside + "/page.html";
    // The host is dropped from the expected URL while the fragment stays.
    EXPECT_EQ(clicked("file://localhost" + page + "#part", {}, lookups),
              Destination::defaultApp(QUrl("file://" + page + "#part")));
    EXPECT_EQ(clicked("file://" + page, {}, lookups), Destination::defaultApp(QUrl::fromLocalFile(page)));
}

TEST(FileLinkURL, ReadsFileURLs) {
    // No value means the text is no file URL at all. A file URL that can't be used gives a value
    // with an empty path instead, as the loop below checks, so callers have to test both.
    EXPECT_EQ(FileLink::fileURL(u"/plain/path"), std::nullopt);
    EXPECT_EQ(FileLink::fileURL(u"http://x/y"), std::nullopt);

    // Outer spaces go, the scheme and host are lower-cased and the host's last dot is removed.
    // "%20" is decoded in path but stays encoded in url, which also keeps the query and fragment
    // and loses the host.
    const auto full = FileLink::fileURL(u"  File://Host.Example./a%20b/c.md?q=1#sec  ");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->path, "/a b/c.md");
    EXPECT_EQ(full->host, "host.example");
    EXPECT_EQ(full->fragment, QStringLiteral("sec"));
    EXPECT_EQ(full->url, QUrl("file:///a%20b/c.md?q=1#sec"));

    // In turn: a relative path, an encoded NUL and a space in the host.
    for (const char* unusable : {"file:relative/x", "file:///a%00b", "file://exa mple/x"}) {
        const auto url = FileLink::fileURL(QString::fromUtf8(unusable));
        ASSERT_TRUE(url) << unusable;
        EXPECT_EQ(url->path, QString()) << unusable;
    }
}

TEST(FileLinkURL, KnowsThisComputerByItsHostName) {
    // The buffer is zeroed and one byte longer than the size passed below, so the text is
    // terminated even if the system cuts a long name without ending it.
    char buffer[257] = {};
    ASSERT_EQ(::gethostname(buffer, 256), 0);
    const QString name = QString::fromUtf8(buffer).toLower();
    EXPECT_TRUE(FileLink::namesThisMac(name));
    // The first label alone is enough: for a computer called box.example.org this asks about
    // "box".
    EXPECT_TRUE(FileLink::namesThisMac(name.section(u'.', 0, 0)));
    EXPECT_TRUE(FileLink::namesThisMac("::1"));
    EXPECT_FALSE(FileLink::namesThisMac(name + "-other"));
    // An empty name is refused here, although a file URL without a host is accepted, so the URL
    // code must settle that case itself.
    EXPECT_FALSE(FileLink::namesThisMac(QString()));
}

TEST(FileLinkOnMachine, TextOpensFoldersShowAndTheRestIsCopied) {
    // The size is that of the head, so each peek describes a file whose whole contents were read.
    const auto peekOf = [](FileStat::Kind kind, quint16 mode, const QByteArray& head) {
        return FilePeek{.stat = FileStat{.kind = kind, .size = head.size(), .mode = mode}, .head = head};
    };
    const auto text = peekOf(FileStat::Kind::regular, 0644, "hello\n");
    const auto script = peekOf(FileStat::Kind::regular, 0755, "#!/bin/sh\n");
    // The length is needed because the data starts with a NUL.
    const auto binary = peekOf(FileStat::Kind::regular, 0644, QByteArray("\0\1", 2));
    const auto folder = peekOf(FileStat::Kind::folder, 0755, {});
    const auto socket = peekOf(FileStat::Kind::other, 0600, {});
    const QString project = "/srv/p";
    struct Case {
        QString path;
        std::optional<FilePeek> peek;
        Destination expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/srv/p/a.txt", text, Destination::editor("/srv/p/a.txt", TextLocation(2))},
             {"/etc/a.txt", text, Destination::editor("/etc/a.txt", TextLocation(2))},
             {"/srv/p/data.bin", binary, Destination::copyPath("/srv/p/data.bin")},
             {"/srv/p/logo.png", text, Destination::copyPath("/srv/p/logo.png")},
             {"/etc/run.sh", script, Destination::copyPath("/etc/run.sh")},
             {"/srv/p/run.sh", script, Destination::editor("/srv/p/run.sh", TextLocation(2))},
             {"/etc/page.html", text, Destination::copyPath("/etc/page.html")},
             {"/srv/p/sub/", folder, Destination::revealInPanel("/srv/p/sub")},
             {"/run/sock", socket, Destination::copyPath("/run/sock")},
             {"/srv/p/gone", std::nullopt, Destination::nothingThere()},
             {"/srv/p/broken", peekOf(FileStat::Kind::missing, 0777, {}), Destination::nothingThere()},
         })
        EXPECT_EQ(FileLink::destinationOnMachine(c.path, TextLocation(2), c.peek, project), c.expected)
            << qPrintable(c.path);

    // The working folder is put before a relative path. "~" needs only the home folder, and a
    // relative path without a working folder gives no result.
    EXPECT_EQ(FileLink::machinePath("src/a.c:3", QStringLiteral("/w"), "/home/b"),
              (FileLink::MachinePath{"/w/src/a.c", TextLocation(3)}));
    EXPECT_EQ(FileLink::machinePath("~/x/", std::nullopt, "/home/b"),
              (FileLink::MachinePath{"/home/b/x", std::nullopt}));
    EXPECT_EQ(FileLink::machinePath("src/a.c", std::nullopt, "/home/b"), std::nullopt);
}

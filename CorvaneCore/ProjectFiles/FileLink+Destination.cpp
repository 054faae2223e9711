// Where a clicked file link leads: the editor, the default application, the file manager, or, for
// another computer, the file panel or the clipboard.
#include "CorvaneCore/ProjectFiles/FileContentKind.h"
#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QUrlQuery>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using LinkDestination = FileLink::Destination;
using LinkKind = FileLink::Kind;

// The decision before it is put in the terms of a computer.
enum class LinkVerdict { editor, open, reveal, nothingThere };

// The path and kind are settled before the decision, while the other three are callables, so that
// a look at the project's folders, the registered application or the file's content is paid for
// only when decideLink reaches that rule. Both destination functions fill them with lambdas that
// capture locals by reference, so a LinkFacts must not outlive the call that builds it.
struct LinkFacts {
    QString path;
    LinkKind kind = LinkKind::missing;
    // Whether the file lies in the project, by whatever rule the computer uses; asked only for files.
    std::function<bool()> isInProject;
    // Gives the identifier of the application that would open the path, in the form
    // runningHandlers lists; no value counts as an application that runs nothing.
    FileLink::Handler handler;
    // Asked last, when no other rule has settled the matter, because answering it can mean reading
    // the file.
    std::function<bool()> isText;
};

// Only the last dot counts: "archive.tar.GZ" gives "gz", and ".desktop" gives "desktop". A name
// without a dot, or ending in one, gives an empty string, which none of the extension sets
// contains. Lower case matters because those sets are written in lower case and matched exactly.
QString lowerExtensionOf(const QString& path) {
    const QString name = FilePathText::name(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// The order of the rules is the policy: the first one that applies wins. Local and remote links
// both pass through here, and the callers only translate the verdict, so a rule changed here
// changes for both.
LinkVerdict decideLink(const LinkFacts& facts) {
    const QString extension = lowerExtensionOf(facts.path);
    const auto runs = [&](const std::optional<QString>& handler) {
        return handler && FileLink::runningHandlers().contains(*handler);
    };
    switch (facts.kind) {
    case LinkKind::missing:
        return LinkVerdict::nothingThere;
    case LinkKind::application:
    case LinkKind::other:
        return LinkVerdict::reveal;
    case LinkKind::directory:
        return LinkVerdict::open;
    case LinkKind::package:
        // These bundles are revealed whatever application is registered, so the handler is not
        // even looked up for them.
        if (FileLink::launchedBundleExtensions().contains(extension)) return LinkVerdict::reveal;
        return runs(facts.handler(facts.path)) ? LinkVerdict::reveal : LinkVerdict::open;
    case LinkKind::regularFile:
    case LinkKind::executableFile:
        break;
    }
    // Comes before every rule about extensions and execute bits: a "build.command" inside the
    // project goes to the editor, the same file elsewhere is revealed. Content is not examined
    // here, so a binary file of the project also yields the editor verdict.
    if (facts.isInProject()) return LinkVerdict::editor;
    if (FileLink::alwaysRevealedExtensions().contains(extension)) return LinkVerdict::reveal;
    // What would run is revealed whatever application is registered for it: that application may
    // well be the one that runs it.
    if (facts.kind == LinkKind::executableFile || FileLink::runningExtensions().contains(extension))
        return LinkVerdict::reveal;
    // Catches files with a harmless extension whose registered application is a terminal or
    // installer: a "notes.txt" assigned to "kitty.desktop" is revealed, not opened.
    if (runs(facts.handler(facts.path))) return LinkVerdict::reveal;
    // Has to precede the content test: these formats are text themselves, and an HTML page outside
    // the project would otherwise land in the editor instead of its viewer.
    if (FileLink::viewedDocumentExtensions().contains(extension)) return LinkVerdict::open;
    return facts.isText() ? LinkVerdict::editor : LinkVerdict::open;
}

// Lower case and without a final dot, the same form fileURL gives a URL's host, so that
// namesThisMac can compare the two directly. Empty when the system call fails.
QString hostNameOfThisComputer() {
    // One byte more than the length passed on, and zeroed: a name cut off at 256 bytes may come
    // back without a terminator, and the last byte then still ends it.
    char buffer[257] = {};
    if (::gethostname(buffer, 256) != 0) return {};
    QString name = QString::fromUtf8(buffer, qsizetype(qstrnlen(buffer, 256))).toLower();
    if (name.endsWith(u'.')) name.chop(1);
    return name;
}

} // namespace

LinkDestination LinkDestination::editor(QString path, std::optional<TextLocation> location) {
    Destination d(Kind::editor);
    d.m_path = std::move(path);
    d.m_location = location;
    return d;
}

// Takes a URL where the other factories take a path, because a fragment or query could not be
// carried in a path.
LinkDestination LinkDestination::defaultApp(QUrl url) {
    Destination d(Kind::defaultApp);
    d.m_url = std::move(url);
    return d;
}

LinkDestination LinkDestination::revealInFinder(QString path) {
    Destination d(Kind::revealInFinder);
    d.m_path = std::move(path);
    return d;
}

// Used for folders on another computer, which the file manager here cannot show.
LinkDestination LinkDestination::revealInPanel(QString path) {
    Destination d(Kind::revealInPanel);
    d.m_path = std::move(path);
    return d;
}

LinkDestination LinkDestination::copyPath(QString path) {
    Destination d(Kind::copyPath);
    d.m_path = std::move(path);
    return d;
}

// For text that is a file link but leads to nothing usable here; text that is no file link at all
// gets unhandled() instead.
LinkDestination LinkDestination::nothingThere() {
    return Destination(Kind::nothingThere);
}

LinkDestination LinkDestination::unhandled() {
    return Destination(Kind::unhandled);
}

// Matters for the package kind only. kindOf does not report that kind, so it arises when the
// caller supplies its own kind lookup.
const QSet<QString>& FileLink::launchedBundleExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("app"),    QStringLiteral("appex"),       QStringLiteral("prefpane"),
        QStringLiteral("saver"),  QStringLiteral("qlgenerator"), QStringLiteral("kext"),
        QStringLiteral("bundle"),
    };
    return extensions;
}

const QSet<QString>& FileLink::viewedDocumentExtensions() {
    static const QSet<QString> extensions{QStringLiteral("html"), QStringLiteral("htm"),
                                          QStringLiteral("xhtml"), QStringLiteral("svg"),
                                          QStringLiteral("rtf")};
    return extensions;
}

// Checked beside the execute bit, because these files run through another program: a "setup.jar"
// with mode 0644 is no executable file, yet opening it would run it.
const QSet<QString>& FileLink::runningExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("command"),
        QStringLiteral("tool"),
        QStringLiteral("terminal"),
        QStringLiteral("term"),
        QStringLiteral("app"),
        QStringLiteral("workflow"),
        QStringLiteral("jar"),
        QStringLiteral("class"),
        QStringLiteral("pkg"),
        QStringLiteral("mpkg"),
        QStringLiteral("mobileconfig"),
        // This computer's installable packages, and programs another system's loader runs.
        QStringLiteral("deb"),
        QStringLiteral("rpm"),
        QStringLiteral("flatpakref"),
        QStringLiteral("exe"),
        QStringLiteral("msi"),
    };
    return extensions;
}

const QSet<QString>& FileLink::alwaysRevealedExtensions() {
    // Launchers and self-running images run whatever application is registered to open them.
    static const QSet<QString> extensions{QStringLiteral("fileloc"), QStringLiteral("desktop"),
                                          QStringLiteral("appimage")};
    return extensions;
}

// Compared exactly, case included, with what the handler returns. A program known under a bundle
// identifier and under a desktop entry needs both entries, as "org.alacritty" and
// "Alacritty.desktop" show.
const QSet<QString>& FileLink::runningHandlers() {
    static const QSet<QString> identifiers{
        QStringLiteral("com.apple.Terminal"),
        QStringLiteral("com.apple.installer"),
        QStringLiteral("com.apple.JavaLauncher"),
        QStringLiteral("com.apple.AutomatorInstaller"),
        QStringLiteral("com.apple.Automator.Automator-Application-Stub"),
        QStringLiteral("com.apple.mcx.ProfileHelper"),
        QStringLiteral("org.python.PythonLauncher"),
        QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("dev.warp.Warp-Stable"),
        QStringLiteral("org.alacritty"),
        QStringLiteral("co.zeit.hyper"),
        QStringLiteral("com.mitchellh.ghostty"),
        QStringLiteral("net.kovidgoyal.kitty"),
        QStringLiteral("com.github.wez.wezterm"),
        // The desktop entries of this computer's terminals and package installers.
        QStringLiteral("org.gnome.Terminal.desktop"),
        QStringLiteral("org.gnome.Console.desktop"),
        QStringLiteral("org.kde.konsole.desktop"),
        QStringLiteral("xfce4-terminal.desktop"),
        QStringLiteral("debian-xterm.desktop"),
        QStringLiteral("debian-uxterm.desktop"),
        QStringLiteral("Alacritty.desktop"),
        QStringLiteral("com.mitchellh.ghostty.desktop"),
        QStringLiteral("kitty.desktop"),
        QStringLiteral("org.wezfurlong.wezterm.desktop"),
        QStringLiteral("gdebi.desktop"),
        QStringLiteral("org.gnome.Software.desktop"),
        QStringLiteral("org.kde.discover.desktop"),
    };
    return identifiers;
}

// The IPv6 address stands here with and without brackets, so either spelling of a host matches.
// Entries must be lower case, as hosts are lowered before the lookup.
const QSet<QString>& FileLink::loopbackNames() {
    static const QSet<QString> names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                     QStringLiteral("::1"), QStringLiteral("[::1]")};
    return names;
}

// Tries the text as a path first; parse refuses anything that looks like a URL, so file URLs reach
// the second branch. From then on both forms share one path, one decision and one translation. A
// lookup left unset falls back to the real system.
LinkDestination FileLink::destination(const QString& text, const std::optional<QString>& workingDirectory,
                                      const std::optional<QString>& project, const QString& home,
                                      const Handler& handler, const LocalLookups& lookups) {
    QString path;
    std::optional<TextLocation> location;
    std::optional<QUrl> written;
    if (const auto link = parse(text)) {
        const auto resolved = link->url(workingDirectory, home);
        // Happens for a relative path without a working directory: "src/a.cpp" is a link, but
        // there is no folder to look in.
        if (!resolved) return Destination::nothingThere();
        path = *resolved;
        location = link->location;
    } else {
        const auto target = fileURLTarget(text, lookups.isThisMac ? lookups.isThisMac : &namesThisMac);
        if (!target) return Destination::unhandled();
        // A file URL that names another host or has no usable path is still a file link, so it is
        // not passed on as unhandled.
        if (!target->here) return Destination::nothingThere();
        path = target->here->path;
        location = target->here->location;
        written = target->here->written;
    }

    const auto canonical = [&](const QString& folder) {
        return lookups.canonical ? lookups.canonical(folder) : FilePaths::canonicalDirectory(folder);
    };
    const LinkFacts facts{
        .path = path,
        .kind = lookups.kind ? lookups.kind(path) : kindOf(path),
        .isInProject =
            [&] {
                if (!project) return false;
                // The comparison of the paths as written touches no disk and settles the usual
                // case, so it goes first.
                if (isInside(path, *project)) return true;
                // Finds files reached by another route into the project: with "/tmp/w" linking to
                // "/work/app", "/tmp/w/main.c" becomes "/work/app/main.c". Only the parent folder
                // is resolved, so a file that is itself a link is judged by where the link lies.
                // The project is resolved too, as it may have been given through a link.
                const QString real =
                    FilePathText::joined(canonical(FilePathText::parent(path)), FilePathText::name(path));
                return isInside(real, canonical(*project));
            },
        .handler = [&](const QString& p) { return handler ? handler(p) : std::nullopt; },
        .isText =
            [&] {
                if (lookups.isText) return lookups.isText(path);
                return FileContent::classifyFileAt(path) == FileContentKind::text;
            },
    };
    switch (decideLink(facts)) {
    case LinkVerdict::nothingThere:
        return Destination::nothingThere();
    case LinkVerdict::reveal:
        return Destination::revealInFinder(path);
    case LinkVerdict::editor:
        // The editor is the only destination that takes the line and column; for the others they
        // are dropped.
        return Destination::editor(path, location);
    case LinkVerdict::open:
        break;
    }
    // A browser given the URL as written lands on its anchor.
    if (written && (written->hasFragment() || written->hasQuery())) return Destination::defaultApp(*written);
    // Building the URL from the path encodes special characters, so a "#" in a file name stays
    // part of the name and does not start a fragment.
    return Destination::defaultApp(QUrl::fromLocalFile(path));
}

LinkDestination FileLink::destination(const QString& text, const std::optional<QString>& workingDirectory,
                                      const std::optional<QString>& project, const QString& home,
                                      const Handler& handler) {
    return destination(text, workingDirectory, project, home, handler, LocalLookups{});
}

// Decides from a peek fetched beforehand and does no input or output itself; without a peek the
// file counts as missing. The project test compares paths as written, since links on the other
// computer cannot be resolved here, and no handler is known, so the handler rule does not apply.
LinkDestination FileLink::destinationOnMachine(const QString& path,
                                               const std::optional<TextLocation>& location,
                                               const std::optional<FilePeek>& peek,
                                               const std::optional<QString>& project) {
    LinkKind kind = LinkKind::missing;
    if (peek) {
        switch (peek->stat.kind) {
        case FileStat::Kind::regular:
            // One execute bit of the three is enough, as in kindOf: 0744 is executable, 0644 is
            // not.
            kind = (peek->stat.mode & 0111) != 0 ? LinkKind::executableFile : LinkKind::regularFile;
            break;
        case FileStat::Kind::folder:
            kind = LinkKind::directory;
            break;
        case FileStat::Kind::other:
            kind = LinkKind::other;
            break;
        case FileStat::Kind::missing:
            kind = LinkKind::missing;
            break;
        }
    }
    // Worked out before the decision, unlike for local files, because the head is already in
    // memory and the answer is needed again when the verdict is translated.
    const bool isText = peek && FileContent::classify(peek->head, FilePathText::name(path),
                                                      peek->stat.size) == FileContentKind::text;
    const LinkFacts facts{
        .path = path,
        .kind = kind,
        .isInProject = [&] { return project && isInside(path, *project); },
        .handler = [](const QString&) { return std::optional<QString>(); },
        .isText = [&] { return isText; },
    };
    const QString shown = FilePathText::trimmed(path);
    switch (decideLink(facts)) {
    case LinkVerdict::nothingThere:
        return Destination::nothingThere();
    case LinkVerdict::editor:
        // A project file gets the editor verdict without a look at its content, so an image in the
        // project arrives here and has its path copied instead.
        return isText ? Destination::editor(path, location) : Destination::copyPath(shown);
    case LinkVerdict::open:
        // No application here can open a file that lies elsewhere, so a file with this verdict,
        // such as an HTML page outside the project, has its path copied.
        return kind == LinkKind::directory ? Destination::revealInPanel(shown) : Destination::copyPath(shown);
    case LinkVerdict::reveal:
        return Destination::copyPath(shown);
    }
    return Destination::nothingThere();
}

LinkKind FileLink::kindOf(const QString& path) {
    struct stat status {};
    if (!localfiles::statPath(path, status)) return Kind::missing;
    if (S_ISREG(status.st_mode))
        return (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ? Kind::executableFile
                                                                     : Kind::regularFile;
    // This computer marks no folder as an application or a package.
    return S_ISDIR(status.st_mode) ? Kind::directory : Kind::other;
}

// Compares text after normalising both sides and does not resolve links. A folder counts as inside
// itself.
bool FileLink::isInside(const QString& path, const QString& folder) {
    const QString inner = FilePathText::trimmed(FilePaths::standardized(path));
    const QString outer = FilePathText::trimmed(FilePaths::standardized(folder));
    if (inner == outer) return true;
    // The added slash keeps "/work/app2" out of "/work/app". The root already ends in one, and
    // "//" would match nothing.
    return inner.startsWith(outer == u"/" ? outer : outer + u'/');
}

// No value means the text is no file URL at all; a value with an empty path means it is one but
// cannot be used. fileURLTarget relies on that difference.
std::optional<FileLink::FileURL> FileLink::fileURL(QStringView text) {
    const QString trimmed = text.trimmed().toString();
    if (!trimmed.first(std::min<qsizetype>(5, trimmed.size())).startsWith(u"file:", Qt::CaseInsensitive))
        return std::nullopt;
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != u"file")
        return FileURL{.path = {},
                       .host = {},
                       .fragment = std::nullopt,
                       .url = QUrl::fromLocalFile(QStringLiteral("/"))};
    QString host = url.host().toLower();
    if (host.endsWith(u'.')) host.chop(1);
    // Must come after the host has been read. The URL is kept for opening on this computer, where
    // a host name would only get in the way.
    url.setHost(QString());
    // Full decoding turns "%20" into a space, and also "%3A12" into ":12", which fileURLTarget
    // then reads as a line suffix.
    QString path = url.path(QUrl::FullyDecoded);
    // A relative path, or one with an encoded null character, which would cut the path short in
    // system calls, is marked unusable by emptying it.
    if (!path.startsWith(u'/') || path.contains(QChar(0))) path.clear();
    std::optional<QString> fragment;
    if (url.hasFragment()) fragment = url.fragment(QUrl::FullyDecoded);
    // Validity is checked again because removing the host can break a URL that was valid with it.
    if (!url.isValid()) url = QUrl::fromLocalFile(path.isEmpty() ? QStringLiteral("/") : path);
    return FileURL{.path = path, .host = host, .fragment = fragment, .url = url};
}

// Three outcomes: no value for text that is no file URL, a value with `here` unset when it leads
// nowhere on this computer, and a value with `here` set.
std::optional<FileLink::FileURLTarget>
FileLink::fileURLTarget(QStringView text, const std::function<bool(const QString& host)>& isThisMac) {
    const auto found = fileURL(text);
    if (!found) return std::nullopt;
    const FileURLTarget notHere;
    if (found->path.isEmpty()) return notHere;
    if (!found->host.isEmpty() && !loopbackNames().contains(found->host) && !isThisMac(found->host))
        return notHere;
    const auto link = parse(found->path);
    if (!link || !link->path.startsWith(u'/')) return notHere;
    return FileURLTarget{.here = FileURLTarget::Here{.path = FilePaths::standardized(link->path),
                                                     .location = link->location,
                                                     .written = found->url}};
}

// Expects the host in lower case without a final dot, as fileURL delivers it.
bool FileLink::namesThisMac(const QString& host) {
    if (loopbackNames().contains(host)) return true;
    const QString name = hostNameOfThisComputer();
    if (name.isEmpty()) return false;
    if (host == name) return true;
    // Returns at the first label that is not empty, so only the short name counts: for
    // "studio.lan", "studio" matches and "lan" does not.
    for (QStringView label : QStringView(name).split(u'.'))
        if (!label.isEmpty()) return host == label;
    return false;
}

// Purely textual: the working directory and home must be those of the computer the link belongs
// to, and whether the file exists is not checked.
std::optional<FileLink::MachinePath> FileLink::machinePath(const QString& text,
                                                           const std::optional<QString>& workingDirectory,
                                                           const QString& home) {
    const auto link = parse(text);
    if (!link) return std::nullopt;
    const auto resolved = link->url(workingDirectory, home);
    if (!resolved) return std::nullopt;
    return MachinePath{.path = FilePathText::trimmed(*resolved), .location = link->location};
}

} // namespace corvane

#pragma once

#include "CorvaneModel/Files/FileReading.h"

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvane {

// A line, counted from 1, and an optional column, counted from 1 (absent: the start of the line).
class TextLocation {
public:
    // A line below 1 becomes 1, and so does a given column below 1.
    explicit TextLocation(qint64 line, std::optional<qint64> column = std::nullopt);

    // What the person typed into a go-to-line field: "12" or "12:5", spaces allowed around each
    // number; none for anything else or a number below 1.
    static std::optional<TextLocation> parse(QStringView text);

    qint64 line() const { return m_line; }
    std::optional<qint64> column() const { return m_column; }

    bool operator==(const TextLocation&) const = default;

private:
    qint64 m_line;
    std::optional<qint64> m_column;
};

size_t qHash(const TextLocation& location, size_t seed = 0) noexcept;

// A path named in terminal, editor or preview text, with the line and column that followed it, and
// where clicking it leads. Reads no file, except where a function says so.
struct FileLink {
    // The path as written, after stripping; never empty.
    QString path;
    std::optional<TextLocation> location;

    bool operator==(const FileLink&) const = default;

    // Characters that end a word in a terminal row.
    static const QSet<QChar>& wordBoundaries();
    // Exact names that count as file names without an extension.
    static const QSet<QString>& extensionlessNames();

    // A path, optionally followed by ":line" or ":line:column", with surrounding quotes, brackets and
    // punctuation removed; none for an empty text or a URL.
    static std::optional<FileLink> parse(QStringView text);
    // The text without the quotes, brackets and sentence punctuation around it; balanced brackets and
    // the dots of "." and ".." stay.
    static QStringView stripped(QStringView text);
    // The text begins with a URL scheme and "//", or with one of a few schemes that need none.
    static bool isURL(QStringView text);
    // The word at `column` of a terminal row given as its cells' texts (empty for the cells a wide
    // character covers), without leading "@"; none on a boundary or outside the row.
    static std::optional<QString> word(const QStringList& cells, qsizetype column);
    // The word parses to a path that holds "/", is a dot file, has a short extension with a letter,
    // or is one of `extensionlessNames`.
    static bool looksLikeFileName(QStringView word);
    // The candidates, in their order, that are the relative path or end in "/" and it (case-sensitive).
    static QStringList pathsEndingIn(const QStringList& candidates, const QString& relative);

    // The path on this computer the link names: "~" and "~/…" under `home`, an absolute path as it is,
    // anything else under `relativeTo`; "." and ".." removed. None for a relative path without a base.
    std::optional<QString> url(const std::optional<QString>& relativeTo, const QString& home) const;
    // The path as a project-relative path ("./" removed); none when it is absolute, under "~", names a
    // folder or holds an empty, "." or ".." component.
    std::optional<QString> projectSuffix() const;

    // What a file link leads to.
    class Destination {
    public:
        enum class Kind {
            editor,
            defaultApp,
            revealInFinder,
            revealInPanel,
            copyPath,
            nothingThere,
            unhandled
        };

        // Open the file on this computer in the application's editor.
        static Destination editor(QString path, std::optional<TextLocation> location);
        // Open with the default application (a file URL, or a `file:` URL as written).
        static Destination defaultApp(QUrl url);
        // Select the entry in a file manager window.
        static Destination revealInFinder(QString path);
        // Show this folder of another computer in the file panel.
        static Destination revealInPanel(QString path);
        // Put this path of another computer on the clipboard.
        static Destination copyPath(QString path);
        static Destination nothingThere();
        // The text is no file link.
        static Destination unhandled();

        Kind kind() const { return m_kind; }
        // The path of editor, revealInFinder, revealInPanel and copyPath; empty otherwise.
        const QString& path() const { return m_path; }
        // The URL of defaultApp.
        const QUrl& url() const { return m_url; }
        const std::optional<TextLocation>& location() const { return m_location; }

        bool operator==(const Destination&) const = default;

    private:
        explicit Destination(Kind kind)
            : m_kind(kind) {}
        Kind m_kind;
        QString m_path;
        QUrl m_url;
        std::optional<TextLocation> m_location;
    };

    // What an entry is, as far as deciding where its link goes.
    enum class Kind { regularFile, executableFile, directory, application, package, other, missing };

    // What a `file:` URL in a text holds.
    struct FileURL {
        // Percent-decoded; empty when unusable (relative, holding NUL, or the URL did not parse).
        QString path;
        // Lower-cased, without a final "."; empty when none.
        QString host;
        std::optional<QString> fragment;
        // The URL as written without its host, query and fragment kept.
        QUrl url;

        bool operator==(const FileURL&) const = default;
    };

    // Whether a `file:` URL names a file on this computer.
    struct FileURLTarget {
        struct Here {
            // The link's path, standardized.
            QString path;
            std::optional<TextLocation> location;
            // The `url` of the FileURL, for opening.
            QUrl written;

            bool operator==(const Here&) const = default;
        };
        // None: the URL names another computer, or no usable absolute path.
        std::optional<Here> here;

        bool operator==(const FileURLTarget&) const = default;
    };

    // A path on another computer with the location that followed it.
    struct MachinePath {
        QString path;
        std::optional<TextLocation> location;

        bool operator==(const MachinePath&) const = default;
    };

    // The bundle or desktop-entry identifier of the application that would open a local file; none
    // when it has none or it is not known.
    using Handler = std::function<std::optional<QString>(const QString& path)>;

    // How the local decision looks at this computer; tests replace them.
    struct LocalLookups {
        // Whether a lower-case host name is this computer.
        std::function<bool(const QString& host)> isThisMac = &FileLink::namesThisMac;
        std::function<Kind(const QString& path)> kind = &FileLink::kindOf;
        // The canonical form of a folder (its path unchanged when it has none).
        std::function<QString(const QString& folder)> canonical;
        // Whether the file opens as text.
        std::function<bool(const QString& path)> isText;
    };

    // Extensions (lower case) whose folders and packages would launch something.
    static const QSet<QString>& launchedBundleExtensions();
    // Documents that their own viewer shows best.
    static const QSet<QString>& viewedDocumentExtensions();
    // Files that would run or install something, whatever application is registered to open them.
    static const QSet<QString>& runningExtensions();
    // Files that are revealed wherever they are, outside the project.
    static const QSet<QString>& alwaysRevealedExtensions();
    // Applications that would run or install a file rather than show it.
    static const QSet<QString>& runningHandlers();
    static const QSet<QString>& loopbackNames();

    // Where a clicked text leads on this computer: a path resolved against the working folder and the
    // home folder, or a `file:` URL. With the default lookups it blocks on the file system (a stat, up
    // to 8000 bytes of the file, the host name): never on the main thread.
    static Destination destination(const QString& text, const std::optional<QString>& workingDirectory,
                                   const std::optional<QString>& project, const QString& home,
                                   const Handler& handler, const LocalLookups& lookups);
    // The same with this computer's own lookups.
    static Destination destination(const QString& text, const std::optional<QString>& workingDirectory,
                                   const std::optional<QString>& project, const QString& home,
                                   const Handler& handler);
    // Where a path on another computer leads, from a peek at it (none: nothing there).
    static Destination destinationOnMachine(const QString& path, const std::optional<TextLocation>& location,
                                            const std::optional<FilePeek>& peek,
                                            const std::optional<QString>& project);

    // What the entry at a local path is, links followed. Blocking.
    static Kind kindOf(const QString& path);
    // The path is the folder or lies under it, both standardized; case-sensitive.
    static bool isInside(const QString& path, const QString& folder);
    // The `file:` URL in a text; none when the text does not begin with "file:" (any case).
    static std::optional<FileURL> fileURL(QStringView text);
    // None when the text holds no `file:` URL.
    static std::optional<FileURLTarget>
    fileURLTarget(QStringView text, const std::function<bool(const QString& host)>& isThisMac);
    // The lower-case host name is a loopback name, this computer's host name, or its first label.
    static bool namesThisMac(const QString& host);
    // A clicked text as a path on another computer, against its working folder and home folder.
    static std::optional<MachinePath>
    machinePath(const QString& text, const std::optional<QString>& workingDirectory, const QString& home);
};

} // namespace corvane

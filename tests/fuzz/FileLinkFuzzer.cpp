// Feeds arbitrary text to the readers of file links in terminal, editor and preview text: the word under
// a cell, the path with its line and column, `file:` URLs, and where a click leads (with lookups that
// answer from the input, so nothing touches the disk). Besides crashes and sanitizer reports it stops on
// a stripped text that is not part of the text, a link with an empty path or a location below 1, and a
// decision that differs between two calls with the same answers.

#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "tests/fuzz/FuzzCheck.h"

#include <QStringList>

using namespace corvane;
using fuzz::check;

namespace {

void checkLocation(const std::optional<TextLocation>& location, const QByteArray& input) {
    if (!location) return;
    check(location->line() >= 1, "line below 1", input);
    check(!location->column() || *location->column() >= 1, "column below 1", input);
}

// Cells as a terminal row gives them: one grapheme-sized piece each, with an empty cell after every
// character the input marks as wide (a following U+0001).
QStringList cellsOf(const QString& text) {
    QStringList cells;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QChar(1)) {
            cells.append(QString());
            continue;
        }
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        cells.append(text.mid(i, length));
        i += length - 1;
    }
    return cells;
}

FileLink::Destination decide(const QString& text, const QString& folder, quint8 answers) {
    FileLink::LocalLookups lookups;
    lookups.isThisMac = [answers](const QString& host) { return (answers & 1) || host == u"localhost"; };
    lookups.kind = [answers](const QString&) { return FileLink::Kind((answers >> 1) % 7); };
    lookups.canonical = [](const QString& path) { return path; };
    lookups.isText = [answers](const QString&) { return (answers & 16) != 0; };
    const FileLink::Handler handler = [answers](const QString&) -> std::optional<QString> {
        if (answers & 32) return QStringLiteral("org.gnome.Nautilus.desktop");
        return std::nullopt;
    };
    return FileLink::destination(text, folder, QStringLiteral("/home/me/project"), QStringLiteral("/home/me"), handler,
                                 lookups);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input = fuzz::bytesOf(data, size);
    const quint8 answers = data[0];
    const auto [first, second] = fuzz::splitAtNul(input.sliced(1));
    const QString text = QString::fromUtf8(first);
    const QString folder = second.isEmpty() ? QStringLiteral("/home/me/project/src") : QString::fromUtf8(second);

    checkLocation(TextLocation::parse(text), input);
    const QStringView stripped = FileLink::stripped(text);
    check(stripped.isEmpty() || (stripped.data() >= text.data() && stripped.data() + stripped.size() <= text.data() + text.size()),
          "stripped outside the text", input);
    (void)FileLink::isURL(text);
    (void)FileLink::looksLikeFileName(text);

    if (const auto link = FileLink::parse(text)) {
        check(!link->path.isEmpty(), "empty path", input);
        checkLocation(link->location, input);
        (void)link->url(folder, QStringLiteral("/home/me"));
        (void)link->url(std::nullopt, QStringLiteral("/home/me"));
        if (const auto suffix = link->projectSuffix()) {
            (void)FileLink::pathsEndingIn({QStringLiteral("a/") + *suffix, *suffix, QStringLiteral("b")}, *suffix);
            for (const auto& part : suffix->split(u'/'))
                check(!part.isEmpty() && part != u"." && part != u"..", "suffix component", input);
        }
    }

    const QStringList cells = cellsOf(text);
    for (qsizetype column : {qsizetype(0), cells.size() / 2, cells.size() - 1, cells.size(), qsizetype(answers)}) {
        if (const auto word = FileLink::word(cells, column)) {
            check(!word->isEmpty(), "empty word", input);
            (void)FileLink::looksLikeFileName(*word);
        }
    }

    if (const auto url = FileLink::fileURL(text)) {
        check(!url->path.contains(QChar(0)), "NUL in a file URL's path", input);
        (void)url->url.toString();
    }
    const auto isThisMac = [answers](const QString& host) { return (answers & 1) || host.isEmpty(); };
    if (const auto target = FileLink::fileURLTarget(text, isThisMac); target && target->here) {
        check(target->here->path.startsWith(u'/'), "file URL target not absolute", input);
        checkLocation(target->here->location, input);
    }
    if (const auto machine = FileLink::machinePath(text, folder, QStringLiteral("/home/me")))
        checkLocation(machine->location, input);

    const FileLink::Destination destination = decide(text, folder, answers);
    check(decide(text, folder, answers) == destination, "second decision", input);
    checkLocation(destination.location(), input);

    FilePeek peek;
    peek.stat.kind = FileStat::Kind(answers % 4);
    peek.head = second;
    const std::optional<TextLocation> location = TextLocation::parse(text.right(8));
    (void)FileLink::destinationOnMachine(text, location, peek, QStringLiteral("/srv/project"));
    (void)FileLink::destinationOnMachine(text, location, std::nullopt, std::nullopt);
    return 0;
}

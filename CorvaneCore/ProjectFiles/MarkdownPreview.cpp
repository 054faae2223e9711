// The preview model's operations on built values: moving blocks, image sources and their files, and
// the line helpers that keep editor and preview at the same line.

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/MarkdownPreview_p.h"

#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

namespace corvane {

namespace {

// Only ASCII counts, because scheme syntax allows no other letters; QChar::isLetter would also
// accept "é".
bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// An ASCII letter, then letters, digits, "+", "." or "-", then a colon.
bool beginsWithScheme(const QString& text) {
    // The colon has to come before any character outside the scheme set, so "img/a:b.png" stops at
    // the slash and remains a path, while "data:x" counts as a scheme.
    if (text.isEmpty() || !isAsciiLetter(text[0])) return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u':') return true;
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'+' && c != u'.' && c != u'-')
            return false;
    }
    return false;
}

// Returns -1 for a non-digit, since 0 is a valid value; callers must test for a negative result.
int percentHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Nothing when an escape is malformed or the decoded bytes are no UTF-8.
std::optional<QString> percentDecoded(const QString& text) {
    // Escapes stand for bytes, not characters, so the work is done in UTF-8: "%C3%A9" gives the
    // bytes 0xC3 (12 * 16 + 3) and 0xA9, which only together decode to "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the sign is at 1 and 1 + 2 reaches the
        // size 3, so it is malformed.
        if (i + 2 >= utf8.size()) return std::nullopt;
        const int high = percentHexValue(utf8[i + 1]);
        const int low = percentHexValue(utf8[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error instead of being held back for a
    // further call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder's result converts lazily; naming QString here runs the conversion, which must
    // happen before hasError() is asked.
    QString decoded = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

// Adds to the caller's set, so a source shown twice is kept once. Quotes and list items recurse;
// the kinds with no branch below hold no runs and add nothing. A new kind that holds runs or
// blocks needs its own branch, as nothing fails to compile without one.
void collectSources(const QList<MarkdownPreview::Block>& blocks, QSet<QString>& sources) {
    const auto fromRuns = [&](const MarkdownPreview::Runs& runs) {
        for (const MarkdownPreview::Run& run : runs)
            if (run.image) sources.insert(run.image->source);
    };
    for (const MarkdownPreview::Block& block : blocks) {
        std::visit(
            [&](const auto& kind) {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, MarkdownPreview::Paragraph> ||
                              std::is_same_v<K, MarkdownPreview::Heading>) {
                    fromRuns(kind.runs);
                } else if constexpr (std::is_same_v<K, MarkdownPreview::Table>) {
                    for (const MarkdownPreview::Runs& cell : kind.head)
                        fromRuns(cell);
                    for (const QList<MarkdownPreview::Runs>& row : kind.rows)
                        for (const MarkdownPreview::Runs& cell : row)
                            fromRuns(cell);
                } else if constexpr (std::is_same_v<K, MarkdownPreview::Quote>) {
                    collectSources(kind.blocks, sources);
                } else if constexpr (std::is_same_v<K, MarkdownPreview::List>) {
                    for (const MarkdownPreview::Item& item : kind.items)
                        collectSources(item.blocks, sources);
                }
            },
            block.kind);
    }
}

} // namespace

QString detail::trimmedHorizontally(const QString& text) {
    // A tab is a control character by category, not a space separator, so it needs its own test.
    const auto isHorizontalSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

MarkdownPreview::Block MarkdownPreview::Block::moved(int delta) const {
    if (delta == 0) return *this;
    // Works on a copy, leaving this block unchanged. Nested blocks carry document line numbers,
    // not ones relative to their parent, so each must shift too: with delta 2, a quote at 3-5
    // holding a paragraph at 4-5 becomes 5-7 and 6-7.
    Block block = *this;
    block.lines = {lines.first + delta, lines.last + delta};
    if (auto* quote = std::get_if<Quote>(&block.kind)) {
        for (Block& inner : quote->blocks)
            inner = inner.moved(delta);
    } else if (auto* list = std::get_if<List>(&block.kind)) {
        for (Item& item : list->items)
            for (Block& inner : item.blocks)
                inner = inner.moved(delta);
    }
    return block;
}

QSet<QString> MarkdownPreview::imageSources() const {
    QSet<QString> sources;
    collectSources(blocks, sources);
    return sources;
}

std::optional<QString> MarkdownPreview::machineImagePath(const QString& source, const QString& folder) {
    const QString trimmed = detail::trimmedHorizontally(source);
    if (trimmed.isEmpty()) return std::nullopt;
    // Lower case serves only the prefix tests; the path is taken from `trimmed`, since file names
    // may differ by case.
    const QString lower = trimmed.toLower();
    // "//host/a.png" has no scheme and would otherwise pass below as an absolute path.
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"//"))
        return std::nullopt;

    QString path;
    if (lower.startsWith(u"file:")) {
        const QUrl url(trimmed, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
        path = url.path(QUrl::FullyDecoded);
    } else if (beginsWithScheme(trimmed)) {
        return std::nullopt;
    } else {
        // Cuts at the earlier of "?" and "#", before decoding, so that an escaped "%23" survives
        // as part of the name: "a%23b.png#top" becomes "a%23b.png", then "a#b.png".
        qsizetype end = trimmed.size();
        for (const QChar stop : {u'?', u'#'}) {
            const qsizetype at = trimmed.indexOf(stop);
            if (at >= 0) end = std::min(end, at);
        }
        const QString written = trimmed.first(end);
        // A name that doesn't decode is used as written: "100%.png" keeps its percent sign.
        path = percentDecoded(written).value_or(written);
    }
    if (path.isEmpty()) return std::nullopt;
    if (!path.startsWith(u'/')) {
        const QString base = FilePathText::trimmed(folder);
        path = base == u"/" ? u'/' + path : base + u'/' + path;
    }
    // Settling comes after joining, so leading ".." parts climb from the folder: "../img/a.png" in
    // "/docs/guide" gives "/docs/img/a.png".
    return lexicallySettled(path);
}

QString MarkdownPreview::lexicallySettled(const QString& path) {
    QStringList stack;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".") continue;
        if (part == u"..") {
            // At the root ".." has nothing to remove and is dropped: "/a/../../b" gives "/b".
            if (!stack.isEmpty()) stack.removeLast();
            continue;
        }
        stack.append(part);
    }
    return u'/' + stack.join(u'/');
}

QList<qsizetype> MarkdownPreview::lineStarts(QStringView text) {
    QList<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps onto the line feed of a CR LF pair so that the pair ends one line: "a\r\nb" gives
        // 0 and 3. A lone CR or LF also ends a line, and a final break adds a start equal to the
        // text's size.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (text[i] == u'\n' || text[i] == u'\r') starts.append(i + 1);
    }
    return starts;
}

// Expects ascending starts, as lineStarts() gives them. Offsets past the last start belong to the
// last line.
int MarkdownPreview::line(qsizetype offset, const QList<qsizetype>& starts) {
    if (starts.size() < 2) return 1;
    qsizetype low = 0;
    qsizetype high = starts.size() - 1;
    while (low < high) {
        // Finds the last start not beyond the offset. Rounding up keeps `low = middle` advancing
        // when two candidates remain. With starts 0, 3, 7 and offset 3, middle 1 raises low to 1,
        // middle 2 lowers high to 1, and the line is 2.
        const qsizetype middle = (low + high + 1) / 2;
        if (offset < starts[middle])
            high = middle - 1;
        else
            low = middle;
    }
    return int(low + 1);
}

} // namespace corvane

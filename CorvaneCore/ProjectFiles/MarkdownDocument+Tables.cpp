// Finding the tables whose padded cells would pass the limit, before the parser sees them. The scan errs
// towards counting: a line it takes for a table's delimiter row that the parser would not is counted too.
#include "CorvaneCore/ProjectFiles/MarkdownDocument.h"

#include <QByteArrayView>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane {

namespace {

struct SourceLine {
    // Without the container markers ("> ") and indentation before it.
    QByteArrayView content;
};

// Lines end as the parser's do: at a carriage return plus line feed, a carriage return or a line feed.
std::vector<SourceLine> sourceLines(const QByteArray& source) {
    std::vector<SourceLine> lines;
    const char* data = source.constData();
    qsizetype start = 0;
    const auto add = [&](qsizetype end) {
        qsizetype from = start;
        while (from < end && (data[from] == ' ' || data[from] == '\t' || data[from] == '>'))
            ++from;
        lines.push_back({QByteArrayView(data + from, end - from)});
    };
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (data[i] != '\n' && data[i] != '\r') continue;
        add(i);
        if (data[i] == '\r' && i + 1 < source.size() && data[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < source.size()) add(source.size());
    return lines;
}

bool isBlank(QByteArrayView content) {
    for (const char c : content)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The columns of a delimiter row ("| :-- | --: |"), or 0 for any other line.
qint64 delimiterColumns(QByteArrayView content) {
    bool dash = false;
    qint64 pipes = 0;
    for (const char c : content) {
        if (c == '-')
            dash = true;
        else if (c == '|')
            ++pipes;
        else if (c != ':' && c != ' ' && c != '\t')
            return 0;
    }
    if (!dash || pipes == 0) return 0;
    QByteArrayView trimmed = content.trimmed();
    qint64 columns = pipes + 1;
    if (trimmed.startsWith('|')) --columns;
    if (trimmed.size() > 1 && trimmed.endsWith('|')) --columns;
    return std::max<qint64>(columns, 1);
}

// The fence a line opens or closes: its character and length; none for other lines.
std::optional<std::pair<char, qsizetype>> fenceOf(QByteArrayView content) {
    if (content.isEmpty() || (content[0] != '`' && content[0] != '~')) return std::nullopt;
    qsizetype run = 0;
    while (run < content.size() && content[run] == content[0])
        ++run;
    if (run < 3) return std::nullopt;
    return std::pair(content[0], run);
}

} // namespace

std::vector<qsizetype> MarkdownDocument::tablesPastLimit(const QByteArray& source) {
    std::vector<qsizetype> marks;
    if (!source.contains('|')) return marks;
    const std::vector<SourceLine> lines = sourceLines(source);
    // For each line, how many lines follow it before a blank one: the most rows a table there can have.
    std::vector<qsizetype> following(lines.size(), 0);
    for (qsizetype i = qsizetype(lines.size()) - 2; i >= 0; --i)
        following[size_t(i)] = isBlank(lines[size_t(i + 1)].content) ? 0 : following[size_t(i + 1)] + 1;

    qint64 cells = 0;
    std::optional<std::pair<char, qsizetype>> fence;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView content = lines[i].content;
        if (const auto found = fenceOf(content)) {
            if (!fence)
                fence = found;
            else if (found->first == fence->first && found->second >= fence->second &&
                     isBlank(content.sliced(found->second)))
                fence.reset();
            continue;
        }
        if (fence || i == 0 || isBlank(lines[i - 1].content)) continue;
        const qint64 columns = delimiterColumns(content);
        if (columns == 0) continue;
        // The header and every row up to the next blank line, each padded to the columns.
        const qint64 cost = columns * (qint64(following[i]) + 1);
        if (cells + cost <= tableCellLimit) {
            cells += cost;
            continue;
        }
        marks.push_back((content.data() - source.constData()) + content.indexOf('-'));
    }
    return marks;
}

} // namespace corvane

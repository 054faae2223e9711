#pragma once

#include <QFlags>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace corvane {

// A Markdown document as the preview shows it: a flat array of blocks in document order, each with its
// kind, its content and the source lines it came from. Plain values, built away from the main thread.
struct MarkdownPreview {
    // The longest text, in UTF-16 units, for which a preview is built.
    static constexpr qsizetype sizeLimit = 1048576;
    // Quotes and lists nested deeper than this are left out, so that no text can exhaust the stack of
    // the build or of the values' own copying, comparing and destruction. In their place stands one
    // paragraph of `leftOutNotice()` over their lines.
    static constexpr int nestingLimit = 64;
    static QString leftOutNotice() { return QStringLiteral("Blocks nested this deep are not shown."); }

    // A run whose text is exactly this (U+2028) stands for a hard line break.
    static QString lineBreak() { return QString(QChar(0x2028)); }

    enum class StyleFlag {
        strong = 1,
        emphasis = 2,
        strikethrough = 4,
        code = 8,
        html = 16,
    };
    Q_DECLARE_FLAGS(Style, StyleFlag)

    struct Image {
        // As written; never empty.
        QString source;
        // Absent when none or empty.
        std::optional<QString> title;

        bool operator==(const Image&) const = default;
    };

    struct Run {
        // For an image: its alternative text.
        QString text;
        Style style;
        // The destination of the enclosing link.
        std::optional<QString> link;
        std::optional<Image> image;

        bool operator==(const Run&) const = default;
    };

    using Runs = QList<Run>;

    struct Block;

    struct Item {
        // Absent for an ordinary item; for a task item whether its box is checked.
        std::optional<bool> checked;
        QList<Block> blocks;

        // Defined after Block: clang 14 checks a defaulted comparison at once and finds Block incomplete.
        bool operator==(const Item&) const;
    };

    struct List {
        // The number of the first item of an ordered list; absent for a bullet list.
        std::optional<int> start;
        QList<Item> items;

        bool operator==(const List&) const = default;
    };

    struct Table {
        enum class Alignment { left, center, right };

        // One entry per column; absent where the column names no alignment.
        QList<std::optional<Alignment>> alignments;
        // Every row has exactly one cell per column.
        QList<Runs> head;
        QList<QList<Runs>> rows;

        bool operator==(const Table&) const = default;
    };

    // Never built with no runs.
    struct Paragraph {
        Runs runs;
        bool operator==(const Paragraph&) const = default;
    };

    struct Heading {
        int level = 1;
        Runs runs;
        // Unique within the document, except where a heading's own text reads like a numbered one.
        QString anchor;
        bool operator==(const Heading&) const = default;
    };

    struct Code {
        // The info string of the opening fence, trimmed; absent when there is none.
        std::optional<QString> language;
        // Without its final line feed.
        QString text;
        bool operator==(const Code&) const = default;
    };

    struct Quote {
        QList<Block> blocks;
        // Defined after Block, as Item's.
        bool operator==(const Quote&) const;
    };

    // With its comments removed, trimmed; never empty.
    struct Html {
        QString text;
        bool operator==(const Html&) const = default;
    };

    // The lines between the front matter's fences.
    struct FrontMatter {
        QString text;
        bool operator==(const FrontMatter&) const = default;
    };

    // A thematic break.
    struct Rule {
        bool operator==(const Rule&) const = default;
    };

    using Kind = std::variant<Paragraph, Heading, Code, Quote, List, Table, Html, FrontMatter, Rule>;

    // A closed range of 1-based source lines.
    struct Lines {
        int first = 1;
        int last = 1;
        bool operator==(const Lines&) const = default;
    };

    struct Block {
        Kind kind;
        // In the text given to the builder, front matter included.
        Lines lines;

        // Both ends moved by `delta`, and so every block inside a quote or a list.
        Block moved(int delta) const;

        bool operator==(const Block&) const = default;
    };

    struct FrontMatterSplit {
        struct Front {
            QString text;
            Lines lines;
            bool operator==(const Front&) const = default;
        };
        std::optional<Front> front;
        // The text with the front matter's lines blanked: as many lines as the text.
        QString rest;
    };

    QList<Block> blocks;

    // Never fails: every text gives a model, possibly with no blocks. Parses the whole text: run it away
    // from the main thread.
    static MarkdownPreview parsing(const QString& text);

    // The sources of the images the document shows.
    QSet<QString> imageSources() const;

    // The file an image source names, resolved against the document's folder; nothing for web
    // addresses, other schemes and empty paths.
    static std::optional<QString> machineImagePath(const QString& source, const QString& folder);
    // "." and ".." settled without consulting the disk; always absolute.
    static QString lexicallySettled(const QString& path);

    // The UTF-16 offsets at which the text's lines begin, the first being 0.
    static QList<qsizetype> lineStarts(QStringView text);
    // The 1-based line of an offset.
    static int line(qsizetype offset, const QList<qsizetype>& starts);

    static FrontMatterSplit splitFrontMatter(const QString& text);
    // The base anchor name of a heading's text.
    static QString slug(const QString& text);

    bool operator==(const MarkdownPreview&) const = default;
};

inline bool MarkdownPreview::Item::operator==(const Item& other) const {
    return checked == other.checked && blocks == other.blocks;
}

inline bool MarkdownPreview::Quote::operator==(const Quote& other) const {
    return blocks == other.blocks;
}

Q_DECLARE_OPERATORS_FOR_FLAGS(MarkdownPreview::Style)

} // namespace corvane

#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownPreview.h"
#include "CorvaneModel/Foundation/SearchText.h"
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QTextCharFormat>

#include <optional>

class QTextDocument;

namespace corvane {

// The style a Markdown preview is built with, and what it builds: a QTextDocument filled block by block,
// with the positions of source lines, headings and top-level blocks that keep editor and preview in step,
// follow in-document links and let an edit rebuild only the blocks it changed. Positions are the
// document's cursor positions.
struct MarkdownPreviewText {
    EditorPalette palette;
    // The body font is one point larger.
    double size = 13;
    // The document's folder when it lies on this computer.
    std::optional<QString> folder;
    // Decoded images by source as the document writes it.
    QHash<QString, QImage> images;
    // How many body rows are drawn of a table longer than `tableRowsAtOnce`, by the source line it starts
    // at; the rest wait behind a line that draws more.
    QHash<int, int> tableRowsShown;
    // Qt lays out a table whole and a long one stalls the view: a long table is drawn this many rows at a
    // time.
    static constexpr int tableRowsAtOnce = 100;
    // The link of the line under a table that draws more of it, and the table's line it names.
    static QString moreRowsLink(int line);
    static std::optional<int> moreRowsLine(const QString& link);

    static constexpr double headingScale[6] = {1.7, 1.4, 1.2, 1.05, 1.0, 0.9};

    // A document of at least `chunkedFrom` top-level blocks keeps them in runs of about `chunkBlocks`
    // ("chunks"), each after the first in a plain frame of its own: after an edit Qt lays out again every
    // item of the root frame that follows it, so a long document's root holds few items. An update
    // there rebuilds the whole chunks that the changed blocks lie in.
    static constexpr qsizetype chunkedFrom = 256;
    static constexpr qsizetype chunkBlocks = 32;

    // What a built text depends on; an image counts by its identity, not its pixels.
    struct Look {
        EditorPalette palette;
        double size = 13;
        std::optional<QString> folder;
        QHash<QString, qint64> images;

        bool operator==(const Look& other) const {
            // A size that is not a number equals nothing.
            return palette == other.palette && size == other.size && folder == other.folder &&
                   images == other.images;
        }
    };

    struct Mark {
        int line = 0;
        int location = 0;
        bool operator==(const Mark&) const = default;
    };

    struct Anchor {
        QString name;
        int location = 0;
        bool operator==(const Anchor&) const = default;
    };

    // A built document's bookkeeping; the text itself is the document it was built into.
    struct Output {
        // Positions of the text, the final collapsed block excluded.
        int length = 0;
        // Strictly increasing locations.
        QList<Mark> marks;
        QHash<QString, int> anchors;
        QList<Anchor> headings;
        // Per top-level block: where its text begins, and how many marks precede it.
        QList<int> blockStarts;
        QList<int> markStarts;
        // The indices of the top-level blocks that begin a chunk, the first block's included; empty
        // when the document is not kept in chunks.
        QList<qsizetype> chunkStarts;
        std::optional<Look> look;

        std::optional<int> line(int location) const;
        bool hasEmptyBlock() const;

        bool operator==(const Output&) const = default;
    };

    // What an incremental update did to the shown document.
    struct Update {
        Output output;
        TextRange replaced;
        // The length of the text put in its place.
        int length = 0;
    };

    explicit MarkdownPreviewText(EditorPalette palette, double size = 13, std::optional<QString> folder = {},
                                 QHash<QString, QImage> images = {});

    Look look() const;
    double bodySize() const { return size + 1; }

    static QHash<QString, int> firstOfEach(const QList<Anchor>& anchors);
    // Replaces the document's content with the notice shown instead of a preview too long to build.
    void tooLong(QTextDocument& document) const;
    QTextCharFormat linkAttributes() const;
    static QFont headingFont(int level, double bodySize);

    // Replaces the document's content with the whole preview. Runs on any thread for a document of that
    // thread made with `setUp`; it lays nothing out. Shown, the document needs `registerObjects`.
    Output output(const MarkdownPreview& preview, QTextDocument& document) const;
    // How many leading and trailing top-level blocks an update keeps: a walk over both documents that a
    // worker may make in advance.
    struct Common {
        qsizetype prefix = 0;
        qsizetype suffix = 0;
        bool operator==(const Common&) const = default;
    };
    static Common common(const MarkdownPreview& from, const MarkdownPreview& to);

    // Rebuilds in the shown document only the blocks that changed, in one edit block; none when the whole
    // document must be built instead (another look, an output of another document, a block without text).
    // `known` is `common(from, to)` when it was found already.
    std::optional<Update> update(const Output& old, const MarkdownPreview& from, const MarkdownPreview& to,
                                 QTextDocument& shown, const std::optional<Common>& known = {}) const;

    // Sets the document up for previews: margins, no undo; any thread, no layout made.
    static void setUp(QTextDocument& document);
    // Gives the fitted image its handler; this makes the document's layout, so on the main thread.
    static void registerObjects(QTextDocument& document);
    // Both, for a document built and shown on the main thread.
    static void prepare(QTextDocument& document) {
        setUp(document);
        registerObjects(document);
    }
};

// R(x): the whole number nearest to x, halves away from zero.
double nearest(double x);

} // namespace corvane

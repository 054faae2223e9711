/*
 * Turns a parsed Markdown preview into the text of a QTextDocument and keeps that text current as
 * the source changes. A full build clears the document and returns an Output: source-line marks,
 * headings and where each block starts. A later edit hands that Output back to `update`, which
 * rewrites the stretch that differs and shifts the recorded locations behind it. Both paths write
 * through `build`, and long previews are split into chunks, each after the first in its own frame.
 * The Output must describe the document as it stands, since its locations are used as cursor
 * positions.
 */
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"

#include "CorvaneUI/FileViews/FittedImageCell.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText_p.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>

namespace corvane {

QString MarkdownPreviewText::moreRowsLink(int line) {
    return QStringLiteral("corvane-more-rows:%1").arg(line);
}

// Inverse of `moreRowsLink`: "corvane-more-rows:12" gives 12. Other schemes give nothing, as does
// a rest that isn't an int, such as an empty one, "12a" or a number too large.
std::optional<int> MarkdownPreviewText::moreRowsLine(const QString& link) {
    static const QString scheme = QStringLiteral("corvane-more-rows:");
    if (!link.startsWith(scheme)) return std::nullopt;
    bool ok = false;
    const int line = link.mid(scheme.size()).toInt(&ok);
    return ok ? std::optional(line) : std::nullopt;
}

MarkdownPreviewText::MarkdownPreviewText(EditorPalette palette, double size, std::optional<QString> folder,
                                         QHash<QString, QImage> images)
    : palette(std::move(palette))
    , size(size)
    , folder(std::move(folder))
    , images(std::move(images)) {}

MarkdownPreviewText::Look MarkdownPreviewText::look() const {
    Look look{palette, size, folder, {}};
    // Images are compared by cache key instead of by pixels, which is cheap. The same picture
    // decoded anew has another key, so it counts as a changed look and makes `update` decline.
    for (auto it = images.constBegin(); it != images.constEnd(); ++it)
        look.images.insert(it.key(), it->cacheKey());
    return look;
}

// Finds the last mark at or before `location`, so `marks` must be in ascending order of location.
// With marks at 0, 10 and 25, location 12 gives the line of the mark at 10. A location before the
// first mark gets that mark's line.
std::optional<int> MarkdownPreviewText::Output::line(int location) const {
    if (marks.isEmpty()) return std::nullopt;
    if (location < marks.first().location) return marks.first().line;
    qsizetype lo = 0;
    qsizetype hi = marks.size() - 1;
    while (lo < hi) {
        // Rounds up: with lo = 1 and hi = 2, rounding down would pick 1 again, and `lo = mid`
        // would loop forever.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (location < marks[mid].location)
            hi = mid - 1;
        else
            lo = mid;
    }
    return marks[lo].line;
}

// A block is empty when it starts where the next one does; the last is measured against `length`.
// `update` declines such outputs, as it addresses blocks by their start locations.
bool MarkdownPreviewText::Output::hasEmptyBlock() const {
    for (qsizetype i = 0; i < blockStarts.size(); ++i) {
        const int end = i + 1 < blockStarts.size() ? blockStarts[i + 1] : length;
        if (blockStarts[i] == end) return true;
    }
    return false;
}

QHash<QString, int> MarkdownPreviewText::firstOfEach(const QList<Anchor>& anchors) {
    QHash<QString, int> first;
    // `insert` would replace an earlier entry, so the check lets the first heading in list order
    // win when names repeat.
    for (const Anchor& anchor : anchors)
        if (!first.contains(anchor.name)) first.insert(anchor.name, anchor.location);
    return first;
}

void MarkdownPreviewText::tooLong(QTextDocument& document) const {
    document.clear();
    QTextCursor cursor(&document);
    QTextCharFormat format;
    QFont font = QGuiApplication::font();
    font.setPointSizeF(bodySize());
    format.setFont(font);
    format.setForeground(toQColor(palette.muted));
    cursor.setBlockCharFormat(format);
    cursor.insertText(
        QStringLiteral("This file is too long to preview. Its source is in the editor: Ctrl+Shift+M."),
        format);
}

QTextCharFormat MarkdownPreviewText::linkAttributes() const {
    QTextCharFormat format;
    format.setForeground(toQColor(palette.link));
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format;
}

void MarkdownPreviewText::setUp(QTextDocument& document) {
    document.setDocumentMargin(0);
    // Edits then leave no undo history, so the text can't be stepped back to a state that the
    // recorded locations no longer fit.
    document.setUndoRedoEnabled(false);
}

void MarkdownPreviewText::registerObjects(QTextDocument& document) {
    // The handler belongs to the layout, not the document: a document given another layout needs
    // this call again.
    document.documentLayout()->registerHandler(FittedImageCell::objectType, &FittedImageCell::shared());
}

namespace {

struct BuiltPart {
    QList<MarkdownPreviewText::Mark> marks;
    QList<MarkdownPreviewText::Anchor> headings;
    QList<int> blockStarts;
    // Index into this part's own `marks` of each block's first mark. `update` adds the number of
    // marks kept before the part.
    QList<int> markStarts;
    int end = 0;
};

// Renders the blocks at the cursor's fresh block; locations stay the document's. `chunks` are the
// indices, within `blocks`, of those that begin a chunk; `first` is the first one's index in the
// document, whose first chunk lies in the root frame itself.
BuiltPart build(const MarkdownPreviewText& style, QTextCursor cursor,
                const QList<MarkdownPreview::Block>& blocks, bool isLast, const QList<qsizetype>& chunks = {},
                qsizetype first = 0) {
    PreviewBuilder builder(style, std::move(cursor));
    BuiltPart part;
    QTextFrame* chunk = nullptr;
    qsizetype nextChunk = 0;
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (nextChunk < chunks.size() && chunks[nextChunk] == i) {
            ++nextChunk;
            if (chunk) builder.closeChunk(chunk);
            // The previous chunk is closed first, so chunks stand side by side and don't nest.
            // Without `chunks` no frame is opened, and the blocks go into whichever frame the
            // cursor is in.
            chunk = first + i > 0 ? builder.openChunk() : nullptr;
        }
        // Taken after `openChunk`, so the start of a chunk's first block lies inside its frame.
        // `update` subtracts `chunkLead` to get back in front of the frame.
        part.blockStarts.append(builder.position());
        part.markStarts.append(int(builder.marks.size()));
        builder.add(blocks[i], PreviewContext());
    }
    // Done before the chunk is closed, while the builder is still at the last block and not behind
    // its frame.
    if (isLast) builder.setSpacingOfLastParagraph(0);
    if (chunk) builder.closeChunk(chunk);
    part.marks = std::move(builder.marks);
    part.headings = std::move(builder.headings);
    part.end = builder.position();
    return part;
}

// Where the chunks of blocks [from, to) begin, `from` first: about `chunkBlocks` each, each at a block
// that may begin one.
QList<qsizetype> chunkStarts(const QList<MarkdownPreview::Block>& blocks, qsizetype from, qsizetype to) {
    QList<qsizetype> starts;
    if (from >= to) return starts;
    starts.append(from);
    const qsizetype n = to - from;
    // Rounds to the nearest number of chunks, at least one. Were `chunkBlocks` 40, 100 blocks
    // would give (100 + 20) / 40 = 3 chunks, aimed at blocks 0, 33 and 66.
    const qsizetype count =
        std::max<qsizetype>(1, (n + MarkdownPreviewText::chunkBlocks / 2) / MarkdownPreviewText::chunkBlocks);
    for (qsizetype j = 1; j < count; ++j) {
        // The search from the previous start may have run past this target; the maximum keeps the
        // starts strictly ascending. When no later block may begin a chunk, the last chunk takes
        // all the rest.
        qsizetype at = std::max(from + j * n / count, starts.last() + 1);
        while (at < to && !PreviewBuilder::mayStartChunk(blocks[at]))
            ++at;
        if (at >= to) break;
        starts.append(at);
    }
    return starts;
}

} // namespace

MarkdownPreviewText::Output MarkdownPreviewText::output(const MarkdownPreview& preview,
                                                        QTextDocument& document) const {
    document.clear();
    QTextCursor cursor(&document);
    // One edit block around the whole build lets the layout react once, at its end, and not to
    // every insertion.
    cursor.beginEditBlock();
    QList<qsizetype> chunks;
    if (preview.blocks.size() >= chunkedFrom) chunks = chunkStarts(preview.blocks, 0, preview.blocks.size());
    BuiltPart part = build(*this, cursor, preview.blocks, true, chunks);
    // The document's last block is the fresh one after the text.
    QTextCursor end(&document);
    end.movePosition(QTextCursor::End);
    PreviewBuilder::collapse(end);
    cursor.endEditBlock();
    Output output;
    output.length = part.end;
    output.marks = std::move(part.marks);
    output.headings = std::move(part.headings);
    output.anchors = firstOfEach(output.headings);
    output.blockStarts = std::move(part.blockStarts);
    output.markStarts = std::move(part.markStarts);
    output.chunkStarts = std::move(chunks);
    output.look = look();
    return output;
}

// Counts the equal blocks at the start and at the end; what lies between has to be rebuilt. The
// two counts don't overlap, even when blocks repeat.
MarkdownPreviewText::Common MarkdownPreviewText::common(const MarkdownPreview& from,
                                                        const MarkdownPreview& to) {
    const auto& D = from.blocks;
    const auto& N = to.blocks;
    const qsizetype P = D.size();
    const qsizetype C = N.size();
    qsizetype p = 0;
    while (p < P && p < C && D[p] == N[p])
        ++p;
    const int shift = (C ? N.last().lines.first : 0) - (P ? D.last().lines.first : 0);
    qsizetype q = 0;
    while (q < std::min(P - p, C - p) && D[P - 1 - q].moved(shift) == N[C - 1 - q])
        ++q;
    // Blocks were added or removed at the very top, so another block is now first or no longer
    // first, and it is rebuilt too. Putting X before A B C first gives q = 3, then 2, so A is
    // written again with X.
    if (p == 0 && q > 0 && ((q == P) != (q == C))) --q;
    // The last block is built with its closing spacing set to 0, so a block that becomes or stops
    // being last can't be kept. Appending X to A B gives p = 2, then 1, and B is rebuilt as well.
    // Two equal previews thus still rebuild their last block.
    if (p > 0 && q == 0) --p;
    return {p, q};
}

// Rewrites the part of `shown` that differs between `from` and `to`. Every refusal comes before
// the first edit, so on nullopt the document is untouched and `output` can build it whole. In the
// result, the range is in old locations and the length is that of the text now standing there.
std::optional<MarkdownPreviewText::Update>
MarkdownPreviewText::update(const Output& old, const MarkdownPreview& from, const MarkdownPreview& to,
                            QTextDocument& shown, const std::optional<Common>& known) const {
    const auto& D = from.blocks;
    const auto& N = to.blocks;
    const qsizetype P = D.size();
    const qsizetype C = N.size();
    if (!old.look || !(*old.look == look())) return std::nullopt;
    if (old.blockStarts.size() != P || old.markStarts.size() != P) return std::nullopt;
    if (old.hasEmptyBlock()) return std::nullopt;

    const auto [changedFrom, changedTo] = known ? *known : common(from, to);
    const int shift = (C ? N.last().lines.first : 0) - (P ? D.last().lines.first : 0);

    // A new block without text would start where its successor does, the very case refused above
    // for the old output.
    for (qsizetype i = changedFrom; i < C - changedTo; ++i)
        if (!PreviewBuilder::yieldsText(N[i])) return std::nullopt;

    // The blocks rebuilt: the changed ones, in their chunk when they lie in one; else, and when that
    // chunk would grow too long or lose its first block, all of the chunks they lie in, chunked anew.
    // Removing a frame makes Qt look for frames through the whole document, so an edit within one
    // chunk keeps every frame that holds nothing changed.
    qsizetype p = changedFrom;
    qsizetype q = changedTo;
    QList<qsizetype> chunks;
    qsizetype chunksBefore = 0;
    qsizetype chunksAfter = 0;
    int start = 0;
    int end = 0;
    const QList<qsizetype>& S = old.chunkStarts;
    // The edit took the block count across `chunkedFrom`, so the document must change between
    // chunked and flat, which a partial rewrite can't do.
    if (S.isEmpty() != (C < chunkedFrom)) return std::nullopt;
    if (!S.isEmpty()) {
        // Index of the chunk that holds block p. With starts 0, 40 and 80 and p = 45,
        // `upper_bound` stops at 80, index 2, so a = 1.
        qsizetype a = std::upper_bound(S.begin(), S.end(), std::min(p, P - 1)) - S.begin() - 1;
        const qsizetype next = a + 1 < S.size() ? S[a + 1] : P;
        const qsizetype length = next - S[a] + (C - P);
        const bool keepsFirst = a == 0 || S[a] < p || (p < C && PreviewBuilder::mayStartChunk(N[p]));
        if (P - q <= next && length > 0 && length <= 2 * chunkBlocks && keepsFirst) {
            start = old.blockStarts[p];
            if (P - q < next)
                end = old.blockStarts[P - q];
            else if (a + 1 < S.size())
                // The chunk's own collapsed last block, or for the first chunk the root's before the next.
                end = old.blockStarts[next] - PreviewBuilder::chunkLead - (a == 0 ? 0 : 1);
            else
                end = a == 0 ? old.length : old.length - 1;
            // No chunk is added or dropped: the starts up to this one stay, and the later ones
            // move by C - P.
            chunksBefore = chunksAfter = a + 1;
        } else {
            // A chunk whose first block changed so that it may no longer begin one joins the one before.
            while (a > 0 && S[a] == p && !PreviewBuilder::mayStartChunk(N[p]))
                --a;
            chunksBefore = a;
            // First old chunk that starts at or after the end of the change. With starts 0, 40, 80
            // and P = 120, a change of blocks 45 to 84 gives 3, so blocks 40 to 119 are chunked
            // anew.
            chunksAfter = std::lower_bound(S.begin(), S.end(), std::max(P - q, p + 1)) - S.begin();
            const qsizetype oldEnd = chunksAfter < S.size() ? S[chunksAfter] : P;
            p = S[a];
            q = P - oldEnd;
            if (p == 0 && C - q == 0) return std::nullopt; // the first chunk keeps a block
            for (qsizetype at : chunkStarts(N, p, C - q))
                chunks.append(at - p);
            // Chunks after the first begin with the root frame's collapsed block before their frame.
            start = p > 0 ? old.blockStarts[p] - PreviewBuilder::chunkLead : 0;
            end = q > 0 ? old.blockStarts[P - q] - PreviewBuilder::chunkLead : old.length;
        }
    } else {
        start = p < P ? old.blockStarts[p] : old.length;
        end = q > 0 ? old.blockStarts[P - q] : old.length;
    }
    const QList<MarkdownPreview::Block> rebuilt = N.mid(p, C - q - p);

    QTextCursor cursor(&shown);
    cursor.beginEditBlock();
    // A code block, a table or a quote changed into another of its kind keeps its frame: only its text
    // is written anew.
    QTextFrame* kept = nullptr;
    if (p == changedFrom && q == changedTo && P - q - p == 1 && C - q - p == 1 &&
        PreviewBuilder::refills(D[p]) && PreviewBuilder::refills(N[p]) &&
        D[p].kind.index() == N[p].kind.index()) {
        // A frame's boundary takes one position, so its content starts at start + 1. The check on
        // `firstPosition` rejects an enclosing frame, such as the chunk's, which begins earlier.
        cursor.setPosition(start + 1);
        QTextFrame* frame = cursor.currentFrame();
        const bool isTable = qobject_cast<QTextTable*>(frame);
        if (frame && frame->firstPosition() == start + 1 && (isTable || frame->lastPosition() + 1 == end))
            kept = frame;
    }
    BuiltPart part;
    const int lengthBefore = shown.characterCount();
    PreviewBuilder refilling(*this, cursor);
    if (kept && refilling.refill(kept, N[p])) {
        // The refill's growth is read from the character count: if it rises from 200 to 207, an
        // end of 50 becomes 57.
        part.end = end + shown.characterCount() - lengthBefore;
        refilling.cursor().setPosition(part.end);
        if (q == 0) refilling.setSpacingOfLastParagraph(0);
        part.marks = std::move(refilling.marks);
        part.headings = std::move(refilling.headings);
        part.blockStarts = {start};
        part.markStarts = {0};
    } else {
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // A break of our own keeps what follows, and its formats, out of reach of the blocks written here.
        const QTextBlockFormat following = cursor.blockFormat();
        const QTextCharFormat followingChars = cursor.blockCharFormat();
        cursor.insertBlock(following, followingChars);
        cursor.setPosition(start);
        part = build(*this, cursor, rebuilt, q == 0, chunks, p);
        QTextCursor join(&shown);
        // The saved formats go back on the block at the end of the new text before the break is
        // deleted, so the text that follows keeps its own formats when the two merge.
        join.setPosition(part.end);
        join.setBlockFormat(following);
        join.setBlockCharFormat(followingChars);
        join.deleteChar();
    }
    cursor.endEditBlock();

    const int partLength = part.end - start;
    // Replacing 100 to 140 with text that ends at 155 gives a length of 55 and a delta of 15,
    // added to every location kept from behind the change.
    const int delta = partLength - (end - start);
    const qsizetype firstOld = p < P ? old.markStarts[p] : old.marks.size();
    const qsizetype suffixOld = q > 0 ? old.markStarts[P - q] : old.marks.size();

    Output output;
    output.length = old.length + delta;
    output.marks = old.marks.mid(0, firstOld);
    output.marks.append(part.marks);
    for (qsizetype i = suffixOld; i < old.marks.size(); ++i)
        output.marks.append({old.marks[i].line + shift, old.marks[i].location + delta});
    // Headings are sorted by location, not by block: those inside the replaced range drop out.
    // Document order is kept, which `firstOfEach` needs to pick the earliest of equal names.
    for (const Anchor& heading : old.headings)
        if (heading.location < start) output.headings.append(heading);
    output.headings.append(part.headings);
    for (const Anchor& heading : old.headings)
        if (heading.location >= end) output.headings.append({heading.name, heading.location + delta});
    output.anchors = firstOfEach(output.headings);
    output.blockStarts = old.blockStarts.mid(0, p);
    output.blockStarts.append(part.blockStarts);
    for (qsizetype i = P - q; i < P; ++i)
        output.blockStarts.append(old.blockStarts[i] + delta);
    output.markStarts = old.markStarts.mid(0, p);
    for (int m : part.markStarts)
        output.markStarts.append(int(m + firstOld));
    // Re-bases the index on the new mark list. With 6 marks kept in front, 5 new ones and a suffix
    // that began at 9, old index 9 becomes 9 - 9 + 6 + 5 = 11.
    for (qsizetype i = P - q; i < P; ++i)
        output.markStarts.append(int(old.markStarts[i] - suffixOld + firstOld + part.marks.size()));
    if (!S.isEmpty()) {
        output.chunkStarts = S.mid(0, chunksBefore);
        for (qsizetype at : chunks)
            output.chunkStarts.append(at + p);
        for (qsizetype i = chunksAfter; i < S.size(); ++i)
            output.chunkStarts.append(S[i] + (C - P));
    }
    output.look = look();
    return Update{std::move(output), TextRange{start, end}, partLength};
}

} // namespace corvane

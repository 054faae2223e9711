/*
 * Colours a Markdown buffer's text while typing goes on. scheduleHighlight starts a run for the
 * present revision; highlight waits, hands a copy of the text to a worker and takes the spans back
 * only if that revision is still current. m_parsedText and m_parsedRevision carry the last copy
 * from run to run, so that rawTextForParse can patch it with the stretch editedSpan reports.
 * Whoever drops that text must set its revision to -1 too.
 */
#include "CorvaneUI/Editors/EditorBuffer.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QTextCursor>
#include <QTextDocument>

namespace corvane {

void EditorBuffer::scheduleHighlight(bool immediately) {
    if (!m_isMarkdown.value()) return;
    m_highlighting.reset();
    if (length() > MarkdownHighlighter::sizeLimit) {
        m_spans = QList<MarkdownSpan>();
        // The empty list counts as the answer for this revision, though nothing was parsed.
        m_spansRevision = m_textRevision.value();
        m_parsedText = QString();
        m_parsedRevision = -1;
        return;
    }
    m_highlighting = std::make_unique<CancellationSource>();
    highlight(m_textRevision.value(), immediately, m_highlighting->token());
}

QCoro::Task<> EditorBuffer::highlight(qint64 revision, bool immediately, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    if (!immediately) {
        auto pausing = m_clock->sleep(highlightPause, cancelled);
        co_await std::move(pausing);
    }
    // The lifetime is tested first: after the pause the buffer may be gone, and its members must
    // not be read then.
    if (alive.isGone() || cancelled.isCancelled() || m_textRevision.value() != revision) co_return;
    // Only the text out of the document needs the main thread; its block breaks become line feeds on
    // the worker.
    auto parsing = runOnWorker([parse = m_highlighter, raw = rawTextForParse()] {
        QString text = raw;
        // One UTF-16 unit takes the place of another, so offsets in the parsed text are those of
        // the raw text.
        text.replace(QChar::ParagraphSeparator, u'\n');
        return parse(text);
    });
    QList<MarkdownSpan> spans = co_await std::move(parsing);
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    if (m_textRevision.value() != revision) co_return;
    m_spans = std::move(spans);
    m_spansRevision = revision;
}

// A copy out of the whole document walks all its pieces; the text last parsed, shared with the worker that
// may still read it, takes only what was edited since.
QString EditorBuffer::rawTextForParse() {
    const qint64 revision = m_textRevision.value();
    if (m_parsedRevision == revision) return m_parsedText;
    const EditedSince edited = m_parsedRevision < 0 ? EditedSince{} : editedSpan(m_parsedRevision);
    const qint64 length = this->length();
    const EditorRange range = edited.range;
    // Where the edited stretch ended in the text parsed before.
    const qint64 oldEnd = range.end() - (length - m_parsedText.size());
    // With 100 characters parsed before, 103 now and an edited range from 10 to 18, oldEnd is 15:
    // five old characters give way to eight. Numbers that do not fit lead to a full copy.
    if (edited.kind == EditedSince::Kind::edited && range.location >= 0 && range.end() <= length &&
        oldEnd >= range.location && oldEnd <= m_parsedText.size()) {
        QTextCursor cursor(m_storage);
        cursor.setPosition(static_cast<int>(range.location));
        cursor.setPosition(static_cast<int>(range.end()), QTextCursor::KeepAnchor);
        m_parsedText.replace(range.location, oldEnd - range.location, cursor.selectedText());
    } else {
        m_parsedText = m_storage->toRawText();
    }
    m_parsedRevision = revision;
    return m_parsedText;
}

void EditorBuffer::stopColouring() {
    m_highlighting.reset();
    m_parsedText = QString();
    m_parsedRevision = -1;
    if (!m_spans.value().isEmpty()) m_spans = QList<MarkdownSpan>();
    m_spansRevision = m_textRevision.value();
}

EditorBuffer::EditedSince EditorBuffer::editedSpan(qint64 since) const {
    const qint64 revision = m_textRevision.value();
    if (since >= revision)
        return {since == revision ? EditedSince::Kind::unchanged : EditedSince::Kind::everything, {}};
    if (since < 0 || m_edits.isEmpty()) return {};
    auto first = std::find_if(m_edits.cbegin(), m_edits.cend(),
                              [since](const Edit& edit) { return edit.revision > since; });
    // The edits must follow on from since without a gap: for 5, a list whose next edit is 7 has
    // lost 6, so no range can be given.
    if (first == m_edits.cend() || first->revision != since + 1) return {};
    EditorRange range = first->range;
    for (auto later = first + 1; later != m_edits.cend(); ++later)
        range = span(range, later->range, later->delta);
    return {EditedSince::Kind::edited, range};
}

} // namespace corvane

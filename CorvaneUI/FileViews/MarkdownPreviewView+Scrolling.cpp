#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace corvane {

std::optional<int> MarkdownPreviewView::topLine() const {
    if (!m_output || m_output->length == 0) return std::nullopt;
    // At the top the answer is known without laying out the text down to the viewport's top.
    const int top = m_textView->verticalScrollBar()->value();
    if (top == 0) return m_output->line(0);
    // The last mark at or above the viewport's top, halving over the marks whose text is laid out: a hit
    // test walks every block from the text's start, and asking where a block lies lays the text out down
    // to it. The text is laid out from its start, so those marks come first.
    QTextDocument* document = m_textView->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const auto& marks = m_output->marks;
    auto laidOut = [&](qsizetype i) {
        const QTextBlock block = document->findBlock(marks[i].location);
        return block.layout() && block.layout()->lineCount() > 0;
    };
    auto above = [&](qsizetype i) {
        const QTextBlock block = document->findBlock(marks[i].location);
        const QTextLine line = block.layout()->lineForTextPosition(marks[i].location - block.position());
        return layout->blockBoundingRect(block).top() + (line.isValid() ? line.y() : 0) <= top + 1;
    };
    auto halving = [](qsizetype lo, qsizetype hi, auto holds) {
        while (lo < hi) {
            const qsizetype mid = (lo + hi + 1) / 2;
            if (holds(mid))
                lo = mid;
            else
                hi = mid - 1;
        }
        return lo;
    };
    if (laidOut(0)) {
        if (!above(0)) return marks.first().line;
        const qsizetype last = halving(0, marks.size() - 1, laidOut);
        if (last == marks.size() - 1 || !above(last)) return marks[halving(0, last, above)].line;
    }
    // The top lies past what is laid out: the hit test lays it out, as painting it would.
    return m_output->line(m_textView->cursorForPosition(QPoint(0, 1)).position());
}

std::optional<int> MarkdownPreviewView::locationOfLine(int line) const {
    if (!m_output || m_output->marks.isEmpty() || line < m_output->marks.first().line) return 0;
    int location = 0;
    for (const auto& mark : m_output->marks) {
        if (mark.line > line) break;
        location = mark.location;
    }
    return location;
}

void MarkdownPreviewView::scrollToLocation(int location, bool reporting) {
    if (!m_output || m_output->length == 0) return;
    const int c = std::clamp(location, 0, m_output->length - 1);
    QTextDocument* document = m_textView->document();
    QTextCursor cursor(document);
    cursor.setPosition(c);
    QScrollBar* bar = m_textView->verticalScrollBar();
    const int top = m_textView->cursorRect(cursor).top() + bar->value();
    const int visible = m_textView->viewport()->height();
    // Tall enough for even a line near the end to reach the top. The text is laid out down to the
    // viewport's bottom there, not to its end: the layout's document size lays out the whole text.
    document->documentLayout()->hitTest(QPointF(0, top + visible), Qt::FuzzyHit);
    if (c > 0 && bar->maximum() < top) {
        m_textView->extraBottom += top - bar->maximum();
        m_textView->fitInset();
        bar->setMaximum(std::max(bar->maximum(), top));
    }
    const bool tracked = m_tracksScrolling;
    if (!reporting) m_tracksScrolling = false;
    bar->setValue(c == 0 ? 0 : std::max(top, 0));
    m_tracksScrolling = tracked;
    if (reporting) scrolled();
}

void MarkdownPreviewView::settle(bool tracking) {
    const std::optional<int> line = topLine();
    if (line && m_personScrolled && line != m_lastReportedLine && m_inputs.onScrolled)
        m_inputs.onScrolled(*line);
    m_lastReportedLine = line;
    m_tracksScrolling = tracking;
}

void MarkdownPreviewView::scrolled() {
    if (!m_tracksScrolling) return;
    const std::optional<int> line = topLine();
    if (!line || line == m_lastReportedLine) return;
    m_lastReportedLine = line;
    m_personScrolled = true;
    if (m_inputs.onScrolled) m_inputs.onScrolled(*line);
}

void MarkdownPreviewView::goToAnchor(const QString& anchor) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(anchor.toUtf8());
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString decoded = decoder.decode(bytes);
    const QString name = (decoder.hasError() ? anchor : decoded).toLower();
    if (m_output) {
        const auto found = m_output->anchors.constFind(name);
        if (found != m_output->anchors.constEnd()) return scrollToLocation(*found, true);
    }
    if (!name.isEmpty()) beep::play();
}

void MarkdownPreviewView::linkClicked(const QString& link) {
    if (const std::optional<int> line = MarkdownPreviewText::moreRowsLine(link)) {
        const int shown = std::max(MarkdownPreviewText::tableRowsAtOnce, m_tableRowsShown.value(*line));
        m_tableRowsShown.insert(*line, shown + MarkdownPreviewText::tableRowsAtOnce);
        if (m_preview) draw(*m_preview, true, std::nullopt);
        return;
    }
    if (link.startsWith(u'#')) return goToAnchor(link.mid(1));
    if (!m_inputs.onLink) return;
    if (const std::optional<QString> anchor = m_inputs.onLink(link)) goToAnchor(*anchor);
}

} // namespace corvane

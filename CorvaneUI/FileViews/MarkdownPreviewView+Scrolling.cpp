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
    // The last mark at or above the viewport's top, halving over the marks: a hit test there would walk
    // every block from the text's start.
    QTextDocument* document = m_textView->document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const auto& marks = m_output->marks;
    auto above = [&](qsizetype i) {
        const QTextBlock block = document->findBlock(marks[i].location);
        const QTextLine line = block.layout()->lineForTextPosition(marks[i].location - block.position());
        return layout->blockBoundingRect(block).top() + (line.isValid() ? line.y() : 0) <= top + 1;
    };
    if (!above(0)) return marks.first().line;
    qsizetype lo = 0;
    qsizetype hi = marks.size() - 1;
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (above(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return marks[lo].line;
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
    // Tall enough for even a line near the end to reach the top.
    const double height = document->documentLayout()->documentSize().height();
    if (c > 0 && height < top + visible) {
        m_textView->extraBottom += top + visible - height;
        m_textView->fitInset();
        document->documentLayout()->documentSize();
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
    if (link.startsWith(u'#')) return goToAnchor(link.mid(1));
    if (!m_inputs.onLink) return;
    if (const std::optional<QString> anchor = m_inputs.onLink(link)) goToAnchor(*anchor);
}

} // namespace corvane

/*
 * Shows the prompts waiting in the queue as a caption over a stack of rows, each cut to two lines.
 * A change in the preview model's queue, or a new session, leads to rebuild, which compares the
 * queue with the one last drawn and, unless nothing changed, throws the children away and lays out
 * new ones. The rows measure and paint through the same static shownLines, so the height a row
 * asks for matches the text it draws. An empty queue hides the whole widget.
 */
#include "CorvaneUI/Workspace/QueuedPromptsView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Works by ratio, so a 13-point base gives 10 points and other sizes keep the proportion.
QFont queueCaptionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return font;
}

// One waiting prompt: two lines at most on a faint rounded fill.
class QueuedPromptRow : public QWidget {
public:
    QueuedPromptRow(QString text, QColor foreground, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_foreground(std::move(foreground)) {
        setFont(TerminalButton::labelFont(font()));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(m_text);
    }

    bool hasHeightForWidth() const override { return true; }
    // The 20 is the 10-pixel inset left and right, the 12 the 6 pixels above and below that
    // paintEvent leaves; they must change together or text is clipped. Two lines at a spacing of
    // 16 give 2 * 16 + 12 = 44.
    int heightForWidth(int width) const override {
        const auto lines = QueuedPromptsView::shownLines(m_text, font(), width - 20);
        return int(lines.size()) * QFontMetrics(font()).lineSpacing() + 12;
    }
    // At width zero the height is worked out for 400 instead, since shownLines gives no lines for
    // a width of zero or less and the row would be a bare 12 pixels high.
    QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 400)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(fill, withOpacity(m_foreground, 0.06));
        painter.setPen(withOpacity(m_foreground, 0.8));
        const QFontMetrics metrics(font());
        // drawText takes the baseline, so the first line starts its ascent below the 6-pixel
        // inset.
        int y = 6 + metrics.ascent();
        for (const QString& line : QueuedPromptsView::shownLines(m_text, font(), width() - 20)) {
            painter.drawText(10, y, line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString m_text;
    QColor m_foreground;
};

} // namespace

QueuedPromptsView::QueuedPromptsView(const WorkspaceModel& app, SessionSummary session, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_preview(&app.previewing)
    , m_session(std::move(session)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&app.previewing, &WindowPreview::queuedPromptsChanged, this, &QueuedPromptsView::rebuild);
    rebuild();
}

void QueuedPromptsView::setSession(const SessionSummary& session) {
    if (session == m_session) return;
    m_session = session;
    // Forces the rows to be built anew even for an unchanged queue, because their colour comes
    // from the session's terminal.
    m_built = false;
    rebuild();
}

QString QueuedPromptsView::title(qsizetype count) {
    if (count == 1) return QStringLiteral("1 prompt waiting");
    return QString::number(count) + QStringLiteral(" prompts waiting");
}

// Lays out the whole text, not just the lines wanted, since the number of spans is what tells
// whether text is left over.
QStringList QueuedPromptsView::shownLines(const QString& text, const QFont& font, int width, int lines) {
    QStringList shown;
    if (width <= 0 || lines <= 0) return shown;
    QString flat = text;
    // Line feeds end lines as wrapping does.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    // Breaks inside a word only where the word alone is wider than the line, so a long path stays
    // within the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<std::pair<int, int>> spans;
    // A line's start and length are known only once its width is set; createLine gives an invalid
    // line when the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetrics metrics(font);
    for (qsizetype i = 0; i < spans.size() && i < lines; ++i) {
        QString line = flat.mid(spans[i].first, spans[i].second);
        line.remove(QChar::LineSeparator);
        // This line was wrapped to fit, so elidedText may find nothing to cut. Keeping the
        // ellipsis's width free lets it be appended without passing the edge. Five spans with
        // `lines` at 2 mark index 1; exactly two spans mark none.
        if (i == lines - 1 && spans.size() > lines) {
            const QString ellipsis = QStringLiteral("\u2026");
            line = metrics.elidedText(line, Qt::ElideRight, width - metrics.horizontalAdvance(ellipsis));
            if (!line.endsWith(ellipsis)) line += ellipsis;
        }
        shown.append(line);
    }
    return shown;
}

void QueuedPromptsView::rebuild() {
    if (!m_preview) return;
    const QList<QueuedPrompt> prompts = m_preview->queuedPrompts();
    // m_built lets the first call through even with an empty queue, which equals the initial
    // m_shown, so that the widget gets hidden.
    if (m_built && prompts == m_shown) return;
    m_built = true;
    m_shown = prompts;
    // Direct children only: deleting the heading deletes its labels, and a recursive search would
    // list those again. The old layout goes too, as a widget takes a new one only when it has
    // none.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    delete layout();
    setVisible(!prompts.isEmpty());
    if (prompts.isEmpty()) return;

    QColor foreground = palette().color(QPalette::WindowText);
    if (const SessionRunner* runner = m_app.runner())
        foreground = runner->terminalAppearance(m_session).foreground;

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(18, 10, 18, 10);
    stack->setSpacing(6);
    auto* heading = new QWidget(this);
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->setSpacing(4);
    const QColor headingColor = withOpacity(foreground, 0.55);
    auto* icon = new QLabel(heading);
    icon->setPixmap(
        SymbolIcons::icon(QStringLiteral("text.line.first.and.arrowtriangle.forward"), headingColor, 12)
            .pixmap(12));
    auto* titleLabel = new QLabel(title(prompts.size()), heading);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(queueCaptionFont(font()));
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, headingColor);
    titleLabel->setPalette(titlePalette);
    headingRow->addWidget(icon);
    headingRow->addWidget(titleLabel);
    headingRow->addStretch(1);
    stack->addWidget(heading);
    // The accessible name carries the full prompts, not the cut lines: "a" and "b" read as "2
    // prompts waiting, a, b".
    QStringList spoken{title(prompts.size())};
    for (const QueuedPrompt& prompt : prompts) {
        stack->addWidget(new QueuedPromptRow(prompt.text, foreground, this));
        spoken.append(prompt.text);
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

} // namespace corvane

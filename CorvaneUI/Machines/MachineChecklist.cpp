#include "CorvaneUI/Machines/MachineChecklist.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Out of the list at once, gone on the next turn: a button may be going from inside its own click.
void letGo(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

MachineChecklist::MachineChecklist(QWidget* parent)
    : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QFont MachineChecklist::calloutFont(const QFont& base) {
    QFont callout = base;
    callout.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    return callout;
}

MachineWording::Verdict MachineChecklist::shownVerdict(const MachineCheck& check,
                                                       const std::optional<QString>& signInLine,
                                                       MachineWording::Verdict verdict) {
    if (check.item() == MachineCheck::Item::reachable && signInLine) return MachineWording::Verdict::caution;
    return verdict;
}

QLabel* MachineChecklist::label(const QString& text, bool wraps) {
    auto* made = new QLabel(this);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(calloutFont(font()));
    made->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    made->setContentsMargins(0, 0, 0, 0);
    made->setIndent(0);
    if (wraps) {
        made->setWordWrap(true);
        made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    made->show();
    return made;
}

QWidget* MachineChecklist::glyph(MachineWording::Verdict verdict) {
    using Verdict = MachineWording::Verdict;
    if (verdict == Verdict::pending) {
        auto* spinner = new Spinner(glyphWidth, this);
        spinner->setObjectName(QStringLiteral("checklistSpinner"));
        spinner->show();
        return spinner;
    }
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("checklistGlyph"));
    mark->setFixedSize(glyphWidth, glyphWidth);
    mark->setAlignment(Qt::AlignCenter);
    QString symbol;
    NamedColor colour = NamedColor::green();
    switch (verdict) {
    case Verdict::passed:
        symbol = QStringLiteral("checkmark.circle.fill");
        mark->setAccessibleName(QStringLiteral("Passed"));
        break;
    case Verdict::caution:
        symbol = QStringLiteral("exclamationmark.triangle.fill");
        colour = NamedColor::orange();
        mark->setAccessibleName(QStringLiteral("Note"));
        break;
    case Verdict::failed:
    case Verdict::pending:
        symbol = QStringLiteral("xmark.circle.fill");
        colour = NamedColor::red();
        mark->setAccessibleName(QStringLiteral("Failed"));
        break;
    }
    // Drawn by the program: a theme's warning icon would lose the colour that is the verdict.
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(QSize(glyphWidth, glyphWidth) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    SymbolIcons::paintDrawn(painter, QRectF(0, 0, glyphWidth, glyphWidth), symbol, colour.resolved(palette()));
    painter.end();
    mark->setPixmap(pixmap);
    mark->show();
    return mark;
}

void MachineChecklist::dropRows() {
    for (Row& row : m_shown) {
        letGo(row.glyph);
        letGo(row.title);
        letGo(row.text);
        letGo(row.signIn);
    }
    m_shown.clear();
}

void MachineChecklist::setRows(Rows rows) {
    m_rows = std::move(rows);
    // Rows are kept while the checklist holds the same items in the same order; only what changed is redrawn.
    bool same = m_shown.size() == m_rows.checks.size();
    for (qsizetype i = 0; same && i < m_shown.size(); ++i) same = m_shown[i].item == m_rows.checks[i].item();
    if (!same) {
        dropRows();
        for (const MachineCheck& check : std::as_const(m_rows.checks)) {
            Row row{.item = check.item()};
            row.title = label(MachineWording::title(check.item()), false);
            paintTitle(row.title);
            row.text = label(QString(), true);
            m_shown.append(row);
        }
    }
    for (qsizetype i = 0; i < m_shown.size(); ++i) {
        Row& row = m_shown[i];
        const MachineCheck& check = m_rows.checks[i];
        const auto [lineVerdict, sentence] = MachineWording::line(check, m_rows.name, m_rows.addedAs, m_rows.home);
        const MachineWording::Verdict verdict = shownVerdict(check, m_rows.signInLine, lineVerdict);
        if (!row.glyph || verdict != row.verdict) {
            letGo(row.glyph);
            row.glyph = glyph(verdict);
            row.verdict = verdict;
        }
        const bool signsIn = check.item() == MachineCheck::Item::reachable && m_rows.signInLine;
        const QString text = signsIn ? *m_rows.signInLine : sentence;
        if (row.text->text() != text) row.text->setText(text);
        const bool button = signsIn && m_rows.signIn;
        if (button && !row.signIn) {
            auto* signIn = new QPushButton(QStringLiteral("Sign In\u2026"), this);
            signIn->setObjectName(QStringLiteral("checklistSignIn"));
            signIn->setFont(calloutFont(font()));
            signIn->setAutoDefault(false);
            connect(signIn, &QPushButton::clicked, this, [this] {
                if (m_rows.signIn) m_rows.signIn();
            });
            signIn->show();
            row.signIn = signIn;
        } else if (!button && row.signIn) {
            letGo(row.signIn);
            row.signIn = nullptr;
        }
    }
    updateGeometry();
    layOut(width(), true);
}

void MachineChecklist::paintTitle(QLabel* title) const {
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    title->setPalette(secondary);
}

void MachineChecklist::applyFonts() {
    const QFont callout = calloutFont(font());
    for (Row& row : m_shown) {
        row.title->setFont(callout);
        row.text->setFont(callout);
        if (row.signIn) row.signIn->setFont(callout);
    }
}

int MachineChecklist::titleColumn() const {
    const QFontMetrics metrics(calloutFont(font()));
    int widest = 0;
    for (const Row& row : m_shown) widest = std::max(widest, metrics.horizontalAdvance(row.title->text()));
    return widest + 1;
}

int MachineChecklist::layOut(int width, bool place) const {
    const QFontMetricsF metrics(calloutFont(font()));
    const int line = int(std::ceil(metrics.height()));
    const int titleX = glyphWidth + columnSpacing;
    const int textX = titleX + titleColumn() + columnSpacing;
    const int textWidth = std::max(1, width - textX);
    // The glyph sits on the first line as a letter does: its middle on the middle of the capitals.
    const double middle = metrics.ascent() - metrics.capHeight() / 2.0;
    const int glyphDrop = int(std::lround(middle - glyphWidth / 2.0));
    const int textDrop = std::max(0, -glyphDrop);
    int y = 0;
    for (const Row& row : m_shown) {
        const int textTop = y + textDrop;
        int textHeight = row.text->text().isEmpty() ? line : std::max(line, row.text->heightForWidth(textWidth));
        int bottom = textTop + textHeight;
        if (row.signIn) {
            const QSize button = row.signIn->sizeHint();
            if (place) row.signIn->setGeometry(textX, bottom + rowSpacing, button.width(), button.height());
            bottom += rowSpacing + button.height();
        }
        if (place) {
            row.glyph->move(0, textTop + glyphDrop);
            row.title->setGeometry(titleX, textTop, textX - columnSpacing - titleX, line);
            row.text->setGeometry(textX, textTop, textWidth, textHeight);
        }
        y = std::max(bottom, textTop + glyphDrop + glyphWidth) + rowSpacing;
    }
    return m_shown.isEmpty() ? 0 : y - rowSpacing;
}

bool MachineChecklist::hasHeightForWidth() const {
    return true;
}

int MachineChecklist::heightForWidth(int width) const {
    return layOut(width, false);
}

QSize MachineChecklist::sizeHint() const {
    const int width = glyphWidth + columnSpacing + titleColumn() + columnSpacing + 320;
    return {width, heightForWidth(width)};
}

QSize MachineChecklist::minimumSizeHint() const {
    const int width = glyphWidth + columnSpacing + titleColumn() + columnSpacing + 120;
    return {width, heightForWidth(width)};
}

void MachineChecklist::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut(width(), true);
}

void MachineChecklist::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        applyFonts();
        updateGeometry();
        layOut(width(), true);
    } else if (event->type() == QEvent::PaletteChange) {
        // The titles' grey and the glyphs' colours come from the palette: a new appearance draws them anew.
        for (Row& row : m_shown) {
            paintTitle(row.title);
            letGo(row.glyph);
            row.glyph = glyph(row.verdict);
        }
        layOut(width(), true);
    }
}

} // namespace corvane

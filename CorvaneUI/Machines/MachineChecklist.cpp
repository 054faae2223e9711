#include "CorvaneUI/Machines/MachineChecklist.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* checklistText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    return label;
}

} // namespace

MachineChecklist::MachineChecklist(QWidget* parent)
    : QWidget(parent) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnMinimumWidth(0, glyphWidth);
    m_grid->setColumnStretch(2, 1);
}

MachineWording::Verdict MachineChecklist::shownVerdict(const MachineCheck& check,
                                                       const std::optional<QString>& signInLine,
                                                       MachineWording::Verdict verdict) {
    if (check.item() == MachineCheck::Item::reachable && signInLine) return MachineWording::Verdict::caution;
    return verdict;
}

void MachineChecklist::clear() {
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        if (QLayout* layout = item->layout()) {
            while (QLayoutItem* inner = layout->takeAt(0)) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
}

QWidget* MachineChecklist::glyph(MachineWording::Verdict verdict) {
    using Verdict = MachineWording::Verdict;
    if (verdict == Verdict::pending) {
        auto* spinner = new QProgressBar(this);
        spinner->setObjectName(QStringLiteral("checklistSpinner"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(glyphWidth, glyphWidth);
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
    return mark;
}

void MachineChecklist::setRows(Rows rows) {
    clear();
    m_rows = std::move(rows);
    int row = 0;
    for (const MachineCheck& check : m_rows.checks) {
        const auto [verdict, text] = MachineWording::line(check, m_rows.name, m_rows.addedAs, m_rows.home);
        m_grid->addWidget(glyph(shownVerdict(check, m_rows.signInLine, verdict)), row, 0,
                          Qt::AlignHCenter | Qt::AlignTop);
        auto* title = new QLabel(MachineWording::title(check.item()), this);
        title->setTextFormat(Qt::PlainText);
        QPalette secondary = title->palette();
        secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
        title->setPalette(secondary);
        m_grid->addWidget(title, row, 1, Qt::AlignLeft | Qt::AlignTop);
        if (check.item() == MachineCheck::Item::reachable && m_rows.signInLine) {
            auto* stack = new QVBoxLayout;
            stack->setSpacing(6);
            stack->addWidget(checklistText(*m_rows.signInLine, this));
            if (m_rows.signIn) {
                auto* button = new QPushButton(QStringLiteral("Sign In\u2026"), this);
                button->setObjectName(QStringLiteral("checklistSignIn"));
                connect(button, &QPushButton::clicked, this, [this] {
                    if (m_rows.signIn) m_rows.signIn();
                });
                stack->addWidget(button, 0, Qt::AlignLeft);
            }
            m_grid->addLayout(stack, row, 2);
        } else {
            m_grid->addWidget(checklistText(text, this), row, 2);
        }
        ++row;
    }
}

} // namespace corvane

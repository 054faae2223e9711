/*
 * Draws a tinted row with a warning mark, a heading over a wrapped detail text, and a dismiss
 * button. The static functions make the texts from the notice and the optional machine name, and
 * the constructor lays them out once. A click only runs the callback; the banner doesn't hide
 * itself, so removing it is left to whoever supplied the callback.
 */
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace corvane {

QString FormatNoticeBanner::title(const FormatNotice& notice, const std::optional<QString>& machine) {
    QString label = notice.cli();
    if (machine) label += QStringLiteral(" on ") + *machine;
    return QStringLiteral("Corvane can\u2019t make sense of part of ") + label;
}

QString FormatNoticeBanner::detail(const FormatNotice& notice) {
    QString problem = notice.problem;
    // Only the first character changes, so names later in the text keep their case: "unknown field
    // fooBar" becomes "Unknown field fooBar".
    if (!problem.isEmpty()) problem = problem.left(1).toUpper() + problem.mid(1);
    return problem + QStringLiteral(". ") + notice.consequence();
}

QString FormatNoticeBanner::dismissHelp(const FormatNotice& notice, const std::optional<QString>& machine) {
    const QString agent =
        notice.provider == ProviderID::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
    return QStringLiteral("Hide this until ") + agent +
           (machine ? QStringLiteral(" on ") + *machine : QString()) + QStringLiteral(" is updated");
}

FormatNoticeBanner::FormatNoticeBanner(FormatNotice notice, std::optional<QString> machine,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    auto* mark = new QLabel(this);
    // The mark is as tall as a line of the banner's font, so it grows with the text.
    const int side = fontMetrics().height();
    mark->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                      NamedColor::orange().resolved(palette()), side)
                        .pixmap(side, side));
    row->addWidget(mark, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* heading = new QLabel(title(notice, machine), this);
    heading->setObjectName(QStringLiteral("title"));
    // A label left to itself guesses whether its text is rich text. The machine name and the
    // problem come from outside, so both labels are fixed to plain text and show any markup as
    // typed.
    heading->setTextFormat(Qt::PlainText);
    QFont headingFont = font();
    // Both sizes are fractions of the banner's own font: at 10 points the heading gets 8.5 and the
    // detail 7.5.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 0.85);
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    auto* body = new QLabel(detail(notice), this);
    body->setObjectName(QStringLiteral("detail"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    QFont bodyFont = font();
    bodyFont.setPointSizeF(bodyFont.pointSizeF() * 0.75);
    body->setFont(bodyFont);
    QPalette secondary = body->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    body->setPalette(secondary);
    lines->addWidget(heading);
    lines->addWidget(body);
    // The stretch gives the texts all spare width, which keeps the button at the right edge and
    // leaves the detail room to wrap.
    row->addLayout(lines, 1);
    row->addSpacing(8);

    m_dismissButton = new QPushButton(QStringLiteral("Dismiss"), this);
    m_dismissButton->setToolTip(PlainText::toolTip(dismissHelp(notice, machine)));
    // The callback is moved into the connection, which ends with the banner. An empty one is
    // allowed and makes the click do nothing.
    connect(m_dismissButton, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    row->addWidget(m_dismissButton, 0, Qt::AlignTop);
    // The banner takes its accessible texts from the labels, so what is read out matches what is
    // shown.
    setAccessibleName(heading->text());
    setAccessibleDescription(body->text());
}

void FormatNoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is resolved at each paint, so the background follows a change of palette.
    painter.fillRect(rect(), NamedColor{NamedColor::Name::orange, 0.15}.resolved(palette()));
}

} // namespace corvane

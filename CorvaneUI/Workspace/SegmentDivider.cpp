/*
 * Draws a line, a small caption and another line to mark where a conversation goes on in a new
 * session. The constructor does all the work, taking the colour from the terminal's appearance, or
 * the palette without one, and the text from the static label. Nothing is updated later, so
 * another time or colour needs a new widget.
 */
#include "CorvaneUI/Workspace/SegmentDivider.h"

#include "CorvaneUI/Look/NamedColor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>

namespace corvane {

namespace {

// The locale's long date with the month abbreviated and no weekday: "Dec 17, 2026", "17 Dec 2026".
QString abbreviatedDate(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    // In Qt's formats dddd is the full weekday; the comma or full stop and the spaces after it go
    // too. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", then "MMM d, yyyy".
    format.replace(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")), QString());
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

class Rule : public QWidget {
public:
    Rule(QColor color, QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Without this a child widget does not paint its Window colour, and the rule would be
        // invisible.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, withOpacity(color, 0.12));
        setPalette(palette);
    }
};

} // namespace

QString SegmentDivider::label(const std::optional<Date>& startedAt, const Calendar& calendar, const QLocale& locale) {
    const QString continued = QStringLiteral("Continued in a new session");
    if (!startedAt) return continued;
    // The zone is applied before date and time are split, as it can move the date: 23:30 UTC on
    // Dec 16 is 00:30 on Dec 17 one hour east.
    const QDateTime local = startedAt->toQDateTime().toTimeZone(calendar.timeZone());
    return continued + QStringLiteral(" · ") + abbreviatedDate(local.date(), locale) + QStringLiteral(", ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

SegmentDivider::SegmentDivider(std::optional<Date> startedAt, const std::optional<TerminalAppearance>& appearance,
                               QWidget* parent)
    : QWidget(parent) {
    const QColor color = appearance ? appearance->foreground : palette().color(QPalette::WindowText);
    const QString text = label(startedAt);

    auto* caption = new QLabel(text, this);
    QFont font = caption->font();
    font.setPointSizeF(font.pointSizeF() * 10.0 / 13.0);
    caption->setFont(font);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, withOpacity(color, 0.5));
    caption->setPalette(palette);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(10);
    // Equal factors on both rules keep the fixed-size caption centred.
    row->addWidget(new Rule(color, this), 1, Qt::AlignVCenter);
    row->addWidget(caption, 0, Qt::AlignVCenter);
    row->addWidget(new Rule(color, this), 1, Qt::AlignVCenter);

    // One element for the screen reader, named by its label.
    setAccessibleName(text);
    caption->setAccessibleName(QString());
}

} // namespace corvane

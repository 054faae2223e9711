/*
 * Builds the update controls once and then mirrors the state of AppUpdates into them. Clicks and
 * toggles go to the model, and its changed signal leads back to follow(), which reads the state
 * again and sets the widgets from it. When updates are unavailable, only a label with the reason
 * is built and follow() does nothing. The two static text functions work from their arguments
 * alone, and follow() puts their results into labels.
 */
#include "CorvaneUI/Settings/UpdateSettings.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Settings/UsageSharingSettings.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>

namespace corvane {

namespace {

// Plain text keeps inserted words, such as a folder path, from being read as markup.
QLabel* callout(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Gives the age in the largest unit that fits at least once, rounded down: for 7500 s the hour
// step fits, 7500 / 3600 = 2.08, so the amount is 2 hours. An ICU failure gives an empty string.
QString UpdateSettings::lastCheckedText(Date last, Date now, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where(locale.name().toLatin1().constData());
    icu::RelativeDateTimeFormatter formatter(where, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) return QString();
    // A last check later than now, as after the clock is set back, counts as zero elapsed; amount
    // then stays 0 in seconds.
    const double elapsed = std::max(0.0, now.secondsSince(last));
    struct Step {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must run from largest to smallest, since the loop stops at the first step that fits. A month
    // counts 30 days and a year 365, so 364 days come out as 12 months.
    static const Step steps[] = {{365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH},
                                 {7 * 86400.0, UDAT_REL_UNIT_WEEK},   {86400.0, UDAT_REL_UNIT_DAY},
                                 {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
                                 {1.0, UDAT_REL_UNIT_SECOND}};
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const Step& step : steps)
        if (elapsed >= step.seconds) {
            amount = std::floor(elapsed / step.seconds);
            unit = step.unit;
            break;
        }
    icu::UnicodeString out;
    // The sign gives the direction, and negative is the past. This call may choose a word over a
    // number, so -1 day can read "yesterday".
    formatter.format(-amount, unit, out, status);
    if (U_FAILURE(status)) return QString();
    // The length is passed because ICU's buffer need not end in a null. Both sides hold UTF-16,
    // and QString makes its own copy.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString UpdateSettings::paragraph(bool automatic, const QString& sourceFolder) {
    const QString first =
        automatic ? QStringLiteral("Corvane looks for an update once a day and tells you when it finds one.")
                  : QStringLiteral("Corvane looks for an update only when you click Check Now.");
    return first + QStringLiteral(" You update this copy with git pull and make run in ") + sourceFolder +
           u'.';
}

UpdateSettings::UpdateSettings(AppUpdates& updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    // Returning here leaves m_daily and the other controls null and connects nothing; follow()
    // tests for that.
    if (!updates.availability().isAvailable()) {
        m_reason = new QLabel(*updates.availability().reason, this);
        m_reason->setTextFormat(Qt::PlainText);
        m_reason->setWordWrap(true);
        form->addRow(QStringLiteral("Updates:"), m_reason);
        return;
    }
    auto* controls = new QWidget(this);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    m_daily = new QCheckBox(QStringLiteral("Check for updates every day"), controls);
    column->addWidget(m_daily);
    auto* row = new QHBoxLayout;
    m_checkNow = new QPushButton(QStringLiteral("Check Now"), controls);
    row->addWidget(m_checkNow);
    m_lastChecked = callout(controls);
    m_lastChecked->setWordWrap(false);
    row->addWidget(m_lastChecked);
    m_checkingSpinner = new Spinner(14, controls);
    row->addWidget(m_checkingSpinner, 0, Qt::AlignVCenter);
    m_checking = callout(controls);
    m_checking->setWordWrap(false);
    m_checking->setText(QStringLiteral("Checking for updates\u2026"));
    row->addWidget(m_checking);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), controls);
    row->addWidget(m_cancel);
    row->addStretch(1);
    column->addLayout(row);
    form->addRow(QStringLiteral("Updates:"), controls);
    m_paragraph = callout(this);
    form->addRow(QString(), m_paragraph);
    m_sharing = new UsageSharingSettings(updates, this);
    form->addRow(QStringLiteral("Usage details:"), m_sharing);

    connect(m_daily, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_updates.checksAutomatically()) m_updates.setChecksAutomatically(on);
    });
    connect(m_checkNow, &QPushButton::clicked, &updates, &AppUpdates::checkNow);
    connect(m_cancel, &QPushButton::clicked, &updates, &AppUpdates::cancelCheck);
    connect(&updates, &AppUpdates::changed, this, &UpdateSettings::follow);
    follow();
}

// follow() is called directly as well, because the age of the last check grows even when nothing
// in the model changes.
void UpdateSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_updates.refresh();
    follow();
}

void UpdateSettings::follow() {
    if (!m_daily) return;
    // Without the blocker, setChecked() would emit toggled and run the handler that writes to the
    // model.
    const QSignalBlocker quiet(m_daily);
    m_daily->setChecked(m_updates.checksAutomatically());
    const bool checking = m_updates.isChecking();
    m_checkNow->setEnabled(!checking);
    m_checkingSpinner->setVisible(checking);
    m_checking->setVisible(checking);
    m_cancel->setVisible(checking);
    const std::optional<Date> last = m_updates.lastChecked();
    // The age shares its row with the spinner and Cancel, so it gives way while a check runs.
    m_lastChecked->setVisible(last.has_value() && !checking);
    if (last)
        m_lastChecked->setText(QStringLiteral("Last checked ") + lastCheckedText(*last, m_updates.now()));
    m_paragraph->setText(paragraph(m_updates.checksAutomatically(), m_updates.build().sourceFolder));
}

} // namespace corvane

/*
 * Fills a switcher row for one artifact. The constructor sets up the lines and the fixed icon,
 * then hands over to setInputs(), which a reused row goes through as well. The two static
 * functions build the texts from the inputs alone.
 */
#include "CorvaneUI/Switcher/ArtifactRowView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <QLabel>

namespace corvane {

QString ArtifactRowView::sessionLine(const Inputs& inputs) {
    const SessionSummary& session = inputs.hit.session;
    if (inputs.showsProject && session.project())
        return session.project()->displayName() + QStringLiteral(" \u00B7 ") + session.displayName();
    return session.displayName();
}

// Joins the parts with commas and leaves out those without data, as in "Artifact Plan, from Site ·
// Draft, on Laptop". The date part says "opened" rather than "published" when the artifact was
// only opened.
QString ArtifactRowView::accessibilityLabel(const Inputs& inputs, Date now, const Calendar& calendar,
                                            const QLocale& locale) {
    const SessionArtifact& artifact = inputs.hit.artifact;
    QStringList parts{QStringLiteral("Artifact ") + artifact.title,
                      QStringLiteral("from ") + sessionLine(inputs)};
    if (inputs.machine) parts.append(QStringLiteral("on ") + inputs.machine->name);
    if (artifact.publishedAt)
        parts.append((artifact.isOnlyOpened ? QStringLiteral("opened ") : QStringLiteral("published ")) +
                     SessionDate::string(*artifact.publishedAt, now, calendar, locale));
    return parts.join(QStringLiteral(", "));
}

ArtifactRowView::ArtifactRowView(Inputs inputs, Date now, QWidget* parent)
    : SwitcherRow(parent)
    , m_inputs(inputs) {
    buildLines(Qt::ElideRight, Qt::ElideRight);
    // The globe is the same for every artifact, so it is drawn once here and not in setInputs().
    m_icon->setPixmap(
        SymbolIcons::icon(QStringLiteral("globe"), NamedColor::secondary().resolved(palette()), 10)
            .pixmap(10));
    setInputs(std::move(inputs), now);
}

void ArtifactRowView::setInputs(Inputs inputs, Date now) {
    // Stored first, since `inputs` is moved from here and everything below reads m_inputs.
    m_inputs = std::move(inputs);
    setSelected(m_inputs.isSelected);
    const SessionArtifact& artifact = m_inputs.hit.artifact;
    m_title->setText(artifact.title);
    showMachine(m_inputs.machine);
    // A row that showed a dated artifact before must lose its date, so the label is both emptied
    // and hidden.
    m_trailing->setText(artifact.publishedAt
                            ? SessionDate::string(*artifact.publishedAt, now, Calendar::current(), QLocale())
                            : QString());
    m_trailing->setVisible(artifact.publishedAt.has_value());
    m_line->setText(sessionLine(m_inputs));
    setToolTip(PlainText::toolTip(artifact.url.toString()));
    setAccessibleName(accessibilityLabel(m_inputs, now));
}

} // namespace corvane

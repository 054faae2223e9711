#include "CorvaneUI/Switcher/ArtifactRowView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

QString ArtifactRowView::sessionLine(const Inputs& inputs) {
    const SessionSummary& session = inputs.hit.session;
    if (inputs.showsProject && session.project())
        return session.project()->displayName() + QStringLiteral(" \u00B7 ") + session.displayName();
    return session.displayName();
}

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
    const QColor secondary = NamedColor::secondary().resolved(palette());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::icon(QStringLiteral("globe"), secondary, 10).pixmap(10));
    icon->setFixedWidth(10);
    icon->setContentsMargins(0, 3, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_top = new QHBoxLayout;
    m_top->setSpacing(6);
    m_title = new ElidedText(QString(), Qt::ElideRight, this);
    m_top->addWidget(m_title, 1);
    m_top->addSpacing(8);
    m_date = new ElidedText(QString(), Qt::ElideNone, this);
    m_date->setFont(captionFont(font()));
    m_date->setColor(secondary);
    m_top->addWidget(m_date);
    column->addLayout(m_top);
    m_session = new ElidedText(QString(), Qt::ElideRight, this);
    m_session->setFont(captionFont(font()));
    m_session->setColor(secondary);
    column->addWidget(m_session);
    row->addLayout(column, 1);
    setInputs(std::move(inputs), now);
}

void ArtifactRowView::setInputs(Inputs inputs, Date now) {
    m_inputs = std::move(inputs);
    setSelected(m_inputs.isSelected);
    const SessionArtifact& artifact = m_inputs.hit.artifact;
    m_title->setText(artifact.title);
    if (m_inputs.machine && !m_machine) {
        m_machine = new MachineIcon(*m_inputs.machine, 11, false, this);
        m_top->insertWidget(m_top->indexOf(m_date), m_machine);
    } else if (m_inputs.machine) {
        m_machine->setBadge(*m_inputs.machine);
    }
    if (m_machine) m_machine->setVisible(m_inputs.machine.has_value());
    m_date->setText(artifact.publishedAt
                        ? SessionDate::string(*artifact.publishedAt, now, Calendar::current(), QLocale())
                        : QString());
    m_date->setVisible(artifact.publishedAt.has_value());
    m_session->setText(sessionLine(m_inputs));
    setToolTip(PlainText::toolTip(artifact.url.toString()));
    setAccessibleName(accessibilityLabel(m_inputs, now));
}

} // namespace corvane

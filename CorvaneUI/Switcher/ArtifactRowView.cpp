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
    , m_inputs(std::move(inputs)) {
    setSelected(m_inputs.isSelected);
    const SessionArtifact& artifact = m_inputs.hit.artifact;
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
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new ElidedText(artifact.title, Qt::ElideRight, this), 1);
    top->addSpacing(8);
    if (m_inputs.machine) top->addWidget(new MachineIcon(*m_inputs.machine, 11, false, this));
    if (artifact.publishedAt) {
        auto* date =
            new ElidedText(SessionDate::string(*artifact.publishedAt, now, Calendar::current(), QLocale()),
                           Qt::ElideNone, this);
        date->setFont(captionFont(font()));
        date->setColor(secondary);
        top->addWidget(date);
    }
    column->addLayout(top);
    auto* session = new ElidedText(sessionLine(m_inputs), Qt::ElideRight, this);
    session->setFont(captionFont(font()));
    session->setColor(secondary);
    column->addWidget(session);
    row->addLayout(column, 1);

    setToolTip(PlainText::toolTip(artifact.url.toString()));
    setAccessibleName(accessibilityLabel(m_inputs, now));
}

} // namespace corvane

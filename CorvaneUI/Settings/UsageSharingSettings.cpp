/*
 * Shows the sharing switch, and a note for when update checks are off, both set by follow() from
 * the model. A toggle is written to the usage counters, whose changed signal brings follow() back,
 * as does the one from AppUpdates. The button opens a WhatIsSentView on the same model.
 */
#include "CorvaneUI/Settings/UsageSharingSettings.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Settings/WhatIsSentView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* callout(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

UsageSharingSettings::UsageSharingSettings(AppUpdates& updates, QWidget* parent)
    : QWidget(parent)
    , m_updates(updates) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_toggle = new QCheckBox(QStringLiteral("Share usage details"), this);
    column->addWidget(m_toggle);
    column->addWidget(
        callout(QStringLiteral("Once a week, with the update check: which features you used, how "
                               "much, your CLI versions and the month you installed Corvane. Never "
                               "your sessions, files, names or paths."),
                this));
    // The icon and its text sit in one widget, so follow() can show or hide them together.
    m_offNote = new QWidget(this);
    auto* note = new QHBoxLayout(m_offNote);
    note->setContentsMargins(0, 0, 0, 0);
    auto* info = new QLabel(m_offNote);
    info->setPixmap(
        SymbolIcons::icon(QStringLiteral("info.circle"), palette().color(QPalette::PlaceholderText), 14)
            .pixmap(14, 14));
    note->addWidget(info, 0, Qt::AlignTop);
    note->addWidget(
        callout(QStringLiteral("Usage details aren\u2019t sent while update checks are off."), m_offNote), 1);
    column->addWidget(m_offNote);
    auto* show = new QPushButton(QStringLiteral("Show What Is Sent\u2026"), this);
    column->addWidget(show, 0, Qt::AlignLeft);

    connect(m_toggle, &QCheckBox::toggled, this, [this](bool on) {
        // Writes only a value that differs from the model's, so a toggle that matches it sets
        // nothing.
        if (on != m_updates.usage().sharing()) m_updates.usage().setSharingFromSettings(on);
    });
    connect(show, &QPushButton::clicked, this, &UsageSharingSettings::showWhatIsSent);
    // Both signals are needed: follow() reads the automatic-check setting from AppUpdates and the
    // sharing choice from its usage counters.
    connect(&updates, &AppUpdates::changed, this, &UsageSharingSettings::follow);
    connect(&updates.usage(), &UsageCounters::changed, this, &UsageSharingSettings::follow);
    follow();
}

void UsageSharingSettings::follow() {
    // Keeps setChecked() from emitting toggled, so showing the model's value is not taken for the
    // person's choice.
    const QSignalBlocker quiet(m_toggle);
    m_toggle->setChecked(m_updates.usage().sharing());
    m_offNote->setVisible(!m_updates.checksAutomatically());
}

// At most one dialog is held at a time. It deletes itself on closing, which clears the QPointer,
// and the next call then makes a new one.
void UsageSharingSettings::showWhatIsSent() {
    if (!m_whatIsSent) {
        m_whatIsSent = new WhatIsSentView(m_updates, this);
        m_whatIsSent->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_whatIsSent->open();
}

} // namespace corvane

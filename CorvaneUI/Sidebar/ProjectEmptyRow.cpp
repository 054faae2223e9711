/*
 * Builds a small muted caption with an optional link-like button, where text picks the wording and
 * the constructor takes the decision about the button as a plain flag without asking
 * offersNewSession itself.
 */
#include "CorvaneUI/Sidebar/ProjectEmptyRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace corvane {

QString ProjectEmptyRow::text(bool hidesSome) {
    return hidesSome ? QStringLiteral("No visible sessions.") : QStringLiteral("No sessions yet.");
}

// All three conditions must hold: (false, false, true) gives true, while hiding some sessions,
// being archived or lacking a runner each turns it to false.
bool ProjectEmptyRow::offersNewSession(bool hidesSome, bool isArchived, bool hasRunner) {
    return !hidesSome && !isArchived && hasRunner;
}

ProjectEmptyRow::ProjectEmptyRow(bool hidesSome, bool offersNewSession, std::function<void()> newSession,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("projectEmptyRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(36, 3, 0, 3);
    row->setSpacing(6);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    m_label = new QLabel(text(hidesSome), this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(caption);
    m_label->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(m_label);
    // Without the offer m_newSession stays null, and newSessionButton passes that on.
    if (offersNewSession) {
        m_newSession = new QPushButton(QStringLiteral("New Session…"), this);
        m_newSession->setObjectName(QStringLiteral("projectNewSession"));
        m_newSession->setFlat(true);
        m_newSession->setCursor(Qt::PointingHandCursor);
        m_newSession->setFont(caption);
        m_newSession->setForegroundRole(QPalette::Link);
        m_newSession->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0px; color: palette(link); }"));
        // The callback is moved into the connection, and an empty one makes the click do nothing.
        connect(m_newSession, &QPushButton::clicked, this, [newSession = std::move(newSession)] {
            if (newSession) newSession();
        });
        row->addWidget(m_newSession);
    }
    row->addStretch(1);
}

} // namespace corvane

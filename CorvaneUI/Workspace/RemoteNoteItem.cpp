/*
 * Shows the latest note as a single line in the secondary colour, elided in the middle to the
 * width it gets. The model's change signal runs follow, which copies the note's text and serial
 * and brings tool tip, accessible name, size and drawing into step.
 */
#include "CorvaneUI/Workspace/RemoteNoteItem.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Machines/RemoteNotes.h"

#include <QPainter>

namespace corvane {

RemoteNoteItem::RemoteNoteItem(RemoteNotes& notes, Announcer announcer, QWidget* parent)
    : QWidget(parent)
    , m_notes(&notes)
    , m_announcer(std::move(announcer)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&notes, &RemoteNotes::latestChanged, this, &RemoteNoteItem::follow);
    follow();
}

void RemoteNoteItem::follow() {
    const std::optional<RemoteNotes::Note> latest = m_notes ? m_notes->latest() : std::nullopt;
    const QString text = latest ? latest->text : QString();
    const qint64 serial = latest ? latest->serial : 0;
    if (text == m_text && serial == m_serial) return;
    // The serial, not the text, makes a note new. A note that is cleared falls back to serial 0
    // and is not spoken.
    const bool isNew = latest && serial != m_serial;
    m_text = text;
    m_serial = serial;
    setToolTip(m_text.isEmpty() ? QString() : PlainText::toolTip(m_text));
    setAccessibleName(m_text);
    updateGeometry();
    update();
    if (isNew && m_announcer.announce) m_announcer.announce(m_text);
}

QSize RemoteNoteItem::sizeHint() const {
    const QFontMetrics metrics(font());
    return {m_text.isEmpty() ? 0 : metrics.horizontalAdvance(m_text), metrics.height()};
}

// A minimum width of zero lets the layout squeeze the note, which paintEvent then elides.
QSize RemoteNoteItem::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void RemoteNoteItem::paintEvent(QPaintEvent*) {
    if (m_text.isEmpty()) return;
    QPainter painter(this);
    painter.setPen(NamedColor::secondary().resolved(palette()));
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

} // namespace corvane

#pragma once

#include "CorvaneUI/Look/Announcer.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

class RemoteNotes;

// The status bar's brief note about sessions on other computers; each new note, the same text too, is spoken.
class RemoteNoteItem : public QWidget {
    Q_OBJECT

public:
    RemoteNoteItem(RemoteNotes& notes, Announcer announcer, QWidget* parent = nullptr);

    // The whole text, whatever fits.
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<RemoteNotes> m_notes;
    Announcer m_announcer;
    QString m_text;
    qint64 m_serial = 0;
};

} // namespace corvane

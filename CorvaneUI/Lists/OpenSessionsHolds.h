#pragma once

#include "CorvaneUI/Lists/OpenSessions.h"

#include <QObject>
#include <QPointer>

namespace corvane {

// Keeps the open list still while any menu of the program is open, and lets go of every pointer hold when
// the program stops being the active one. Menus are counted, not tracked: at every show and hide of a
// window the number of visible menus is taken afresh, so a menu destroyed while open never leaves the
// list held. Made once, after the list and before the windows; needs a QApplication.
class OpenSessionsHolds : public QObject {
    Q_OBJECT

public:
    explicit OpenSessionsHolds(OpenSessions& list, QObject* parent = nullptr);
    ~OpenSessionsHolds() override;

    // The number of menus open now.
    int menus() const { return m_menus; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recount();

    QPointer<OpenSessions> m_list;
    int m_menus = 0;
};

} // namespace corvane

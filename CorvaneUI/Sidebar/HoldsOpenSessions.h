#pragma once

#include "CorvaneUI/Lists/OpenSessions.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class ListPresentation;

// Keeps the open list's order still while the pointer is over a view that draws it: the window's pointer
// hold is in the list while the pointer moves over the view and released when it leaves or the view goes.
class HoldsOpenSessions : public QObject {
    Q_OBJECT

public:
    HoldsOpenSessions(ListPresentation& list, OpenSessions::Rendering rendering, QWidget& view);
    ~HoldsOpenSessions() override;

    bool isHolding() const { return m_holding; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHolding(bool holding);

    QPointer<ListPresentation> m_list;
    OpenSessions::Rendering m_rendering;
    bool m_holding = false;
};

} // namespace corvane

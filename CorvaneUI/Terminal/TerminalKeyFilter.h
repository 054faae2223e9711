#pragma once

#include "CorvaneUI/Terminal/KeyTranslation.h"

#include <QObject>

namespace corvane {

class CorvaneTerminalView;

// The application's one filter for terminals, installed by the first terminal view registry: refused
// keys beep and go nowhere, Alt is decided per key (left or right Alt as Meta), a held session's
// modified Return goes out as ESC [ 1 3 ; m u, and the wheel over a held session is offered to its
// hosted scrolling first.
class TerminalKeyFilter final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool filterKey(CorvaneTerminalView& view, QKeyEvent& event);
    bool filterWheel(QObject* watched, QEvent& event);

    keys::HeldAltKeys m_held;
};

} // namespace corvane

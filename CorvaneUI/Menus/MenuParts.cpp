/*
 * Wraps a menu action so it runs only while the window's lifetime object exists; the copied parts
 * keep nothing alive.
 */
#include "CorvaneUI/Menus/MenuParts.h"

#include <QPointer>

namespace corvane {

std::function<void()> MenuParts::acting(std::function<void(const MenuParts&)> act) const {
    const QPointer<QObject> alive(&lifetime);
    return [alive, parts = *this, act = std::move(act)] {
        if (alive) act(parts);
    };
}

} // namespace corvane

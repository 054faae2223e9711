#pragma once

#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Window/MenuState.h"

#include <QList>
#include <QString>
#include <QToolBar>

class QAction;

namespace corvane {

// The window's toolbar: three buttons on the leading side (session list, file panel, terminal), a stretch,
// and three on the trailing side (overview, new session, switcher). Its items are a function of the window's
// menu snapshot, so it changes only when the snapshot does.
class RootToolbar final : public QToolBar {
    Q_OBJECT

public:
    enum class Item { sessionList, filePanel, terminal, overview, newSession, switcher };
    struct Look {
        Item item = Item::sessionList;
        bool leading = true;
        QString symbol;
        QString help;
        QString label;
        bool enabled = true;
        bool operator==(const Look&) const = default;
    };

    // The six items in their order.
    static QList<Look> items(const MenuState& state);

    RootToolbar(const MenuParts& app, QWidget* parent = nullptr);

    QAction* action(Item item) const { return m_actions.value(int(item)); }
    const QList<Look>& shown() const { return m_shown; }

private:
    void refresh();
    void trigger(Item item);

    const MenuParts m_app;
    QList<QAction*> m_actions;
    QList<Look> m_shown;
};

} // namespace corvane

// Walk: a theme of one's own, as a new user makes it:
// - a running session's menu › Theme › "Edit Themes…" opens Settings on Themes;
// - New, then the Background well: the colour dialog's hex field typed "#102030" and Return; the theme's
//   row and the preview take the colour;
// - the session's Theme submenu lists "My Theme", and choosing it paints the session's terminal with it;
// - the menu bar's Session › Theme › "Edit Themes…" opens the same tab from another; Delete: the terminal
//   falls back to the default theme.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Settings/ThemePreview.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QColorDialog>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

namespace corvane::test {
namespace {

class ThemeWalk : public Walk {
protected:
    SettingsView* settings() const { return app() ? app()->settingsWindow() : nullptr; }
    ThemeSettingsView* tab() const { return settings() ? settings()->themes() : nullptr; }
    ThemeModel* themes() const { return settings() ? settings()->models().themes : nullptr; }

    // Opens a menu with a click at `at` and goes down its submenu `through` to `item`, as a person does: a
    // click on the submenu's title opens it, then one on the item picks it.
    bool pickThrough(QPoint at, int button, const QString& through, const QString& item) {
        QTimer opener;
        opener.setInterval(50);
        QObject::connect(&opener, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* menu = qobject_cast<QMenu*>(top);
                if (!menu || !menu->isVisible() || !menu->windowHandle() ||
                    !menu->windowHandle()->isExposed())
                    continue;
                for (QAction* action : menu->actions())
                    if (action->menu() && action->text().remove(u'&') == through &&
                        !action->menu()->isVisible()) {
                        person.sendClick(menu->mapToGlobal(menu->actionGeometry(action).center()));
                        return;
                    }
            }
        });
        opener.start();
        return pickFromMenu(at, item, button);
    }

    // The open session's row in the sidebar, where its menu opens.
    QWidget* sessionRow(const QString& name) const {
        for (QWidget* widget : visibleWidgets())
            if (widget->objectName() == u"openSessionRow" && widget->accessibleName().contains(name))
                return widget;
        return nullptr;
    }

    // The colour most of the terminal's bottom band is drawn in, below the agent's lines.
    QColor terminalGround() {
        QWidget* view = terminal();
        if (!view) return {};
        const QImage grab = grabWindow(window());
        const QRect box = inWindow(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()));
        QMap<QRgb, int> counts;
        const int y = box.bottom() - 6;
        for (int x = box.left() + 4; x < box.right() - 20; ++x)
            ++counts[grab.pixel(x, y)];
        QRgb most = 0;
        int seen = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > seen) {
                most = it.key();
                seen = it.value();
            }
        return QColor::fromRgb(most);
    }
};

QColor drawnColor(const ThemeColor& c) {
    return QColor(c.red, c.green, c.blue);
}

TEST_F(ThemeWalk, AThemeOfOnesOwnFromASessionsMenuToItsTerminal) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(name, folder));
    ASSERT_TRUE(
        waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); }));
    ASSERT_TRUE(waitFor([&] { return sessionRow(name) != nullptr; }));
    const QColor before = terminalGround();
    look(QStringLiteral("terminal-before"));

    // The session's menu › Theme › "Edit Themes…".
    ASSERT_TRUE(pickThrough(sessionRow(name)->mapToGlobal(sessionRow(name)->rect().center()), 3,
                            QStringLiteral("Theme"), QStringLiteral("Edit Themes\u2026")));
    ASSERT_TRUE(
        waitFor([&] { return settings() && settings()->isVisible() && tab() && tab()->isVisible(); }));
    EXPECT_EQ(settings()->currentTab(), SettingsTab::themes);
    ThemeSettingsView& view = *tab();
    look(QStringLiteral("themes-opened"), &view);

    // New: "My Theme", selected.
    person.click(view.newButton());
    ASSERT_TRUE(
        waitFor([&] { return view.model().selected() && view.model().selected()->name() == u"My Theme"; }));
    const ThemeID mine = view.model().selected()->id();

    // The Background well opens the colour dialog; its hex field takes "#102030".
    person.click(view.backgroundWell());
    QPointer<QColorDialog> dialog;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QColorDialog*>(top); found && found->isVisible()) dialog = found;
        return dialog != nullptr;
    }));
    QLineEdit* hex = nullptr;
    for (QLineEdit* field : dialog->findChildren<QLineEdit*>())
        if (field->isVisible() && field->text().startsWith(u'#')) hex = field;
    ASSERT_NE(hex, nullptr) << "the dialog's hex field";
    person.click(hex);
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("#102030"));
    person.press(QStringLiteral("Return"));
    const ThemeColor picked(0x10, 0x20, 0x30);
    ASSERT_TRUE(waitFor([&] { return themes()->library().theme(mine)->background() == picked; }));
    EXPECT_TRUE(waitFor([&] { return !dialog || !dialog->isVisible(); })) << "Return closes the dialog";

    // The row's swatch and the preview are drawn in it.
    Walk::pause(std::chrono::milliseconds(100));
    const QImage edited = look(QStringLiteral("themes-edited"), &view);
    const QRect row =
        view.list()->visualRect(view.listModel()->index(view.listModel()->rowOf(mine.rawValue)));
    const QPoint rowOrigin = view.list()->viewport()->mapTo(view.window(), row.topLeft());
    int inSwatch = 0;
    for (int x = rowOrigin.x(); x < rowOrigin.x() + 60; ++x)
        if (sameColor(colorAt(edited, {x, rowOrigin.y() + row.height() / 2 - 6}), drawnColor(picked), 3))
            ++inSwatch;
    EXPECT_GE(inSwatch, 20) << "the swatch is as wide as it is";
    const QPoint previewCorner = view.preview()->mapTo(view.window(), QPoint(ThemePreview::margin / 2, 20));
    EXPECT_TRUE(sameColor(colorAt(edited, previewCorner), drawnColor(picked), 3));

    // The session's Theme submenu lists "My Theme"; choosing it paints the terminal. The settings window
    // goes first, as a person closes it to see the terminal whole.
    ThemeModel* model = themes();
    ASSERT_NE(model, nullptr);
    settings()->close();
    ASSERT_TRUE(waitFor([&] { return !settings() || !settings()->isVisible(); }));
    ASSERT_TRUE(pickThrough(sessionRow(name)->mapToGlobal(sessionRow(name)->rect().center()), 3,
                            QStringLiteral("Theme"), QStringLiteral("My Theme")));
    EXPECT_TRUE(waitFor([&] { return terminalGround() == drawnColor(picked); }))
        << "the terminal shows " << terminalGround().name().toStdString();
    look(QStringLiteral("terminal-mine"));

    // Settings opened from the File menu shows the General tab once it is clicked; the menu bar's
    // Session › Theme › "Edit Themes…" then brings Themes in front.
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026")));
    ASSERT_TRUE(waitFor([&] { return settings() && settings()->isVisible(); }));
    person.click(settings()->tabButton(SettingsTab::general));
    ASSERT_TRUE(waitFor([&] { return settings()->currentTab() == SettingsTab::general; }));
    QMenuBar* bar = window()->menuBar();
    QAction* session = nullptr;
    for (QAction* action : bar->actions())
        if (action->text().remove(u'&') == u"Session") session = action;
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(pickThrough(bar->mapToGlobal(bar->actionGeometry(session).center()), 1,
                            QStringLiteral("Theme"), QStringLiteral("Edit Themes\u2026")));
    ASSERT_TRUE(waitFor([&] {
        return settings() && settings()->isVisible() && settings()->currentTab() == SettingsTab::themes &&
               tab() && tab()->isVisible();
    }));

    // Delete, with "My Theme" clicked in the list: the terminal falls back to the default theme.
    ThemeSettingsView& again = *tab();
    const QRect mineRow =
        again.list()->visualRect(again.listModel()->index(again.listModel()->rowOf(mine.rawValue)));
    person.click(again.list()->viewport()->mapToGlobal(mineRow.center()));
    ASSERT_TRUE(
        waitFor([&] { return again.model().selection() == mine && again.deleteButton()->isEnabled(); }));
    person.click(again.deleteButton());
    ASSERT_TRUE(waitFor([&] { return !model->library().theme(mine); }));
    look(QStringLiteral("themes-deleted"), &again);
    settings()->close();
    ASSERT_TRUE(waitFor([&] { return !settings() || !settings()->isVisible(); }));
    const QColor fallback = drawnColor(model->appTheme().background());
    EXPECT_TRUE(waitFor([&] { return terminalGround() == fallback; }))
        << "the terminal shows " << terminalGround().name().toStdString();
    look(QStringLiteral("terminal-after"));
    EXPECT_EQ(before, fallback);
}

} // namespace
} // namespace corvane::test

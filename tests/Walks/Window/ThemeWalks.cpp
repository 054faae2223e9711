// Walk: a theme of one's own, as a new user makes it:
// - a running session's menu › Theme › "Edit Themes…" opens Settings on Themes;
// - New, then the Background well: the colour dialog's hex field typed "#102030" and Return; the theme's
//   row and the preview take the colour;
// - the session's Theme submenu lists "My Theme", and choosing it paints the session's terminal with it;
// - the menu bar's Session › Theme › "Edit Themes…" opens the same tab from another; Delete: the terminal
//   falls back to the default theme.
// Walk: the editor pane under a session follows a theme picked in Settings at once, whichever view it holds:
// - the code editor, the Markdown preview and a diff, each in front in turn while Settings › Themes picks
//   "One theme, always" and another theme; each view's ground is drawn in the theme's background as soon as
//   Settings is closed, with no other tab or file shown in between.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Settings/ThemePreview.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include "support/TestSupport.h"
#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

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
    QColor terminalGround() { return groundOf(terminal()); }

    // The colour most of a view's bottom band is drawn in, in a grab of the window.
    QColor groundOf(QWidget* view) {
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

    // The visible widget whose class name ends so.
    static QWidget* shownOfClass(const char* className) {
        for (QWidget* widget : visibleWidgets())
            if (QString::fromLatin1(widget->metaObject()->className()).endsWith(QLatin1String(className)))
                return widget;
        return nullptr;
    }

    // Picks `item` in a drop-down list with the mouse; true once the list shows it.
    bool pickInList(QComboBox* list, const QString& item) {
        person.click(list);
        QAbstractItemView* popup = nullptr;
        waitFor([&] {
            for (QWidget* widget : visibleWidgets())
                if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                    view && view->window() != list->window() && view->window() != window())
                    popup = view;
            return popup != nullptr;
        });
        if (!popup) return false;
        for (int row = 0; row < popup->model()->rowCount(); ++row) {
            const QModelIndex index = popup->model()->index(row, 0);
            if (index.data().toString() != item) continue;
            popup->scrollTo(index);
            person.click(popup->viewport()->mapToGlobal(popup->visualRect(index).center()));
            return waitFor([&] { return !popup->isVisible() && list->currentText() == item; });
        }
        return false;
    }

    // Settings › Themes, opened from the session's menu: "One theme, always", then `theme` in its list;
    // Settings then closes.
    void pickInSettings(const QString& session, const TerminalTheme& theme) {
        ASSERT_TRUE(waitFor([&] { return sessionRow(session) != nullptr; }));
        ASSERT_TRUE(pickThrough(sessionRow(session)->mapToGlobal(sessionRow(session)->rect().center()), 3,
                                QStringLiteral("Theme"), QStringLiteral("Edit Themes\u2026")));
        ASSERT_TRUE(
            waitFor([&] { return settings() && settings()->isVisible() && tab() && tab()->isVisible(); }));
        // A click on its circle: the button stretches past its words, where a click finds nothing.
        QRadioButton* one = tab()->oneThemeButton();
        if (!one->isChecked()) person.click(one->mapToGlobal(QPoint(one->height() / 2, one->height() / 2)));
        ASSERT_TRUE(waitFor([&] { return one->isChecked(); }));
        ASSERT_TRUE(waitFor([&] { return tab()->fixedPicker()->isVisible(); }));
        ASSERT_TRUE(pickInList(tab()->fixedPicker(), theme.name())) << theme.name().toStdString();
        ASSERT_TRUE(waitFor([&] { return themes()->appTheme().id() == theme.id(); }));
        // The list's highlighted row and the sample beside it are the theme picked, not the one before.
        QListView* list = tab()->list();
        EXPECT_EQ(list->currentIndex().data().toString(), theme.name());
        ThemePreview sample;
        sample.setTheme(theme);
        QList<ThemeColor> drawn;
        QList<ThemeColor> wanted;
        for (const ThemePreview::Piece& piece : tab()->preview()->pieces())
            drawn.append(piece.color);
        for (const ThemePreview::Piece& piece : sample.pieces())
            wanted.append(piece.color);
        EXPECT_EQ(drawn, wanted) << "the sample draws " << theme.name().toStdString();
        look(QStringLiteral("themes-") + theme.name());
        settings()->close();
        ASSERT_TRUE(waitFor([&] { return !settings() || !settings()->isVisible(); }));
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

TEST_F(ThemeWalk, TheEditorThePreviewAndADiffInFrontFollowAThemePickedInSettings) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString root = home().orchardRepository();
    ASSERT_FALSE(root.isEmpty()) << "git did not make the orchard repository";
    writeFile(root + QStringLiteral("/src/main.c"), "int main(void) { return 1; }\n");
    ASSERT_TRUE(startProgram());
    const QString session = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(session, root));

    // README.md from the file panel, in the editor.
    QWidget* toggle = named(QStringLiteral("Toggle the file panel"));
    ASSERT_TRUE(toggle) << visibleText().toStdString();
    person.click(toggle);
    ASSERT_TRUE(waitFor([] { return fileOutlineRow(QStringLiteral("README.md")).isValid(); }));
    QTreeView* tree = fileOutline();
    person.click(tree->viewport()->mapToGlobal(
        tree->visualRect(fileOutlineRow(QStringLiteral("README.md"))).center()));
    const auto editor = [] { return qobject_cast<QPlainTextEdit*>(shownOfClass("EditorTextView")); };
    ASSERT_TRUE(
        waitFor([&] { return editor() && editor()->document()->toPlainText().startsWith(u"# Orchard"); }));

    const auto follows = [&](const char* name, const std::function<QWidget*()>& view,
                             const TerminalTheme& theme) {
        pickInSettings(session, theme);
        if (HasFatalFailure()) return;
        const QColor wanted = drawnColor(theme.background());
        EXPECT_TRUE(waitFor([&] { return groundOf(view()) == wanted; }))
            << name << " is drawn in " << groundOf(view()).name().toStdString() << ", not "
            << wanted.name().toStdString();
        EXPECT_EQ(terminalGround(), wanted) << "the terminal follows too";
        look(QStringLiteral("follows-") + QLatin1String(name));
    };

    follows(
        "editor", [&] { return editor() ? editor()->viewport() : nullptr; }, TerminalTheme::dracula());
    if (HasFatalFailure()) return;

    // The header's preview button shows README.md as the preview.
    QWidget* preview = nullptr;
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == u"markdownPreviewButton") preview = widget;
    ASSERT_TRUE(preview);
    person.click(preview);
    const auto previewView = [] { return shownOfClass("MarkdownPreviewView"); };
    ASSERT_TRUE(waitFor([&] { return previewView() != nullptr; }));
    follows("preview", previewView, TerminalTheme::nord());
    if (HasFatalFailure()) return;

    // main.c's change from the folder's git changes, as a diff.
    QListView* changes = nullptr;
    QModelIndex changed;
    ASSERT_TRUE(waitFor(
        [&] {
            changes = qobject_cast<QListView*>(shownOfClass("ChangesList"));
            if (!changes) return false;
            for (int row = 0; row < changes->model()->rowCount(); ++row)
                if (changes->model()->index(row, 0).data().toString().contains(u"main.c"))
                    changed = changes->model()->index(row, 0);
            return changed.isValid();
        },
        std::chrono::seconds(15)));
    person.click(changes->viewport()->mapToGlobal(changes->visualRect(changed).center()));
    const auto diff = [] { return shownOfClass("DiffTabView"); };
    ASSERT_TRUE(waitFor([&] { return diff() != nullptr; })) << visibleText().toStdString();
    follows("diff", diff, TerminalTheme::solarizedDark());
}

} // namespace
} // namespace corvane::test

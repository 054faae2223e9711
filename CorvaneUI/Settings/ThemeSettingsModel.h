#pragma once

#include "CorvaneModel/Identity/ThemeID.h"
#include "CorvaneModel/Themes/TerminalTheme.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace corvane {

class ThemeModel;

// One change an editor control reports for the theme shown.
struct ThemeEdit {
    enum class Field { name, background, foreground, cursor, selectionBackground, palette };

    Field field = Field::name;
    QString name;
    QColor color;
    // The palette entry, 0...15.
    int index = 0;

    static ThemeEdit named(QString name) { return {Field::name, std::move(name), {}, 0}; }
    static ThemeEdit colored(Field field, QColor color) { return {field, {}, color, 0}; }
    static ThemeEdit paletteEntry(int index, QColor color) { return {Field::palette, {}, color, index}; }
};

// The Themes tab without its widgets: which theme the tab shows, making, copying and deleting own themes,
// the application-wide default, and edits handed to the theme model. Keeps nothing but the selection:
// every read goes to the model's library at that moment.
class ThemeSettingsModel final : public QObject {
    Q_OBJECT

public:
    explicit ThemeSettingsModel(ThemeModel& themes, QObject* parent = nullptr);

    static constexpr const char* ansiNames[8] = {"blk", "red", "grn", "yel", "blu", "mag", "cyn", "wht"};
    // The palette entries a list row's swatch shows, in order.
    static constexpr int swatchEntries[4] = {7, 1, 2, 4};

    const std::optional<ThemeID>& selection() const { return m_selection; }
    void setSelection(const std::optional<ThemeID>& id);
    // The selected theme when it exists, else the library's first; none only for an empty library.
    std::optional<TerminalTheme> selected() const;
    // The tab was shown: with nothing selected, the theme the app uses now is.
    void cameIntoView();

    void makeNew();
    // The bar's Duplicate and "Duplicate to Edit": a copy of `selected`, then selected.
    void duplicateSelected();
    // Deletes `selected` when it is an own theme, then selects the library's first theme.
    void deleteSelected();

    // A theme picked for the default is also selected, so that the list and the sample show what was picked.
    bool followsSystem() const;
    void setFollowsSystem(bool follows);
    ThemeID systemDark() const;
    void setSystemDark(const ThemeID& id);
    ThemeID systemLight() const;
    void setSystemLight(const ThemeID& id);
    ThemeID fixedChoice() const;
    void setFixedChoice(const ThemeID& id);

    // What the Cursor and Selection wells show while the theme leaves them unset.
    static ThemeColor cursorShown(const TerminalTheme& theme);
    static ThemeColor selectionShown(const TerminalTheme& theme);

    // Applies a control's change to `selected` as it is now; dropped for a built-in theme, an absent one
    // and a colour without an RGB form.
    void edit(const ThemeEdit& change);

    ThemeModel& themes() const;

Q_SIGNALS:
    void selectionChanged();

private:
    QPointer<ThemeModel> m_themes;
    std::optional<ThemeID> m_selection;
};

} // namespace corvane

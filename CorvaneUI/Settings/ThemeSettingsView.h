#pragma once

#include "CorvaneModel/Themes/TerminalTheme.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QListView;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ContrastReport;
class ThemeModel;
class ThemePreview;
class ThemeSettingsModel;
struct ThemeEdit;

// A small flat button filled with its colour; a click opens a colour dialog whose every change while the
// person picks is reported.
class ColorWell final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ColorWell(QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {36, 20}; }

Q_SIGNALS:
    void picked(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QColor m_color;
};

// The theme list: the heading "Built In" over the built-in themes, then, while there are own themes, "My
// Themes" over them. Follows the library with row insertions and removals, so a selection stays on its
// theme while names and colours change.
class ThemeListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, HeadingRole };

    explicit ThemeListModel(ThemeModel& themes, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of a theme; -1 when it is not listed.
    int rowOf(const QString& id) const;
    std::optional<TerminalTheme> theme(int row) const;

Q_SIGNALS:
    // Only the row's colours changed: its size and words are the same, so it is only drawn again.
    void rowRecoloured(int row);

private:
    struct Row {
        QString key;
        std::optional<TerminalTheme> theme;
    };
    QList<Row> rowsOf() const;
    void follow();

    ThemeModel& m_themes;
    QList<Row> m_rows;
};

// A list row: the theme's swatch and its name as plain text, elided; headings in the secondary colour.
class ThemeRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr QSizeF swatchSize{34, 20};

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a row's swatch goes.
    static QRectF swatchBox(const QRect& rowRect);
    // The swatch of a theme drawn into `box`: its background, four dots of its palette, a separator border.
    static void paintSwatch(QPainter& painter, const QRectF& box, const TerminalTheme& theme,
                            const QColor& separator);

private:
    const QStaticText& nameText(const QString& name, const QFont& font, int width) const;

    // Each name as elided to a width and laid out, in the font last drawn.
    mutable QHash<std::pair<int, QString>, QStaticText> m_names;
    mutable QFont m_namesFont;
};

// The settings window's Themes tab: the theme list with New, Duplicate and Delete beside the default-theme
// block and the legibility of the theme shown. Main thread.
class ThemeSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize tabSize{760, 560};
    static constexpr int listWidth = 200;

    explicit ThemeSettingsView(ThemeModel& themes, QWidget* parent = nullptr);
    ~ThemeSettingsView() override;

    ThemeSettingsModel& model() const { return *m_model; }
    QListView* list() const { return m_list; }
    ThemeListModel* listModel() const { return m_listModel; }
    QToolButton* newButton() const { return m_new; }
    QToolButton* duplicateButton() const { return m_duplicate; }
    QToolButton* deleteButton() const { return m_delete; }
    QRadioButton* followsSystemButton() const { return m_follows; }
    QRadioButton* oneThemeButton() const { return m_oneTheme; }
    QComboBox* darkPicker() const { return m_dark; }
    QComboBox* lightPicker() const { return m_light; }
    QComboBox* fixedPicker() const { return m_fixed; }
    ContrastReport* contrastReport() const { return m_report; }
    ThemePreview* preview() const { return m_preview; }
    QPushButton* duplicateToEditButton() const { return m_duplicateToEdit; }
    QLabel* builtInCaption() const { return m_builtInCaption; }
    QLineEdit* nameField() const { return m_name; }
    ColorWell* backgroundWell() const { return m_background; }
    ColorWell* textWell() const { return m_text; }
    ColorWell* cursorWell() const { return m_cursor; }
    ColorWell* selectionWell() const { return m_selection; }
    // Entries 0...15.
    const QList<ColorWell*>& paletteWells() const { return m_palette; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildList();
    QWidget* buildDetail();
    QWidget* buildEditor(QWidget* parent);
    ColorWell* well(QWidget* parent, int field, int index = 0);
    QComboBox* themePicker(QWidget* parent);
    void refresh();
    void showSelection();

    ThemeSettingsModel* m_model = nullptr;
    ThemeListModel* m_listModel = nullptr;
    QListView* m_list = nullptr;
    QToolButton* m_new = nullptr;
    QToolButton* m_duplicate = nullptr;
    QToolButton* m_delete = nullptr;
    QRadioButton* m_follows = nullptr;
    QRadioButton* m_oneTheme = nullptr;
    QWidget* m_pairRow = nullptr;
    QWidget* m_fixedRow = nullptr;
    QComboBox* m_dark = nullptr;
    QComboBox* m_light = nullptr;
    QComboBox* m_fixed = nullptr;
    ContrastReport* m_report = nullptr;
    ThemePreview* m_preview = nullptr;
    QPushButton* m_duplicateToEdit = nullptr;
    QLabel* m_builtInCaption = nullptr;
    QLineEdit* m_name = nullptr;
    ColorWell* m_background = nullptr;
    ColorWell* m_text = nullptr;
    ColorWell* m_cursor = nullptr;
    ColorWell* m_selection = nullptr;
    QList<ColorWell*> m_palette;
    // Each theme's identifier and name as the pickers list them.
    QStringList m_pickerThemes;
    bool m_refreshing = false;
};

} // namespace corvane

#pragma once

#include "CorvaneUI/Changes/ChangesModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

class QMenu;

namespace corvane {

// The colour of a change's letter, for a light or a dark appearance.
namespace ChangeColours {
QColor colour(ChangesLetter letter, bool dark);
}

// One small button of a row or of a group header.
struct ChangeButton {
    enum class Action { stage, unstage, discard };
    QString symbol;
    QString label;
    // None: the label is the help.
    std::optional<QString> help;
    bool isEnabled = false;
    Action action = Action::stage;

    QString shownHelp() const { return help.value_or(label); }
    bool operator==(const ChangeButton&) const = default;
};

// The list's lines: a header per group, its drawn rows unless the group is folded, and the line that
// counts the rows past the limit.
class ChangesListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        enum class Kind { header, row, more };
        Kind kind = Kind::header;
        // Into `sections()`.
        qsizetype section = 0;
        qsizetype row = 0;
    };
    enum Role { EntryRole = Qt::UserRole + 1 };

    explicit ChangesListModel(ChangesModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<ChangesModel::Section>& sections() const { return m_sections; }
    const Entry& entry(int index) const { return m_entries[index]; }
    const ChangesModel::Section& section(const Entry& entry) const { return m_sections[entry.section]; }
    const ChangesModel::Row& row(const Entry& entry) const {
        return m_sections[entry.section].rows[entry.row];
    }
    std::optional<int> indexOf(const ChangesModel::RowID& id) const;
    // The rows a group header's buttons act on: all of the group's, the model leaving out what it must.
    QList<ChangesModel::Row> headerRows(const Entry& entry) const;
    void rebuild();

    static QString title(ChangesGroup group);
    // The section's count, "at least " before it when the section is not complete.
    static QString countText(const ChangesModel::Section& section);
    static QString moreText(qsizetype count);

private:
    ChangesModel& m_model;
    QList<ChangesModel::Section> m_sections;
    QList<Entry> m_entries;
};

// Paints the list's lines and finds the buttons under a point; it keeps nothing a test would need.
class ChangesListDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int lineHeight = 22;
    static constexpr int buttonSide = 16;
    static constexpr double writingOpacity = 0.45;

    ChangesListDelegate(ChangesModel& model, ChangesListModel& lines, QObject* parent = nullptr);

    // What the list tells the delegate before it paints.
    std::optional<int> hovered;
    bool isEmphasized = false;
    // Every line drawn at this opacity over the list's ground.
    double opacity = 1.0;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The buttons a line shows now (none on a line without them).
    QList<ChangeButton> buttonsShown(int index) const;
    // Their boxes in the line's rectangle, left to right.
    QList<QRect> buttonBoxes(int index, const QRect& line, qsizetype count) const;

private:
    void paintHeader(QPainter& painter, const QStyleOptionViewItem& option, int index) const;
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, int index) const;
    // `inked`: each drawn in `colour` alone, a theme's icon as its silhouette, as over a selection.
    void paintButtons(QPainter& painter, const QList<ChangeButton>& buttons, const QList<QRect>& boxes,
                      const QColor& colour, bool inked = false) const;

    ChangesModel& m_model;
    ChangesListModel& m_lines;
};

// The scrolling list of the git section: group headers with their counts and fold chevrons, the rows with
// their letters, names and folders, hover buttons, tool tips, context menus and keys.
class ChangesList final : public QListView {
    Q_OBJECT

public:
    explicit ChangesList(ChangesModel& model, QWidget* parent = nullptr);
    ~ChangesList() override;

    // The buttons of a group header (`isGroup`) or of one row, from the model's abilities.
    static QList<ChangeButton> buttons(const ChangesModel& model, const QList<ChangesModel::Row>& rows,
                                       ChangesGroup group, bool isGroup);
    // Carries out a button's action on its rows.
    static void act(ChangesModel& model, ChangeButton::Action action, const QList<ChangesModel::Row>& rows);
    // The context menu's items of a row.
    void fillMenu(QMenu& menu, const ChangesModel::Row& row);

    ChangesListModel& lines() const { return *m_lines; }
    // None once the model has gone.
    ChangesModel* changes() const { return m_model; }
    ChangesListDelegate& delegate() const { return *m_delegate; }
    bool hasKeyboard() const { return m_hasKeyboard; }
    std::optional<int> hoveredLine() const { return m_delegate->hovered; }
    // The rows a line's buttons act on.
    QList<ChangesModel::Row> buttonRows(int index) const;
    // The tool tip at a point of the viewport.
    QString toolTipAt(const QPoint& point) const;
    // The lines drawn at this opacity (half while the computer is away or git's reading is old).
    void setOpacity(double opacity);
    double opacity() const { return m_delegate->opacity; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Installs, once, what the list offers assistive technologies.
    static void offerAccessibility();
    void setHasKeyboard(bool has);
    void hover(const QPoint& point);
    // A click on a header folds its group; on a row, the list takes the keyboard and the row acts.
    void clickLine(const QPoint& point, bool twice);
    void selectionMoved();
    std::optional<std::pair<int, int>> buttonAt(const QPoint& point) const;

    QPointer<ChangesModel> m_model;
    ChangesListModel* m_lines;
    ChangesListDelegate* m_delegate;
    bool m_hasKeyboard = false;
    std::optional<std::pair<int, int>> m_pressedButton;
};

} // namespace corvane

#pragma once

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesSettingsModel.h"

#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QListView;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvane {

class AddMachineSheet;
class EmptyStatePanel;
class MachineDetailView;
class MachineListModel;
class MachinesModel;
class WallClock;

// One computer's row: its icon at 16 in a 22-point column, its name, and its state line in the caption
// font cut at its end.
class MachineListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int iconSize = 16;
    static constexpr int iconColumn = 22;

    explicit MachineListDelegate(MachineListModel& model, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A row whose name or state line is cut shows them whole in its tooltip, under the computer's own.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row's name and state line as drawn in `option`'s rectangle: cut at the end where they do not fit.
    std::pair<QString, QString> drawnTexts(const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const;

    static QFont captionFont(const QFont& font);

private:
    MachineListModel& m_model;
};

// What removing a computer would affect, and the choice. Neither button is a default: Return removes
// nothing, Escape cancels.
class RemoveMachineDialog : public QDialog {
    Q_OBJECT

public:
    RemoveMachineDialog(const MachineWording::RemovalDialog& dialog, std::function<void()> confirm,
                        std::function<void()> cancel, QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return m_confirmButton; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* symbol() const { return m_symbol; }
    QLabel* title() const { return m_title; }
    QLabel* message() const { return m_message; }
    // New words while it shows, as what removing deletes changes.
    void setMessage(const QString& message);
    // Closes without calling back.
    void dismiss();
    void reject() override;

private:
    std::function<void()> m_confirm;
    std::function<void()> m_onCancel;
    QPushButton* m_confirmButton = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    bool m_dismissing = false;
};

// The Remote Computers page: the computers on the left with add and remove under them, the selected one's
// detail on the right, the add sheet, the removal dialog and the alert of a removal that failed.
class MachinesSettingsView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize paneSize{760, 560};
    static constexpr int columnWidth = 240;

    MachinesSettingsView(MachinesModel& machines, MachinesSettingsModel::SessionName sessionName,
                         QWidget* parent = nullptr);
    ~MachinesSettingsView() override;

    // For tests: the clock the agent blocks pause on, and how sign-in and add sheets are made.
    void setClock(WallClock* clock) { m_clock = clock; }

    MachinesSettingsModel& model() const { return *m_model; }
    MachineListModel& listModel() const { return *m_listModel; }
    QListView* list() const { return m_list; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* removeButton() const { return m_removeButton; }
    EmptyStatePanel* emptyState() const { return m_empty; }
    MachineDetailView* detail() const;
    AddMachineSheet* addSheet() const;
    RemoveMachineDialog* removeDialog() const { return m_removeDialog.data(); }
    QMessageBox* failureAlert() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followSelection();
    void followDetail();
    void followAdding();
    void followRemoving();
    void followFailure();

    MachinesModel& m_machines;
    MachinesSettingsModel* m_model = nullptr;
    MachineListModel* m_listModel = nullptr;
    WallClock* m_clock = nullptr;
    QListView* m_list = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_removeButton = nullptr;
    QStackedWidget* m_detailArea = nullptr;
    EmptyStatePanel* m_empty = nullptr;
    QPointer<MachineDetailView> m_detail;
    QPointer<AddMachineSheet> m_addSheet;
    QPointer<RemoveMachineDialog> m_removeDialog;
    QPointer<QMessageBox> m_failure;
    bool m_followingList = false;
};

} // namespace corvane

/*
 * Keeps at most one dialog in step with the alert the host reports. A change notice reads the
 * host's alert, then closes, keeps or replaces the dialog. A click goes through press, which
 * copies what it needs, takes the dialog down, settles the held alert and then runs the answer, at
 * once or after the deferral. Button indices follow the order of FileAlerts::buttons throughout,
 * and the shown id decides whether the held alert is still the one on screen.
 */
#include "CorvaneUI/FileViews/FileAlertsView.h"

#include "CorvaneModel/Foundation/WallClock.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QMessageBox::ButtonRole roleOf(FileAlerts::Button::Role role) {
    switch (role) {
    case FileAlerts::Button::Role::destructive:
        return QMessageBox::DestructiveRole;
    case FileAlerts::Button::Role::cancel:
        return QMessageBox::RejectRole;
    case FileAlerts::Button::Role::none:
        return QMessageBox::AcceptRole;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a role is added.
    return QMessageBox::AcceptRole;
}

// The format is set before the text, so a file named <b>a</b> appears letter for letter.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

FileAlertsView::FileAlertsView(QWidget* window, Host host, WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_host(std::move(host))
    , m_clock(&clock) {}

// The dialog is a child of the window, not of this view, so it would stay up without this.
FileAlertsView::~FileAlertsView() {
    close();
}

void FileAlertsView::alertChanged() {
    const std::optional<Shown> held = m_host.alert ? m_host.alert() : std::nullopt;
    if (!held) return close();
    // The same alert announced again leaves the dialog alone, which keeps focus and cursor in the
    // name field.
    if (m_dialog && m_shownID == held->id) return;
    present(*held);
}

void FileAlertsView::close() {
    m_shownID.reset();
    m_shown.reset();
    m_shownAnswer = nullptr;
    if (m_dialog) {
        QDialog* dialog = m_dialog;
        // Cleared before hiding, so that a nested call finds no dialog to close. Deletion waits
        // for the event loop because this can run inside a click of one of the dialog's own
        // buttons.
        m_dialog = nullptr;
        dialog->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
}

void FileAlertsView::present(const Shown& shown) {
    // Must come before the shown members are set, since it resets them. It leaves m_newFileName
    // alone, so a typed name survives a redraw.
    close();
    m_shownID = shown.id;
    m_shown = shown.alert;
    m_shownAnswer = shown.answer;
    const QString title = FileAlerts::title(
        shown.alert, m_host.machineName ? FileAlerts::MachineName(m_host.machineName) : nullptr);
    const QString message = FileAlerts::message(shown.alert, m_host.root ? m_host.root() : std::nullopt,
                                                m_host.rootLocation ? m_host.rootLocation() : std::nullopt);
    const QList<FileAlerts::Button> buttons = FileAlerts::buttons(shown.alert);
    const std::optional<QString> label = FileAlerts::fieldLabel(shown.alert);

    if (label) {
        // New File and New Folder ask for a name in a dialog of their own.
        auto* dialog = new QDialog(m_window);
        dialog->setWindowTitle(title);
        auto* column = new QVBoxLayout(dialog);
        QLabel* heading = plainLabel(title, dialog);
        QFont bold = heading->font();
        bold.setBold(true);
        heading->setFont(bold);
        column->addWidget(heading);
        column->addWidget(plainLabel(message, dialog));
        m_field = new QLineEdit(dialog);
        m_field->setPlaceholderText(*label);
        m_field->setAccessibleName(*label);
        m_field->setText(m_newFileName);
        // textEdited fires for typing but not for setText, so filling the field above does not
        // write back.
        connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { m_newFileName = text; });
        column->addWidget(m_field);
        auto* box = new QDialogButtonBox(dialog);
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton* button =
                box->addButton(buttons[i].title, buttons[i].role == FileAlerts::Button::Role::cancel
                                                     ? QDialogButtonBox::RejectRole
                                                     : QDialogButtonBox::AcceptRole);
            if (buttons[i].role != FileAlerts::Button::Role::cancel) button->setDefault(true);
            // The index is captured because the box arranges buttons by role and platform, so
            // their place on screen need not match the list.
            connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
        }
        column->addWidget(box);
        // Escape and the title bar's close button arrive here and count as pressing the cancel
        // button.
        connect(dialog, &QDialog::rejected, this, [this, buttons] {
            for (int i = 0; i < buttons.size(); ++i)
                if (buttons[i].role == FileAlerts::Button::Role::cancel) return press(i);
        });
        m_dialog = dialog;
    } else {
        auto* box = new QMessageBox(m_window);
        box->setIcon(QMessageBox::Warning);
        box->setTextFormat(Qt::PlainText);
        box->setText(title);
        // Set before the labels are visited below, because the message box creates its informative
        // label only in this call.
        if (!message.isEmpty()) box->setInformativeText(message);
        // Names come from files and other computers: never markup.
        for (QLabel* shownLabel : box->findChildren<QLabel*>())
            shownLabel->setTextFormat(Qt::PlainText);
        for (int i = 0; i < buttons.size(); ++i) {
            QPushButton* button = box->addButton(buttons[i].title, roleOf(buttons[i].role));
            if (buttons[i].role == FileAlerts::Button::Role::cancel) box->setEscapeButton(button);
            connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
        }
        m_dialog = box;
    }
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    m_dialog->open();
}

void FileAlertsView::press(int button) {
    if (!m_shown) return;
    // Copied because close() empties the shown members, which the steps below still need.
    const FileAlerts::Alert alert = *m_shown;
    const Answer answer = m_shownAnswer ? m_shownAnswer : m_host.answer;
    const QList<FileAlerts::Button> buttons = FileAlerts::buttons(alert);
    if (button < 0 || button >= buttons.size()) return;
    // Everything the operation needs is taken now; it does not depend on the alert still being held.
    QString name;
    if (FileAlerts::fieldLabel(alert)) {
        name = m_field ? m_field->text() : m_newFileName;
        m_newFileName.clear();
    }
    // The dismissal clears the controller's alert only when it still holds the one shown.
    const std::optional<Shown> held = m_host.alert ? m_host.alert() : std::nullopt;
    const std::optional<QString> shownID = m_shownID;
    close();
    // With alert A shown and B held by now, B is not cleared and the next line shows it. With A
    // still held, it is cleared. With none held, neither line acts.
    if (held && held->id == shownID && m_host.clearAlert) m_host.clearAlert();
    if (held && held->id != shownID) alertChanged();

    const FileAlerts::Button& chosen = buttons[button];
    if (chosen.role == FileAlerts::Button::Role::cancel || !answer) return;
    // QCoro tasks start at once and carry on when the returned task is dropped, so neither result
    // is kept.
    if (chosen.later)
        later(answer, alert, button, name);
    else
        answer(alert, button, name);
}

QCoro::Task<void> FileAlertsView::later(Answer answer, FileAlerts::Alert alert, int button, QString name) {
    const auto alive = m_lifetime.watch();
    auto waiting = m_clock->sleep(deferral);
    try {
        co_await alive(std::move(waiting));
    } catch (const CancellationError&) {
        co_return;
    }
    // Past the wait only the coroutine's own parameters are used, so the answer no longer depends
    // on the view's members.
    auto answering = answer(std::move(alert), button, std::move(name));
    co_await std::move(answering);
}

} // namespace corvane

#include "CorvaneUI/Workspace/ShellClosingDialog.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

QString ShellClosingDialog::title(const std::optional<ShellClosing>& closing) {
    if (closing)
        if (const auto* session = std::get_if<ShellClosing::Session>(&closing->scope))
            return QStringLiteral("Close ") + session->session.displayName() + QStringLiteral(" and its terminals?");
    return QStringLiteral("Close this terminal?");
}

QString ShellClosingDialog::message(const std::optional<ShellClosing>& closing) {
    const QString sentence = closing ? closing->running() : QStringLiteral("Something is running");
    return sentence + QStringLiteral(" in it, and closing ends it.");
}

QString ShellClosingDialog::confirmTitle(const std::optional<ShellClosing>& closing) {
    if (closing && std::holds_alternative<ShellClosing::Session>(closing->scope)) return QStringLiteral("Close All");
    return QStringLiteral("Close");
}

ShellClosingDialog::ShellClosingDialog(WindowShells& shells, QWidget* parent)
    : QObject(parent)
    , m_shells(shells)
    , m_window(parent) {
    connect(&m_shells, &WindowShells::closingShellsChanged, this, [this] { follow(); });
    follow();
}

ShellClosingDialog::~ShellClosingDialog() {
    if (m_box) {
        m_box->disconnect(this);
        delete m_box.data();
    }
}

void ShellClosingDialog::follow() {
    const std::optional<ShellClosing> pending = m_shells.closingShells();
    if (!pending) {
        m_asked.reset();
        if (m_box) {
            m_box->disconnect(this);
            m_box->close();
            m_box->deleteLater();
        }
        return;
    }
    if (m_box && m_asked == pending) return;
    m_asked = pending;
    if (!m_box) {
        m_box = new QMessageBox(m_window);
        m_box->setWindowModality(Qt::WindowModal);
        m_box->setIcon(QMessageBox::Warning);
        connect(m_box, &QMessageBox::finished, this, [this] {
            QMessageBox* box = m_box;
            const bool confirmed = box && box->clickedButton() && box->buttonRole(box->clickedButton()) ==
                                                                        QMessageBox::DestructiveRole;
            if (box) {
                box->disconnect(this);
                box->deleteLater();
            }
            m_box.clear();
            m_asked.reset();
            if (confirmed)
                m_shells.confirmClosingShells();
            else
                m_shells.setClosingShells(std::nullopt);
        });
    }
    for (QAbstractButton* button : m_box->buttons())
        m_box->removeButton(button);
    m_box->setWindowTitle(title(pending));
    // The programs running in the shells are named as their processes call themselves.
    PlainText::setTexts(*m_box, title(pending), message(pending));
    m_box->addButton(confirmTitle(pending), QMessageBox::DestructiveRole);
    QPushButton* cancel = m_box->addButton(QMessageBox::Cancel);
    m_box->setDefaultButton(cancel);
    m_box->setEscapeButton(cancel);
    m_box->open();
}

} // namespace corvane

#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QLineEdit;
class QPushButton;

namespace corvane {

class SessionEdits;

// The sheet that renames one session: its name field starts with the session's name and holds the focus;
// Return renames with the text as typed (the store trims it, and a blank one brings back the automatic name),
// "Use the Automatic Name" drops the person's name, and Cancel or Escape leaves the name alone.
class RenameSessionSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 420;

    // "Renaming changes nothing in the Codex conversation." or the same for Claude Code.
    static QString caption(ProviderID provider);

    RenameSessionSheet(SessionEdits& edits, SessionSummary session, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QPushButton* renameButton() const { return m_rename; }
    QPushButton* automaticButton() const { return m_automatic; }
    QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void renameTo(const std::optional<QString>& name);

    QPointer<SessionEdits> m_edits;
    SessionSummary m_session;
    QLineEdit* m_name = nullptr;
    QPushButton* m_rename = nullptr;
    QPushButton* m_automatic = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_filled = false;
};

} // namespace corvane

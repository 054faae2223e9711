#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace corvane {

class ChangesModel;
class CommitMessageField;
class Spinner;

// Where the commit message is written and committed: the message field on its rounded box, the Commit
// button (Stop and a progress row while a commit runs), the note of the last commit and the warning
// while a session works in the folder. Everything it shows is the model's.
class ChangesCommitBox final : public QWidget {
    Q_OBJECT

public:
    explicit ChangesCommitBox(ChangesModel& model, QWidget* parent = nullptr);
    ~ChangesCommitBox() override;

    // Reads the model again; the box follows the model's signals by itself, the window calls this when
    // the sessions working in the folder may have changed.
    void refresh();

    // The button's help: what blocks it, or what it does.
    static QString commitHelp(const std::optional<QString>& block);

    CommitMessageField& field() const { return *m_field; }
    QPushButton* commitButton() const { return m_commit; }
    QPushButton* stopButton() const { return m_stop; }
    bool showsProgress() const;
    // None when hidden.
    std::optional<QString> shownNote() const;
    std::optional<QString> shownWarning() const;
    QString warningHelp() const;

private:
    QPointer<ChangesModel> m_model;
    QWidget* m_fieldBox;
    CommitMessageField* m_field;
    QStackedWidget* m_actions;
    QPushButton* m_commit;
    QWidget* m_progressRow;
    Spinner* m_progress;
    QPushButton* m_stop;
    QLabel* m_note;
    QWidget* m_warning;
    QLabel* m_warningText;
};

} // namespace corvane

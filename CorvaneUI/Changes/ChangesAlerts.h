#pragma once

#include "CorvaneUI/Changes/ChangesRecords.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QMessageBox;
class QPushButton;
class QWidget;

namespace corvane {

class ChangesFailureSheet;
class ChangesModel;

// The changes panel's two interruptions over the window, each up exactly while the model holds it: the
// question before a discard, and the sheet of a failed write. A newer question or failure takes the place
// of the one shown.
class ChangesAlerts final : public QObject {
    Q_OBJECT

public:
    struct Parts {
        // Puts a text on the clipboard as plain text.
        std::function<void(const QString&)> copyToPasteboard;
    };

    ChangesAlerts(QWidget* window, ChangesModel& model, Parts parts, QObject* parent = nullptr);
    ~ChangesAlerts() override;

    QMessageBox* question() const { return m_question; }
    std::optional<QUuid> shownQuestion() const { return m_questionID; }
    ChangesFailureSheet* sheet() const { return m_sheet; }
    QPushButton* discardButton() const;

private:
    void questionChanged();
    void failureChanged();
    void presentQuestion(const DiscardQuestion& question);
    void closeQuestion();
    void closeSheet();
    // The question was answered or dismissed.
    void answered(bool discards);

    QPointer<QWidget> m_window;
    ChangesModel& m_model;
    Parts m_parts;
    QPointer<QMessageBox> m_question;
    std::optional<QUuid> m_questionID;
    std::optional<DiscardQuestion> m_shown;
    QPointer<ChangesFailureSheet> m_sheet;
};

} // namespace corvane

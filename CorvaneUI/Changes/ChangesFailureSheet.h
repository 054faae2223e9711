#pragma once

#include "CorvaneUI/Changes/ChangesRecords.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

// What a git write of the changes panel could not do: the title, the panel's own explanation, git's words
// in a box that can be selected and copied, and OK. Window-modal over its parent.
class ChangesFailureSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 480;
    static constexpr int boxMinimumHeight = 120;
    static constexpr int boxMaximumHeight = 320;

    // `copy` puts a text on the clipboard; `dismiss` runs once however the sheet is closed.
    ChangesFailureSheet(const ChangesFailure& failure, std::function<void(const QString&)> copy,
                        std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ChangesFailureSheet() override;

    const ChangesFailure& failure() const { return m_failure; }
    QLabel* titleLabel() const { return m_title; }
    // None when the failure has no explanation.
    QLabel* explanationLabel() const { return m_explanation; }
    // None when only the explanation is shown.
    QPlainTextEdit* wordsBox() const { return m_box; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* okButton() const { return m_ok; }

    // The box's height for `words` in its font: its text's height, held between the two limits.
    static int boxHeight(const QString& words, const QFont& font);

protected:
    void done(int result) override;

private:
    ChangesFailure m_failure;
    std::function<void(const QString&)> m_copyText;
    std::function<void()> m_dismiss;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QPlainTextEdit* m_box = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace corvane

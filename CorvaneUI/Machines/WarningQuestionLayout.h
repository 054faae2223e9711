#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// The layout the computers' warning questions share: 460 wide and as tall as their wrapped texts need, an orange
// warning sign beside a column of texts (a bold title first), then Cancel and the confirming button at the right.
struct WarningQuestionLayout {
    static constexpr int textWidth = 460 - 2 * 20 - 28 - 14;

    explicit WarningQuestionLayout(QDialog& dialog);

    // A plain, wrapped text of the column's width, added below the ones before.
    QLabel* addText(const QString& text);

    QLabel* symbol = nullptr;
    QLabel* title = nullptr;
    QVBoxLayout* texts = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;

private:
    QDialog& m_dialog;
};

} // namespace corvane

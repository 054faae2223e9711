#include "CorvaneUI/NewSession/FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace corvane {

void placeFolderMessage(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid || message.isEmpty()) return;
    // The dialog's grid has no free row on top: every item moves one row down.
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    QList<Placed> placed;
    int width = 1;
    while (grid->count() > 0) {
        Placed at{};
        grid->getItemPosition(0, &at.row, &at.column, &at.rows, &at.columns);
        at.item = grid->takeAt(0);
        width = std::max(width, at.column + at.columns);
        placed.append(at);
    }
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QStringLiteral("folderMessage"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0, 1, width);
    for (const Placed& at : placed)
        grid->addItem(at.item, at.row + 1, at.column, at.rows, at.columns);
}

std::optional<QString> chooseFolder(const QString& prompt, bool makesFolders, QWidget* parent,
                                    const QString& startingIn, const QString& message) {
    QFileDialog dialog(parent, prompt, startingIn.isEmpty() ? QDir::homePath() : startingIn);
    // The desktop's own dialog cannot be told to refuse making folders.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, !makesFolders);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    placeFolderMessage(dialog, message);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

} // namespace corvane

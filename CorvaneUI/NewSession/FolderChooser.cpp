/*
 * Runs Qt's own folder dialog and turns its outcome into one path or none. chooseFolder sets the
 * dialog up, has placeMessage rework its layout when there is a message, then blocks until the
 * dialog closes.
 */
#include "CorvaneUI/NewSession/FolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

namespace corvane {

namespace {

// Moves the dialog's own grid down a row and puts the message, as plain text, in the row freed.
void placeMessage(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid) return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rows, columns;
    };
    // Taking an item out shifts the indexes after it, so the loop runs from the last item down and
    // reads each position before takeAt hands the item over.
    QList<Placed> placed;
    for (int i = grid->count() - 1; i >= 0; --i) {
        Placed entry{};
        grid->getItemPosition(i, &entry.row, &entry.column, &entry.rows, &entry.columns);
        entry.item = grid->takeAt(i);
        placed.append(entry);
    }
    auto* label = new QLabel(message, &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The column span of -1 stretches the label to the grid's right edge.
    grid->addWidget(label, 0, 0, 1, -1);
    // Each item goes back to the grid, which owns it again: one from row 2 lands in row 3, its
    // column and spans kept.
    for (const Placed& entry : placed)
        grid->addItem(entry.item, entry.row + 1, entry.column, entry.rows, entry.columns);
}

} // namespace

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
    if (!message.isEmpty()) placeMessage(dialog, message);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

} // namespace corvane

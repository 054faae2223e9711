#include "CorvaneUI/NewSession/FolderChooser.h"

#include <QDir>
#include <QFileDialog>

namespace corvane {

std::optional<QString> chooseFolder(const QString& prompt, bool makesFolders, QWidget* parent,
                                    const QString& startingIn) {
    QFileDialog dialog(parent, prompt, startingIn.isEmpty() ? QDir::homePath() : startingIn);
    // The desktop's own dialog cannot be told to refuse making folders.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, !makesFolders);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first();
}

} // namespace corvane

#pragma once

#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include <QLineEdit>
#include <QPointer>

namespace corvane {

// The in-place rename: the node and the field over its row.
struct FileTreeCoordinator::Renaming {
    std::shared_ptr<FileNode> node;
    QPointer<QLineEdit> field;
};

// The rename field: Return commits, Escape cancels, losing the keyboard commits.
class FileRenameField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    std::function<void(bool committing)> onEnd;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
};

} // namespace corvane

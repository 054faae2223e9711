#pragma once

#include "CorvaneUI/FileViews/FileTreeCoordinator.h"

#include <QWidget>

namespace corvane {

class FileOutlineView;

// The file panel's tree: the outline of the window's current root, in a frameless scroll area whose bar
// hides itself. What it shows comes in through `apply` at every change the panel sees; what the person does
// goes out through the coordinator's `Files`.
class FileTreeView : public QWidget {
    Q_OBJECT

public:
    using Files = FileTreeCoordinator::Files;
    using Inputs = FileTreeCoordinator::Inputs;

    FileTreeView(Files files, const Inputs& inputs, QWidget* parent = nullptr);
    ~FileTreeView() override;

    void apply(const Inputs& inputs) { m_coordinator->apply(inputs); }
    FileOutlineView& outline() const { return *m_outline; }
    FileTreeCoordinator& coordinator() const { return *m_coordinator; }

private:
    FileOutlineView* m_outline;
    FileTreeCoordinator* m_coordinator;
};

} // namespace corvane

#pragma once

#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QProperty>

namespace corvane {

// The layout's view of the panel and the editor's place, and the git reading the diff tabs follow.
struct AppModel::FilesWiring final : WindowLayout::FilePanes {
    explicit FilesWiring(WorkspaceFiles& files)
        : files(files) {}

    bool isPanelVisible() const override { return files.isPanelVisible(); }
    void setPanelVisible(bool visible) override { files.setPanelVisible(visible); }
    WindowLayout::Placement placement() const override {
        return files.placement() == WorkspaceFiles::Placement::beside ? WindowLayout::Placement::beside
                                                                      : WindowLayout::Placement::below;
    }
    void setPlacement(WindowLayout::Placement placement) override {
        files.setPlacement(placement == WindowLayout::Placement::beside ? WorkspaceFiles::Placement::beside
                                                                        : WorkspaceFiles::Placement::below);
    }
    bool hasEditor() const override { return files.editor().has_value(); }

    WorkspaceFiles& files;
    QProperty<std::optional<WorkspaceFiles::GitReading>> gitReading;
};

} // namespace corvane

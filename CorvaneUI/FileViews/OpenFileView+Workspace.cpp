/*
 * Ties the finder card to a window's WorkspaceFiles: the controller is wrapped in the card's host
 * callbacks, and its signals keep the card's computer name and keyboard focus up to date.
 */
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>

namespace corvane {

OpenFileView::Host OpenFileView::hostOf(WorkspaceFiles& controller) {
    // The callbacks hold the controller weakly: once it is gone, isVisible answers false and the
    // other two do nothing.
    const QPointer<WorkspaceFiles> files(&controller);
    Host host;
    host.isVisible = [files] { return files && files->isFinderVisible(); };
    host.hide = [files] {
        if (files) files->hideFinder();
    };
    host.openResult = [files](const QString& path) {
        if (!files) return;
        // The line asked for goes with the query, so the file opens before the finder stops.
        files->openFinderResult(path);
        files->hideFinder();
    };
    return host;
}

OpenFileView* OpenFileView::forWorkspace(WorkspaceFiles& files, MachineName machineName, QWidget* parent) {
    auto* card = new OpenFileView(files.finder(), hostOf(files), parent);
    const QPointer<WorkspaceFiles> held(&files);
    const auto name = [card, held, machineName] {
        const auto root = held ? held->rootLocation() : std::nullopt;
        card->setMachineName(root && root->machine && machineName ? machineName(*root->machine)
                                                                  : std::nullopt);
    };
    // The card is the context object, so these connections end with it and the raw card pointer in
    // the lambda is not used afterwards.
    connect(&files, &WorkspaceFiles::rootLocationChanged, card, name);
    connect(&files, &WorkspaceFiles::isFinderVisibleChanged, card, name);
    connect(&files, &WorkspaceFiles::finderFocusRequestChanged, card, &OpenFileView::takeKeyboard);
    name();
    return card;
}

} // namespace corvane

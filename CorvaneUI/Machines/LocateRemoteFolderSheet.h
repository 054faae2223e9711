#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Machines/RemoteFolderSheet.h"

#include <QString>

#include <functional>

namespace corvane {

class MachineService;

// The sheet that asks where a session on another computer ran once its folder moved: the folder chooser
// without a home or Make Folder, confirmed with "Locate". It keeps its chooser for its own life.
class LocateRemoteFolderSheet final {
public:
    struct Session {
        MachineID machine;
        QString machineName;
        // The folder the session last worked in there; empty when unknown.
        QString path;
        QString displayName;
    };

    // Without a service every check answers that the computer could not be asked. The sheet is made
    // window-modal over `parent` and calls back as `RemoteFolderSheet` does.
    static RemoteFolderSheet* make(const Session& session, MachineService* service,
                                   std::function<void(const QString&)> onLocate, std::function<void()> onCancel,
                                   QWidget* parent);

    static QString prompt(const QString& displayName);
};

} // namespace corvane

#pragma once

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Which project file system serves a computer: this computer's for none, a lookup for another. A value
// that any thread may copy; the lookup may be called from any thread.
struct FileSystems {
    // None: the machine service has no file system for that computer (or there is no machine service).
    using Remote = std::function<QCoro::Task<std::shared_ptr<const ProjectFileSystem>>(MachineID)>;

    // Another computer's file systems are never found.
    explicit FileSystems(LocalProjectFileSystem local = LocalProjectFileSystem());
    FileSystems(LocalProjectFileSystem local, Remote remote);

    // This computer's without asking the lookup; another's as the lookup answers.
    QCoro::Task<std::shared_ptr<const ProjectFileSystem>> fileSystem(std::optional<MachineID> machine) const;

    LocalProjectFileSystem local;
    Remote remote;
};

} // namespace corvane

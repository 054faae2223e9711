/*
 * Hands out the file system for a computer, from a held value for this one and through a lookup
 * for another.
 */
#include "CorvaneUI/Editors/FileSystems.h"

namespace corvane {

namespace {

QCoro::Task<std::shared_ptr<const ProjectFileSystem>> noFileSystem(MachineID) {
    co_return std::shared_ptr<const ProjectFileSystem>();
}

} // namespace

FileSystems::FileSystems(LocalProjectFileSystem local)
    : FileSystems(std::move(local), noFileSystem) {}

// An empty lookup is replaced, so fileSystem can call `remote` without a test.
FileSystems::FileSystems(LocalProjectFileSystem local, Remote remote)
    : local(std::move(local))
    , remote(remote ? std::move(remote) : Remote(noFileSystem)) {}

QCoro::Task<std::shared_ptr<const ProjectFileSystem>>
FileSystems::fileSystem(std::optional<MachineID> machine) const {
    // Each call makes its own copy of `local`.
    if (!machine) co_return std::make_shared<LocalProjectFileSystem>(local);
    auto asking = remote(*machine);
    co_return co_await std::move(asking);
}

} // namespace corvane

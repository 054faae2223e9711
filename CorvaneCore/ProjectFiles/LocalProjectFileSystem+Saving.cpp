#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/FileSaver.h"
#include "CorvaneModel/Identity/CorvaneError.h"

namespace corvane {

// Access lists are carried over with the other attributes here, so nothing asks about them.
QCoro::Task<SaveOutcome> LocalProjectFileSystem::save(QByteArray data, QString path,
                                                      SaveExpectation expecting, bool splittingHardLinks,
                                                      bool /*droppingAccessList*/) const {
    return runOnWorker([fs = *this, data = std::move(data), path = std::move(path),
                        expecting = std::move(expecting), splittingHardLinks] {
        if (fs.isUnderProtectedRoot(FilePaths::key(FilePaths::resolved(path))))
            throw ProjectFileError::protectedPath();
        try {
            return FileSaver::save(data, path, expecting, splittingHardLinks);
        } catch (const CorvaneError& error) {
            throw ProjectFileError::failed(error.underlyingDescription().value_or(error.userMessage()));
        }
    });
}

} // namespace corvane

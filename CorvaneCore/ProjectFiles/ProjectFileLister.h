#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Lists every file of a project folder for the open-file finder. Here so far: its answer and the
// folder names a project walk never enters.
class ProjectFileLister {
public:
    struct Listing {
        // Relative to the listed folder, "/"-separated, in the order produced.
        QStringList paths;
        // False when the list was cut short or refused.
        bool isComplete = true;
        // A sentence for the finder; present exactly when the list was cut or refused.
        std::optional<QString> notice;

        bool operator==(const Listing&) const = default;
    };

    // The folder names (exact last components) that a walk never descends into.
    static const QSet<QString>& skippedFolders();
};

size_t qHash(const ProjectFileLister::Listing& listing, size_t seed = 0) noexcept;

} // namespace corvane

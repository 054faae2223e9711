#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"

namespace corvane {

const QSet<QString>& ProjectFileLister::skippedFolders() {
    static const QSet<QString> names{
        QStringLiteral(".git"),          QStringLiteral("node_modules"), QStringLiteral(".build"),
        QStringLiteral("DerivedData"),   QStringLiteral("Pods"),         QStringLiteral(".swiftpm"),
        QStringLiteral(".venv"),         QStringLiteral("venv"),         QStringLiteral("__pycache__"),
        QStringLiteral(".cache"),        QStringLiteral(".next"),        QStringLiteral(".nuxt"),
        QStringLiteral(".gradle"),       QStringLiteral(".tox"),         QStringLiteral(".mypy_cache"),
        QStringLiteral(".pytest_cache"), QStringLiteral(".terraform"),   QStringLiteral("target"),
        QStringLiteral("dist"),          QStringLiteral("build"),
    };
    return names;
}

size_t qHash(const ProjectFileLister::Listing& listing, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(listing.paths.cbegin(), listing.paths.cend()), listing.isComplete,
                      listing.notice.value_or(QString()), listing.notice.has_value());
}

} // namespace corvane

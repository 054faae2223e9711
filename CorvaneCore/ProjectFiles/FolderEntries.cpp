#include "CorvaneCore/ProjectFiles/FolderEntries.h"

#include "CorvaneModel/Foundation/SearchText.h"

namespace corvane {

// `folded` must stay declared after `name`: it reads the member, because the parameter has been
// moved from by then.
FolderEntries::Folder::Folder(QString name, std::optional<QString> target)
    : name(std::move(name))
    , target(std::move(target))
    , folded(SearchText::fold(this->name)) {}

FolderEntries::FolderEntries(QList<Folder> folders, QStringList others, QString realPath)
    : folders(std::move(folders))
    , others(std::move(others))
    , realPath(std::move(realPath)) {
    // Folded once here, so a search tests a name with one set lookup.
    for (const QString& name : this->others)
        foldedOthers.insert(SearchText::fold(name));
}

} // namespace corvane

/*
 * Turns the listing of a folder into its child nodes and into the notices shown with them. Entries
 * are filtered and sorted, then matched by name with the folder's present children, so that a node
 * which still fits is updated in place and keeps its identity, its open state and its loaded
 * children. New folders are also entered in m_folders, the index by key that the rest of the model
 * uses.
 */
#include "CorvaneUI/Files/FileTreeModel_p.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <algorithm>

namespace corvane {

namespace {

// These names stay out even when hidden files are shown.
bool neverShown(const QString& name) {
    return name == u".git" || name == u".DS_Store" || ProjectDirectory::isTransient(name);
}

} // namespace

QString FileTreeModel::keyOf(const QString& name, const std::shared_ptr<FileNode>& folder) const {
    // Keys are lowered where names fold: "Main" in "src" gives "src/main" there and "src/Main"
    // elsewhere. A child of the root gets no leading slash.
    const QString part = folds() ? name.toLower() : name;
    return folder->key.isEmpty() ? part : folder->key + u'/' + part;
}

// Returns the new children without putting them into the folder. The restyled mark tells that
// update() reported a change in a node that was kept.
FileTreeModel::Nodes FileTreeModel::nodes(const FolderListing& listing,
                                          const std::shared_ptr<FileNode>& folder) {
    // Matched by exact name, not by key, so a rename from "a" to "A" makes a new node even where
    // names fold.
    QHash<QString, std::shared_ptr<FileNode>> old;
    for (const auto& child : folder->children.value_or(QList<std::shared_ptr<FileNode>>()))
        if (!old.contains(child->name())) old.insert(child->name(), child);

    // These point into the listing, which must stay unchanged until the nodes are made.
    QList<const FolderListing::Entry*> shown;
    shown.reserve(listing.entries.size());
    for (const auto& entry : listing.entries) {
        if (neverShown(entry.name)) continue;
        if (!m_showsHidden && entry.isHidden) continue;
        shown.append(&entry);
    }
    const StandardOrder::Ordering order;
    const auto before = [&order](const FolderListing::Entry* a, const FolderListing::Entry* b) {
        if (a->isFolder() != b->isFolder()) return a->isFolder();
        return order.compare(a->name, b->name) < 0;
    };
    // A local lister mostly gives this order already, and a folder of thousands would otherwise take its
    // sort's many collations on the main thread at every refresh.
    if (!std::is_sorted(shown.begin(), shown.end(), before))
        std::stable_sort(shown.begin(), shown.end(), before);

    const QString folderPath = FilePathText::trimmed(folder->path);
    Nodes made;
    made.nodes.reserve(shown.size());
    for (const FolderListing::Entry* entry : std::as_const(shown)) {
        const bool isFolder = entry->isFolder();
        const bool isLink = entry->stat.isSymlink();
        const QString childPath = isRemote() ? FilePathText::joined(folderPath, entry->name) : entry->path;
        std::optional<FileKey> resolvedKey;
        if (entry->resolvedPath)
            resolvedKey = m_fileSystem->keyForResolved(FilePathText::trimmed(*entry->resolvedPath));
        std::optional<QString> resolvedPath;
        if (isRemote() && entry->resolvedPath) resolvedPath = FilePathText::trimmed(*entry->resolvedPath);

        std::shared_ptr<FileNode> taken = old.value(entry->name);
        // A file that has become a folder, or the reverse, gets a new node, as the old one's
        // children and place in m_folders no longer fit.
        if (taken && taken->isDirectory() != isFolder) taken.reset();
        QString url;
        if (taken && taken->path == FilePathText::trimmed(childPath) && taken->entry.isSymbolicLink == isLink)
            url = taken->url();
        else
            url = isFolder && !isLink ? FilePathText::trimmed(childPath) + u'/'
                                      : FilePathText::trimmed(childPath);
        FileEntry fileEntry{url, entry->name, isFolder, isLink, entry->isHidden};
        if (taken) {
            if (taken->update(std::move(fileEntry), resolvedKey, resolvedPath)) made.restyled = true;
            made.nodes.append(taken);
            continue;
        }
        auto node = std::make_shared<FileNode>(std::move(fileEntry), folder, keyOf(entry->name, folder),
                                               m_location.machine, folds(), resolvedKey, resolvedPath);
        // A new folder replaces one of the same key. Code that holds an older node can tell by
        // comparing it with the one m_folders now gives.
        if (isFolder) m_folders.insert(node->key, node);
        made.nodes.append(std::move(node));
    }
    return made;
}

// One listing can yield both kinds, the names first. The lister's own notice is dropped when it
// only repeats the sentence about the names.
QList<FileNotice::Kind> FileTreeModel::noticeKinds(const FolderListing& listing) const {
    QList<FileNotice::Kind> kinds;
    if (listing.unshowableCount > 0)
        kinds.append(FileNotice::Kind::namesCantBeShown(listing.unshowableCount, listing.unshowableNames));
    // Listers count in plain digits, the row in the locale's: either way it is the names row's sentence.
    if (listing.notice && *listing.notice != MachineWording::namesCantBeShown(listing.unshowableCount) &&
        listing.notice != FolderListing::noticeFor(false, listing.unshowableCount))
        kinds.append(FileNotice::Kind::listingNotice(*listing.notice));
    return kinds;
}

} // namespace corvane

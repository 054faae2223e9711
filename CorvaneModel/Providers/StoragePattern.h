#pragma once

#include "CorvaneModel/Foundation/RawValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// One kind of file in an agent's storage tree, named by where it lies below the storage root and
// what it is called. Matching is purely textual; nothing here touches the file system.
class StoragePattern {
public:
    // How files of the pattern change, which decides how a mirror brings its copy up to date.
    enum class Kind {
        appendOnly, // grows only at its end: copy the bytes past the previous length
        small,      // rewritten as a whole, small: copy whole
        whole,      // may change anywhere: copy whole
    };
    static QList<Kind> allKinds();

    // `depth` counts the components from `folder` down to the file, the file name included; it
    // must be at least 1 (the patterns are constants of the adapters).
    StoragePattern(QString folder, int depth, QString name, Kind kind);

    const QString& folder() const { return m_folder; }
    int depth() const { return m_depth; }
    // A glob with the POSIX fnmatch rules and no flags.
    const QString& name() const { return m_name; }
    Kind kind() const { return m_kind; }

    // `relativePath` is taken as given: ".." and "." are ordinary names here.
    bool matchesRelativePath(QStringView relativePath) const;
    bool matches(const QString& file, const QString& root) const;

    // The path of `file` below `root`, both normalised lexically ("." dropped, ".." removing the
    // part before it), without a leading or trailing "/"; none for the root itself or a file
    // outside it.
    static std::optional<QString> relativePath(const QString& file, const QString& root);

    // The first pattern of `patterns`, in order, that matches `file` under `root`.
    static std::optional<StoragePattern> pattern(const QList<StoragePattern>& patterns, const QString& file,
                                                 const QString& root);

    bool operator==(const StoragePattern&) const = default;

private:
    QString m_folder;
    int m_depth;
    QString m_name;
    Kind m_kind;
    QStringList m_folderComponents;
};

QString toRaw(StoragePattern::Kind kind);
template <>
std::optional<StoragePattern::Kind> fromRaw<StoragePattern::Kind>(const QString& raw);

size_t qHash(const StoragePattern& pattern, size_t seed = 0) noexcept;

} // namespace corvane

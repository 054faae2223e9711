#pragma once

// The names every test of a script for another computer feeds it: each breaks some careless quoting, reading
// or splitting. Bytes, since some are not UTF-8.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test::HostileNames {

inline const QList<QByteArray>& all() {
    static const QList<QByteArray> names{
        "sp ace",
        "q'uote",
        "''",
        "$(touch PWNED)",
        "`touch PWNED`",
        "line\nfeed",
        "tab\tname",
        "cr\rname",
        "-leading",
        "--",
        "back\\slash",
        "*",
        "[ab]",
        "bad\xff\xfe" "byte",
        "\xc3\xa9",          // é
        "\xe2\x80\xa8",      // U+2028, a line separator to some readers
        "\xf0\x9f\x90\x99",  // an emoji outside the basic plane
        QByteArray(255, 'n') // the longest file name
    };
    return names;
}

// The names that are UTF-8 text, for code that takes texts.
inline QStringList texts() {
    QStringList result;
    for (const auto& name : all()) {
        const auto text = QString::fromUtf8(name);
        if (text.toUtf8() == name) result << text;
    }
    return result;
}

// The folder a test puts hostile names in: itself named with "'", "$(id)" and a space.
inline QByteArray hostileFolderName() { return "it's $(id) here"; }

// Qt cannot name a file whose name is not UTF-8, so a QTemporaryDir holding one is left behind: each root is
// removed again, by its bytes, when the test program ends.
inline void removeAtExit(const QByteArray& root) {
    static std::mutex lock;
    static std::vector<std::string> roots;
    const std::lock_guard guard(lock);
    if (roots.empty())
        std::atexit([] {
            std::error_code ignored;
            const std::filesystem::path top = QFile::encodeName(QDir::tempPath()).toStdString();
            for (const auto& root : roots) {
                std::filesystem::remove_all(root, ignored);
                // and the temporary folders around it that it alone kept
                for (auto path = std::filesystem::path(root).parent_path();
                     path.has_relative_path() && path != top && std::filesystem::remove(path, ignored);
                     path = path.parent_path()) {}
            }
        });
    roots.push_back(root.toStdString());
}

// Makes the hostile folder under `root` and an empty file of each name in it; answers the folder's path as bytes.
// Returns an empty path when any could not be made.
inline QByteArray makeEach(const QString& root) {
    removeAtExit(QFile::encodeName(root));
    const QByteArray folder = QFile::encodeName(root) + '/' + hostileFolderName();
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) return {};
    for (const auto& name : all()) {
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return {};
        ::close(fd);
    }
    return folder;
}

// Whether some command substitution ran: a "PWNED" anywhere under the folder.
inline bool pwnedUnder(const QString& root) {
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().endsWith(QStringLiteral("/PWNED"))) return true;
    }
    return QFileInfo::exists(root + QStringLiteral("/PWNED"));
}

} // namespace corvane::test::HostileNames

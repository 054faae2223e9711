#pragma once

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {

// A temporary folder addressed by its real path, with helpers that make entries in it.
class TemporaryFolder {
public:
    TemporaryFolder()
        : m_root(QFileInfo(m_dir.path()).canonicalFilePath()) {}

    const QString& root() const { return m_root; }
    QString path(const QString& relative) const { return m_root + u'/' + relative; }

    // A folder when `relative` ends in "/", else a file with `bytes`; answers its path without the "/".
    QString make(const QString& relative, const QByteArray& bytes = {}) const {
        if (relative.endsWith(u'/')) {
            const QString folder = path(relative.chopped(1));
            EXPECT_TRUE(QDir().mkpath(folder)) << qPrintable(folder);
            return folder;
        }
        writeFile(path(relative), bytes);
        return path(relative);
    }

    // A symbolic link at `relative` whose destination text is `target`.
    QString link(const QString& relative, const QString& target) const {
        const QString at = path(relative);
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
            << qPrintable(at) << ": " << std::strerror(errno);
        return at;
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

inline QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every name in a folder, hidden ones included, sorted.
inline QStringList everyName(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

inline bool isLink(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

inline bool entryExists(const QString& path) {
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace corvane::test

#include "CorvaneModel/Files/ProjectFileError.h"
#include "support/Coroutines.h"

namespace corvane {

inline void PrintTo(const ProjectFileError& error, std::ostream* out) {
    *out << "ProjectFileError(" << int(error.kind()) << ", \"" << error.text().toStdString() << "\")";
}

} // namespace corvane

namespace corvane::test {

// Runs a task and expects it to throw `expected`.
template <class T>
void expectProjectFileError(QCoro::Task<T> task, const ProjectFileError& expected) {
    try {
        runTask(std::move(task));
        ADD_FAILURE() << "expected " << expected.what();
    } catch (const ProjectFileError& error) {
        EXPECT_EQ(error, expected) << error.what();
    }
}

} // namespace corvane::test

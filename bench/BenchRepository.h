#pragma once

// The big repository the file benches read: top folders "module_NNN", each with subfolders "part_NN", the
// same files in every one of them, added to git's index.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace corvane::bench {

// Git's fixed identity for a bench's commits, with no configuration of the machine's or the person's read.
inline QProcessEnvironment withGitIdentity(QProcessEnvironment environment) {
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
    environment.insert("GIT_AUTHOR_NAME", "Bench");
    environment.insert("GIT_AUTHOR_EMAIL", "bench@example.invalid");
    environment.insert("GIT_COMMITTER_NAME", "Bench");
    environment.insert("GIT_COMMITTER_EMAIL", "bench@example.invalid");
    environment.insert("LC_ALL", "C");
    return environment;
}

inline constexpr int repositoryTopFolders = 100;
// With the top folders, 10,000 folders in all.
inline constexpr int repositorySubFolders = 99;
inline constexpr int repositoryFilesPerFolder = 20;

// The name of a folder's i-th file.
inline QString repositoryFileName(int i) {
    static const char* const kinds[] = {".cpp", ".h", ".md", ".json", ".txt"};
    return QStringLiteral("source_%1%2").arg(i, 2, 10, QChar(u'0')).arg(QLatin1StringView(kinds[i % 5]));
}

inline void makeFiles(const QString& folder, int count) {
    for (int i = 0; i < count; ++i) {
        QFile file(folder + u'/' + repositoryFileName(i));
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write("x\n");
    }
}

inline bool runIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Makes the repository under `root`; answers its folders, relative, top folders before their parts.
inline QStringList makeRepository(const QString& root) {
    QStringList folders;
    for (int t = 0; t < repositoryTopFolders; ++t) {
        const QString top = QStringLiteral("module_%1").arg(t, 3, 10, QChar(u'0'));
        folders.append(top);
        for (int s = 0; s < repositorySubFolders; ++s)
            folders.append(top + QStringLiteral("/part_%1").arg(s, 2, 10, QChar(u'0')));
    }
    for (const QString& folder : std::as_const(folders)) {
        QDir().mkpath(root + u'/' + folder);
        makeFiles(root + u'/' + folder, repositoryFilesPerFolder);
    }
    if (!runIn(root, QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q")}) ||
        !runIn(root, QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("-A")}))
        std::abort();
    return folders;
}

} // namespace corvane::bench

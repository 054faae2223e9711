/*
 * Matches a new session's folder to projects, picks the folder a project's session starts in, and
 * writes the resulting memberships. `choices` is the one method that reads the project list held
 * by the object; the rest are static and work from their arguments alone. `commonGitDirectory`
 * prefers what is already known and falls back to a reader, by default the walk up the disk in
 * `readCommonGitDirectory`. Both give "no answer" as an empty optional rather than an error, and
 * `join` swallows failed writes, so callers see no exception from either path.
 */
#include "CorvaneUI/NewSession/NewSessionJoining.h"

#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneUI/AppServices/UserProjects.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace corvane {

namespace {

// The file's text; none when it cannot be read or is not UTF-8.
std::optional<QString> readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // `readAll` returns whatever it got before a failure, so without this check a half-read file
    // would pass for a whole one.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The loop runs one step past the last character so that a final line with no line break is still
// returned. For "\n\nab" the start moves to 1, then 2, and the end of the text closes "ab". The
// empty line between "\r" and "\n" is skipped in the same way.
std::optional<QString> firstNonEmptyLine(const QString& text) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) continue;
        if (i > start) return text.mid(start, i - start);
        start = i + 1;
    }
    return std::nullopt;
}

QString trimmed(QString text, QStringView characters) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// `path` when absolute, else `path` under `base`; with "." and ".." resolved.
QString resolved(const QString& path, const QString& base) {
    return QDir::cleanPath(path.startsWith(u'/') ? path : base + u'/' + path);
}

// "/a/b" gives "/a", and "/a" gives "/", so repeated calls on an absolute path end at the root.
QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

QList<NewSessionJoining::Choice>
NewSessionJoining::choices(const std::optional<UserProjectID>& fromProject,
                           const std::optional<ProjectKey>& folder,
                           const std::optional<QString>& commonGitDirectory) const {
    QList<Choice> list;
    if (fromProject) {
        if (const std::optional<UserProject> opened = m_projects.project(*fromProject);
            opened && !opened->isArchived())
            list.append(Choice{.project = *opened, .byRule = false});
    }
    if (!folder) return list;
    for (const UserProject& project : m_projects.adding(*folder, commonGitDirectory)) {
        // A project already listed because the sheet was opened from it keeps its first place;
        // only its entry is replaced, so that `byRule` turns true.
        const auto same = std::find_if(list.begin(), list.end(),
                                       [&](const Choice& choice) { return choice.project.id == project.id; });
        if (same != list.end())
            *same = Choice{.project = project, .byRule = true};
        else
            list.append(Choice{.project = project, .byRule = true});
    }
    return list;
}

QCoro::Task<> NewSessionJoining::join(SessionKey session, QList<UserProjectID> projects,
                                      QList<UserProjectID> keptOut, Date at, SessionStore& store) {
    for (qsizetype i = 0; i < projects.size(); ++i) {
        try {
            // The offset keeps the ticked order in the timestamps: three projects get `at`, `at` +
            // 0.001 s and `at` + 0.002 s. The try block is inside the loop so that one failure
            // doesn't end it.
            auto writing = store.setMembership(true, {session}, projects[i], at.addingSeconds(0.001 * i));
            co_await std::move(writing);
        } catch (...) {
            // The person sees the memberships that were written.
        }
    }
    for (const UserProjectID& project : keptOut) {
        try {
            auto writing = store.setMembership(false, {session}, project, at);
            co_await std::move(writing);
        } catch (...) {
        }
    }
}

std::optional<ProjectKey>
NewSessionJoining::startFolder(const UserProject& project,
                               const std::function<bool(const std::optional<MachineID>&)>& shows) {
    QList<ProjectKey> kept;
    for (const ProjectFolderRule& rule : project.folders)
        if (shows(rule.folder.machine())) kept.append(rule.folder);
    if (kept.isEmpty()) return std::nullopt;
    // The last folder counts only while it is among the kept ones, so a folder dropped from the
    // rules or on a computer that isn't shown falls through to the first kept folder.
    if (project.lastFolder) {
        for (const ProjectKey& folder : kept)
            if (folder.rawValue() == project.lastFolder->rawValue()) return folder;
    }
    return kept.first();
}

std::optional<QString> NewSessionJoining::commonGitDirectory(const ProjectKey& folder,
                                                             const std::optional<ProjectRef>& known,
                                                             const GitDirectoryReader& read) {
    // This comes before the computer check, so a known git folder is used for a folder on another
    // computer too.
    if (known && known->commonGitDirectory) return pathKey(*known->commonGitDirectory);
    // Nothing is read over a connection.
    if (folder.machine()) return std::nullopt;
    return read(folder.path());
}

std::optional<QString> NewSessionJoining::readCommonGitDirectory(const QString& folder) {
    if (!folder.startsWith(u'/')) return std::nullopt;
    QString current = QDir::cleanPath(folder);
    while (true) {
        const QString entry = current == u'/' ? QStringLiteral("/.git") : current + QStringLiteral("/.git");
        const QFileInfo info(entry);
        // The nearest ".git" entry settles the answer. One that is a file but can't be read or
        // doesn't name a git folder ends the search with none instead of trying the parent
        // folders.
        if (info.exists()) {
            if (info.isDir()) return pathKey(entry);
            // A linked worktree or a submodule: its ".git" file names the git folder.
            const std::optional<QString> text = readText(entry);
            if (!text) return std::nullopt;
            const std::optional<QString> line = firstNonEmptyLine(*text);
            if (!line || !line->startsWith(QStringLiteral("gitdir:"))) return std::nullopt;
            const QString named = trimmed(line->mid(7), u" \t");
            const QString gitDirectory = resolved(named, current);
            // With "gitdir: /r/.git/worktrees/t" and a "commondir" of "../..", the result is
            // "/r/.git". Without a readable, non-empty "commondir", the named git folder is itself
            // the answer.
            const std::optional<QString> common = readText(gitDirectory + QStringLiteral("/commondir"));
            const QString commonPath = common ? trimmed(*common, u" \t\n\r") : QString();
            if (!commonPath.isEmpty()) return pathKey(resolved(commonPath, gitDirectory));
            return pathKey(gitDirectory);
        }
        // The root has been tried by now; as `parentOf` returns "/" for "/", the loop would never
        // end without this.
        if (current == u'/') return std::nullopt;
        current = parentOf(current);
    }
}

} // namespace corvane

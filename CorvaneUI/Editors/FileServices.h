#pragma once

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Files/FileRemoval.h"
#include "CorvaneUI/Editors/BufferStore.h"
#include "CorvaneUI/Editors/FileSystems.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class GitWriting;
class UserDefaults;

// What every window's files share: the one buffer store, the file systems, the git writers, whether
// hidden files are listed, the text size and the recent files; and the windows' files models, so that a
// removal or a move made in one window reaches them all. Main thread only.
class FileServices : public QObject {
    Q_OBJECT

public:
    // A window's files model as the services reach it; held weakly from registration on.
    class Workspace {
    public:
        virtual ~Workspace() = default;
        virtual void entryRemoved(const FileRemoval& removal, const FileLocation& listed,
                                  const QList<std::shared_ptr<EditorBuffer>>& buffers,
                                  const ProjectFileSystem& on) = 0;
        // `buffers`: the moved buffers by their old keys, already under their new ones.
        virtual void entryMoved(const FileMove& move, const FileLocation& from, const FileLocation& to,
                                const QHash<FileKey, std::shared_ptr<EditorBuffer>>& buffers,
                                const ProjectFileSystem& on) = 0;

    private:
        friend class FileServices;
        std::shared_ptr<char> m_alive = std::make_shared<char>();
    };

    struct RecentFile {
        // The file as it was opened.
        QUrl url;
        FileKey key;
        bool operator==(const RecentFile&) const = default;
    };

    // Any thread; none when git cannot be written there.
    using GitWritingLookup =
        std::function<QCoro::Task<std::shared_ptr<GitWriting>>(std::optional<MachineID>)>;

    static constexpr qsizetype recentLimit = 100;
    static const QString& showHiddenFilesKey();

    // `defaults` may be none: the hidden-files choice then lasts as long as the services.
    FileServices(FileSystems fileSystems, UserDefaults* defaults, QObject* parent = nullptr);
    // A window model's own, without other computers: this computer's files, case-sensitive.
    FileServices(std::shared_ptr<const ProjectFileLister> lister, std::shared_ptr<FileSystemWatching> watcher,
                 QStringList protectedRoots, UserDefaults* defaults, QObject* parent = nullptr);
    ~FileServices() override;

    BufferStore& buffers() const { return *m_buffers; }
    const FileSystems& fileSystems() const { return m_fileSystems; }
    QCoro::Task<std::shared_ptr<const ProjectFileSystem>> fileSystem(std::optional<MachineID> machine) const;

    const GitWritingLookup& gitWriting() const { return m_gitWriting; }
    void setGitWriting(GitWritingLookup lookup);

    bool showsHiddenFiles() const { return m_showsHiddenFiles; }
    // Stored every time, told only on a change.
    void setShowsHiddenFiles(bool shows);
    qreal textSize() const { return m_textSize; }
    void setTextSize(qreal size);
    void setOnTextSizeChange(std::function<void()> callback) { m_onTextSizeChange = std::move(callback); }

    const QList<RecentFile>& recent() const { return m_recent; }
    // This computer's recent files, newest first.
    QList<QUrl> recentFiles() const;
    void noteOpened(const FileLocation& location);

    // Removals and moves made in one file panel, passed on to every window, the store and the recent files.
    void registerWorkspace(Workspace& files);
    void entryRemoved(const FileRemoval& removal, const FileLocation& listed,
                      const std::shared_ptr<const ProjectFileSystem>& on);
    void entryMoved(const FileMove& move, const FileLocation& listedFrom, const FileLocation& listedTo,
                    const std::shared_ptr<const ProjectFileSystem>& on);

Q_SIGNALS:
    void showsHiddenFilesChanged();
    void textSizeChanged();

private:
    struct WeakWorkspace {
        Workspace* files = nullptr;
        std::weak_ptr<char> alive;
    };
    QList<Workspace*> liveWorkspaces() const;
    void note(RecentFile entry);

    std::unique_ptr<BufferStore> m_buffers;
    FileSystems m_fileSystems;
    GitWritingLookup m_gitWriting;
    UserDefaults* m_defaults;
    bool m_showsHiddenFiles = true;
    qreal m_textSize;
    std::function<void()> m_onTextSizeChange;
    QList<RecentFile> m_recent;
    QList<WeakWorkspace> m_workspaces;
};

} // namespace corvane

#pragma once

#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileLocation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProperty>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace corvane {

// The Open File finder's model: a root's files listed once, ranked against the typed query off the main
// thread, with unsaved and then recent files first for an empty query. Main thread only.
class OpenFileModel : public QObject {
    Q_OBJECT

public:
    // The most results a ranking gives.
    static constexpr int limit = 50;

    explicit OpenFileModel(QObject* parent = nullptr);
    ~OpenFileModel() override;

    // Lists the root's files and ranks; returns at once. The same root keeps its listing, query and
    // results while it is listed again. `machineName` is none for this computer.
    void load(const FileLocation& root, std::shared_ptr<const ProjectFileSystem> fileSystem, bool showsHidden,
              QStringList unsaved, QStringList recent, std::optional<QString> machineName);
    // Drops the listing and ranking under way.
    void stop();

    QString query() const { return m_query; }
    // A different query ranks again at once.
    void setQuery(const QString& query);
    QList<FileMatch::Result> results() const { return m_results; }
    int selection() const { return m_selection; }
    bool isLoading() const { return m_isLoading; }
    bool isComplete() const { return m_isComplete; }
    std::optional<QString> notice() const { return m_notice; }
    std::optional<FileKey> root() const { return m_root; }
    QStringList unsaved() const { return m_unsaved; }
    QStringList recent() const { return m_recent; }

    QBindable<QString> bindableQuery() { return &m_query; }
    QBindable<QList<FileMatch::Result>> bindableResults() { return &m_results; }
    QBindable<int> bindableSelection() { return &m_selection; }
    QBindable<bool> bindableIsLoading() { return &m_isLoading; }
    QBindable<bool> bindableIsComplete() { return &m_isComplete; }
    QBindable<std::optional<QString>> bindableNotice() { return &m_notice; }
    QBindable<std::optional<FileKey>> bindableRoot() { return &m_root; }

    // The listed paths of that root, once its listing gave at least one.
    std::optional<QStringList> listedPaths(const FileLocation& location) const;
    std::optional<QString> selectedPath() const;
    void selectNext();
    void selectPrevious();

    // Unsaved, then recent, then the rest, each path once, at most `limit`.
    static QList<FileMatch::Result> unqueried(const QStringList& unsaved, const QStringList& recent,
                                              const QList<FileMatch::Result>& rest, int limit);

Q_SIGNALS:
    void queryChanged();
    void resultsChanged();
    void selectionChanged();
    void isLoadingChanged();
    void isCompleteChanged();
    void noticeChanged();
    void rootChanged();

private:
    void rank();
    QCoro::Task<void> runRanking(int serial, std::shared_ptr<std::stop_source> stop, QString query,
                                 QList<FileMatch::Candidate> candidates, QStringList unsaved,
                                 QStringList recent, std::optional<QString> rootPath);
    QCoro::Task<void> runLoading(int serial, FileKey key, std::shared_ptr<const ProjectFileSystem> fileSystem,
                                 bool showsHidden, std::optional<QString> machineName);

    Q_OBJECT_BINDABLE_PROPERTY(OpenFileModel, QString, m_query, &OpenFileModel::queryChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenFileModel, QList<FileMatch::Result>, m_results,
                               &OpenFileModel::resultsChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(OpenFileModel, int, m_selection, 0, &OpenFileModel::selectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(OpenFileModel, bool, m_isLoading, false,
                                         &OpenFileModel::isLoadingChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(OpenFileModel, bool, m_isComplete, true,
                                         &OpenFileModel::isCompleteChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenFileModel, std::optional<QString>, m_notice, &OpenFileModel::noticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenFileModel, std::optional<FileKey>, m_root, &OpenFileModel::rootChanged)
    QStringList m_unsaved;
    QStringList m_recent;
    std::optional<FileLocation> m_rootLocation;
    QList<FileMatch::Candidate> m_candidates;
    int m_rankSerial = 0;
    std::shared_ptr<std::stop_source> m_rankStop;
    int m_loadSerial = 0;
    LifetimeGuard m_lifetime;
};

} // namespace corvane

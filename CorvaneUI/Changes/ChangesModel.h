#pragma once

#include "CorvaneCore/Git/GitObserving.h"
#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/GitKeptReading.h"
#include "CorvaneModel/Projects/GitStatus.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneUI/Changes/ChangesPresentation.h"
#include "CorvaneUI/Changes/ChangesRecords.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QProperty>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CommitMessages;
class FileServices;
class ProjectFileSystem;
class ResolvedPaths;
class WallClock;

// The model of a window's git changes panel: the git reading of the front session's folder turned into
// sections of rows (conflicts, staged, unstaged), the selection, folding and split, opening rows, stage,
// unstage, discard with its questions, folder verdicts and the protection of the agents' own data, and
// commit. It never watches git itself: the window tells it through `gitChanged()`. Main thread only.
class ChangesModel : public QObject {
    Q_OBJECT

public:
    using Group = ChangesGroup;
    using Letter = ChangesLetter;
    using Row = ChangesRow;
    using RowID = ChangesRowID;
    using Verb = ChangesVerb;
    using Protection = ChangesProtection;
    using Failure = ChangesFailure;
    using Note = ChangesNote;

    // What the model reads of its window and of the window's files, handed in at construction so that
    // it includes nothing of the window. An absent function answers its empty value or does nothing.
    // Functions that read bindable properties are followed by the model's derived values.
    struct Window {
        // The window's git following.
        std::function<std::optional<GitObservation>()> gitObservation;
        std::function<std::optional<GitKeptReading>()> gitKeptReading;
        std::function<std::optional<QString>()> gitFolder;
        std::function<std::optional<MachineID>()> gitMachine;
        std::function<std::shared_ptr<GitObserving>()> gitService;
        std::function<void()> nudgeGit;
        // None for this computer.
        std::function<std::optional<MachineBadge>(const std::optional<MachineID>&)> machineBadge;
        std::function<std::optional<MachineState>(const MachineID&)> machineState;
        // The open sessions in the list's order, and what each one's agent reports.
        std::function<QList<SessionSummary>()> openSessions;
        std::function<std::optional<ReportedActivity>(const SessionSummary&)> activityOf;
        // The window is seen now.
        std::function<bool()> isSeen;
        WallClock* clock = nullptr;
        // The window's files.
        FileServices* services = nullptr;
        // None: the program's shared cache.
        ResolvedPaths* resolvedPaths = nullptr;
        std::function<std::optional<FileLocation>()> rootLocation;
        std::function<bool()> isPanelVisible;
        std::function<void(bool)> setPanelVisible;
        std::function<void(const FileLocation&, bool focus)> open;
        std::function<void(const GitDiffTarget&, bool focus)> openDiff;
        std::function<void(const FileLocation&)> revealFolder;
        std::function<QCoro::Task<>(QList<FileLocation>)> remove;
        std::function<void(const QString&)> copyToPasteboard;
        std::function<void(const std::optional<MachineID>&)> onCopiedPath;
        std::function<void()> onFocusTerminal;
    };

    struct Section {
        Group group = Group::unstaged;
        QList<Row> rows;
        bool isComplete = true;

        QList<Row> drawn() const;
        qsizetype notDrawn() const;
        bool operator==(const Section&) const = default;
    };

    // What the panel shows.
    struct State {
        enum class Kind { unavailable, notChecked, absent, checking, listed };
        Kind kind = Kind::absent;
        // `unavailable`: the title and detail; `notChecked`: the words in `title`.
        QString title;
        std::optional<QString> detail;

        static State unavailable(QString title, std::optional<QString> detail) {
            return {Kind::unavailable, std::move(title), std::move(detail)};
        }
        static State notChecked(QString words) { return {Kind::notChecked, std::move(words), {}}; }
        static State absent() { return {}; }
        static State checking() { return {Kind::checking, {}, {}}; }
        static State listed() { return {Kind::listed, {}, {}}; }
        bool operator==(const State&) const = default;
    };

    // One write in flight or just answered.
    struct Dim {
        FileLocation worktree;
        QSet<RowID> rows;
        // The grouping serial when git answered; none while the write runs.
        std::optional<int> answeredAt;
        bool operator==(const Dim&) const = default;
    };

    // The protection worked out for a worktree, with the git folders it came from.
    struct WorkedProtection {
        FileLocation worktree;
        QStringList gitDirectories;
        Protection value;
        bool operator==(const WorkedProtection&) const = default;
    };

    struct NoteState {
        struct Baseline {
            qint64 generation = 0;
            std::optional<GitChangeList> list;
            bool operator==(const Baseline&) const = default;
        };
        Note note;
        qint64 pressedGeneration = 0;
        std::optional<Baseline> baseline;
        bool operator==(const NoteState&) const = default;
    };

    // The list a refused commit reported; it stands in for the status's list until that moves.
    struct CheckedList {
        FileLocation worktree;
        std::optional<GitChangeList> pressed;
        GitChangeList list;
        GitListedHead head;
        bool operator==(const CheckedList&) const = default;
    };

    // What opening a row shows.
    struct Opening {
        enum class Kind { diff, file, reveal };
        Kind kind = Kind::diff;
        GitDiffTarget target;
        FileLocation location;
        bool operator==(const Opening&) const = default;
    };

    enum class RowAction { open, stage, unstage, discard };

    struct Abilities {
        bool stage = false;
        bool unstage = false;
        bool discard = false;
        // A Discard command is shown, perhaps disabled.
        bool offersDiscard = false;
        bool operator==(const Abilities&) const = default;
    };

    // Why actions are off, the protection and the folder verdicts, taken once per decision.
    struct Gate {
        std::optional<QString> actionsOff;
        std::optional<Protection> protection;
        QHash<QString, FolderVerdict> verdicts;
    };

    using Verdicts = QHash<QString, FolderVerdict>;
    using Dims = QHash<QUuid, Dim>;
    using DimCounts = QHash<FileLocation, QHash<RowID, int>>;
    using VerdictsByWorktree = QHash<FileLocation, Verdicts>;
    using Notes = QHash<FileLocation, NoteState>;

    static constexpr qsizetype rowLimit = 5000;
    // Larger lists are grouped on a worker.
    static constexpr qsizetype groupingLimit = 2000;
    static constexpr double defaultFraction = 0.4;
    static constexpr double minimumFraction = 0.1;
    static constexpr double maximumFraction = 0.9;
    static constexpr double treeMinimumHeight = 80;
    static constexpr double sectionMinimumHeight = 140;
    static constexpr double headerHeight = 28;
    static constexpr int folderLimit = 1000;
    static constexpr int entryLimit = 20000;
    static constexpr double unknownLifeSeconds = 60;

    ChangesModel(std::shared_ptr<CommitMessages> messages, Window window, QObject* parent = nullptr);
    ~ChangesModel() override;

    // -- reading --
    // Takes the window's git observation and kept reading in.
    void gitChanged();
    State state() const;
    std::optional<qsizetype> count() const;
    bool isComplete() const;
    // The worktree's own name when it is not the folder the file panel shows.
    std::optional<QString> worktreeName() const;
    bool isAway() const;
    // The window's computers changed: whether the worktree's computer is away may have.
    void machinesChanged();
    // A removed computer's folders take their notes along, so that one added again starts without them.
    void machineRemoved(const MachineID& machine);
    std::optional<GitKeptReading> keptReading() const;
    QString awayReason() const;
    // Why stage, unstage, discard and commit are off; none when they are allowed.
    std::optional<QString> actionsOff() const;
    std::optional<Note> note() const;
    QList<SessionSummary> workingSessions() const;
    bool isShown() const;
    void checkNow();
    static QList<Section> sections(const GitChangeList& list);
    // A folder's canonical spelling, for comparing folders; this computer's from the resolved paths.
    QString spelled(const QString& path, const std::optional<MachineID>& machine) const;
    bool isIn(const QString& folder, const QString& worktreeRoot, const std::optional<ProjectRef>& project,
              const std::optional<MachineID>& machine) const;
    // Evaluates the shown watch again after a window value that is not a bindable property changed.
    void windowChanged();

    // -- observable fields --
    bool isPresent() const { return m_isPresent.value(); }
    std::optional<GitChangeList> groupedList() const { return m_groupedList.value(); }
    std::optional<GitListedHead> groupedHead() const { return m_groupedHead.value(); }
    std::optional<GitStatus> status() const { return m_status.value(); }
    std::optional<FileLocation> worktree() const { return m_worktree.value(); }
    QList<Section> sections() const { return m_sections.value(); }
    bool hasWriter() const { return m_hasWriter.value(); }
    std::optional<RowID> selection() const { return m_selection.value(); }
    void setSelection(const std::optional<RowID>& selection) { m_selection = selection; }
    bool messageHasKeyboard() const { return m_messageHasKeyboard.value(); }
    void setMessageHasKeyboard(bool has) { m_messageHasKeyboard = has; }
    std::optional<Failure> failure() const { return m_failure.value(); }
    void setFailure(const std::optional<Failure>& failure) { m_failure = failure; }
    std::optional<DiscardQuestion> discardQuestion() const { return m_discardQuestion.value(); }
    void setDiscardQuestion(const std::optional<DiscardQuestion>& question) { m_discardQuestion = question; }
    double fraction() const { return m_fraction.value(); }
    bool isFolded() const { return m_isFolded.value(); }
    QSet<Group> foldedGroups() const { return m_foldedGroups.value(); }
    QHash<QUuid, Dim> dims() const { return m_dims.value(); }
    QHash<FileLocation, QHash<RowID, int>> dimCounts() const { return m_dimCounts.value(); }
    std::optional<WorkedProtection> protection() const { return m_protection.value(); }
    QHash<FileLocation, Verdicts> folderVerdicts() const { return m_folderVerdicts.value(); }
    QHash<FileLocation, NoteState> notes() const { return m_notes.value(); }
    std::optional<CheckedList> checkedList() const { return m_checkedList.value(); }
    int groupingSerial() const { return m_groupingSerial; }

    QBindable<bool> bindableIsPresent() { return &m_isPresent; }
    QBindable<State> bindableReadingState() { return &m_readingState; }
    QBindable<std::optional<GitChangeList>> bindableGroupedList() { return &m_groupedList; }
    QBindable<std::optional<GitStatus>> bindableStatus() { return &m_status; }
    QBindable<std::optional<FileLocation>> bindableWorktree() { return &m_worktree; }
    QBindable<QList<Section>> bindableSections() { return &m_sections; }
    QBindable<std::optional<RowID>> bindableSelection() { return &m_selection; }
    QBindable<bool> bindableMessageHasKeyboard() { return &m_messageHasKeyboard; }
    QBindable<std::optional<Failure>> bindableFailure() { return &m_failure; }
    QBindable<std::optional<DiscardQuestion>> bindableDiscardQuestion() { return &m_discardQuestion; }
    QBindable<double> bindableFraction() { return &m_fraction; }
    QBindable<bool> bindableIsFolded() { return &m_isFolded; }
    QBindable<QSet<Group>> bindableFoldedGroups() { return &m_foldedGroups; }
    QBindable<QHash<FileLocation, QHash<RowID, int>>> bindableDimCounts() { return &m_dimCounts; }
    QBindable<QHash<FileLocation, Verdicts>> bindableFolderVerdicts() { return &m_folderVerdicts; }
    QBindable<QHash<FileLocation, NoteState>> bindableNotes() { return &m_notes; }
    QBindable<bool> bindableIsShown() { return &m_isShown; }

    // Asks the window to save its state after a layout change.
    std::function<void()> onStateChange;
    // The wait before an answered write settles; by default 2 s on the window's clock.
    std::function<QCoro::Task<>(CancellationToken)> settleWait;
    // Awaited by a background grouping before it shows its result.
    std::function<QCoro::Task<>()> beforeGrouped;

    // -- selection, folding and layout --
    QList<Row> visibleRows() const;
    void moveSelection(int offset);
    void setFraction(double fraction);
    void setFolded(bool folded);
    void toggleGroup(Group group);
    void toggleShown();
    static double sectionHeight(double fraction, double height);
    // The window's saved files state: "changesFraction", "changesFolded", "foldedChangeGroups".
    void restore(const QJsonObject& state);
    void saving(QJsonObject& state) const;

    // -- rows --
    std::optional<Opening> opening(const Row& row) const;
    void open(const Row& row, bool focus);
    void click(const Row& row, bool focus);
    void openSelection(bool focus);
    FileLocation location(const Row& row) const;
    std::optional<FileLocation> panelLocation(const Row& row) const;
    bool canOpenFile(const Row& row) const;
    void openFile(const Row& row);
    bool canReveal(const Row& row) const;
    void reveal(const Row& row);
    void copyPath(const Row& row);
    // Escape in the list.
    void focusTerminal();
    Gate gate() const;
    bool canAct(const Row& row) const { return canAct(row, gate()); }
    bool canAct(const Row& row, const Gate& gate) const;
    bool canStage(const Row& row) const { return canStage(row, gate()); }
    bool canStage(const Row& row, const Gate& gate) const;
    bool canUnstage(const Row& row) const { return canUnstage(row, gate()); }
    bool canUnstage(const Row& row, const Gate& gate) const;
    Abilities abilities(const QList<Row>& rows) const;
    QList<RowAction> actions(const Row& row) const;

    // -- stage and unstage --
    void stage(const QList<Row>& rows);
    void unstage(const QList<Row>& rows);
    QUuid dim(const QList<Row>& rows, const FileLocation& worktree);
    void undim(const QUuid& id);
    void settle(const QUuid& id);
    bool isWriting(const Row& row) const;
    QList<Row> rows(Group group) const;

    // -- discard --
    bool offersDiscard(const Row& row) const { return offersDiscard(row, gate()); }
    bool offersDiscard(const Row& row, const Gate& gate) const;
    bool canDiscard(const Row& row) const { return canDiscard(row, gate()); }
    bool canDiscard(const Row& row, const Gate& gate) const;
    std::optional<QString> discardAllOff(const QList<Row>& rows) const;
    void askToDiscard(const QList<Row>& rows);
    void discard(const DiscardQuestion& question);
    static QStringList paths(const QList<Row>& rows);

    // -- folder verdicts --
    std::optional<FolderVerdict> folderVerdict(const Row& row) const;
    void lookIntoFolders();
    QCoro::Task<Verdicts> lookInto(QList<Row> rows, FileLocation location);
    // At most two file-system calls at a time.
    static QCoro::Task<FolderVerdict> look(QString folder,
                                           std::shared_ptr<const ProjectFileSystem> fileSystem,
                                           int limit = folderLimit,
                                           int entryLimit = ChangesModel::entryLimit);
    void forgetVerdicts(const QSet<FolderVerdict>& kinds);

    // -- protection --
    static Protection protection(const QString& root, const QStringList& gitDirectories,
                                 const ProjectFileSystem& fileSystem);
    std::optional<Protection> currentProtection() const;
    bool isProtected(const Row& row) const;
    bool saysProtected(const Row& row) const;
    std::optional<QString> protectedLine() const;
    void followProtection();

    // -- commit --
    QString message() const;
    void setMessage(const QString& text);
    ChangesPresentation::Placeholder placeholder() const;
    std::optional<QString> commitBlock() const;
    bool canCommitFromKeyboard() const;
    bool isCommitting() const;
    void commit();
    void stopCommit();
    CommitMessages& messages() const { return *m_messages; }

Q_SIGNALS:
    // After `machinesChanged()`.
    void machinesFollowed();
    void isPresentChanged();
    void readingStateChanged();
    void groupedListChanged();
    void groupedHeadChanged();
    void statusChanged();
    void worktreeChanged();
    void sectionsChanged();
    void hasWriterChanged();
    void selectionChanged();
    void messageHasKeyboardChanged();
    void failureChanged();
    void discardQuestionChanged();
    void fractionChanged();
    void isFoldedChanged();
    void foldedGroupsChanged();
    void dimsChanged();
    void dimCountsChanged();
    void protectionChanged();
    void folderVerdictsChanged();
    void notesChanged();
    void checkedListChanged();
    void isShownChanged();
    // The commit messages or the committing worktrees changed.
    void messageChanged();
    // The window's git reading was taken in: values read through the window (away, kept reading) may
    // read differently.
    void gitRead();
    // A local path's resolution became known: values that compare folders may read differently.
    void spellingsChanged();

private:
    struct Reading {
        bool isPresent = false;
        State state;
        std::optional<GitStatus> status;
    };
    struct Unsaved {
        QStringList tracked;
        QStringList untracked;
    };

    Reading reading(const std::optional<GitObservation>& observation,
                    const std::optional<GitKeptReading>& kept) const;
    void listChanged();
    // Ends the dims of the writes answered before the grouping of that serial.
    void undimAnswered(int serial);
    void show(const QList<Section>& sections, const std::optional<GitChangeList>& list,
              const std::optional<GitListedHead>& head, int serial);
    QCoro::Task<> groupInBackground(GitChangeList list, std::optional<GitListedHead> head, int serial);
    void ageNotes();
    void touch();
    std::optional<QString> machineName(const FileLocation& worktree) const;
    std::shared_ptr<GitWriting> writer() const;
    // `submodulesLeftOut`: rows not written, whose changes are inside their own repositories;
    // `unnamedLeftOut`: rows not written, whose names are not UTF-8. Both are said once the rest is written.
    void run(Verb verb, const QList<Row>& rows, const QStringList& submodulesLeftOut = {},
             const QStringList& unnamedLeftOut = {});
    QCoro::Task<> write(Verb verb, QList<Row> rows, QUuid id, std::shared_ptr<GitWriting> writer,
                        QStringList paths, QString root, QStringList submodulesLeftOut,
                        QStringList unnamedLeftOut);
    QCoro::Task<> settling(QUuid id);
    void dropStagedChangedNote();
    QCoro::Task<> asking(QList<Row> candidates, FileLocation worktree, QStringList protectedPaths,
                         QStringList submodules, std::optional<QString> machine, QString root);
    QCoro::Task<> discarding(std::shared_ptr<GitWriting> writer, QStringList tracked,
                             DiscardQuestion question, QUuid id, QList<Row> untracked, FileLocation worktree);
    QCoro::Task<Unsaved> unsavedFiles(QList<Row> rows, FileLocation worktree);
    QCoro::Task<std::shared_ptr<const ProjectFileSystem>> fileSystem(std::optional<MachineID> machine) const;
    QCoro::Task<> protecting(FileLocation worktree, QStringList gitDirectories, QString root);
    QCoro::Task<> committing(std::shared_ptr<GitWriting> writer, std::shared_ptr<CommitMessages> messages,
                             QString text, QList<GitChange> expecting, std::optional<GitListedHead> under,
                             FileLocation worktree, QString root, qint64 pressedGeneration,
                             std::optional<GitChangeList> pressedList, std::optional<QString> machine);
    void committed(const GitCommitOutcome& outcome, const FileLocation& worktree, qint64 pressedGeneration,
                   const std::optional<GitChangeList>& pressedList, const std::optional<QString>& machine);
    QList<GitChange> stagedChanges() const;
    bool hasStagedChanges() const;
    void watchShown();
    Date now() const;
    ResolvedPaths& resolvedPaths() const;

    std::shared_ptr<CommitMessages> m_messages;
    Window m_window;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, bool, m_isPresent, false,
                                         &ChangesModel::isPresentChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, State, m_readingState, &ChangesModel::readingStateChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<GitChangeList>, m_groupedList,
                               &ChangesModel::groupedListChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<GitListedHead>, m_groupedHead,
                               &ChangesModel::groupedHeadChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<GitStatus>, m_status, &ChangesModel::statusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<FileLocation>, m_worktree,
                               &ChangesModel::worktreeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, QList<Section>, m_sections, &ChangesModel::sectionsChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, bool, m_hasWriter, false,
                                         &ChangesModel::hasWriterChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<RowID>, m_selection,
                               &ChangesModel::selectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, bool, m_messageHasKeyboard, false,
                                         &ChangesModel::messageHasKeyboardChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<Failure>, m_failure, &ChangesModel::failureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<DiscardQuestion>, m_discardQuestion,
                               &ChangesModel::discardQuestionChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, double, m_fraction, defaultFraction,
                                         &ChangesModel::fractionChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, bool, m_isFolded, false,
                                         &ChangesModel::isFoldedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, QSet<Group>, m_foldedGroups, &ChangesModel::foldedGroupsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, Dims, m_dims, &ChangesModel::dimsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, DimCounts, m_dimCounts, &ChangesModel::dimCountsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<WorkedProtection>, m_protection,
                               &ChangesModel::protectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, VerdictsByWorktree, m_folderVerdicts,
                               &ChangesModel::folderVerdictsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, Notes, m_notes, &ChangesModel::notesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ChangesModel, std::optional<CheckedList>, m_checkedList,
                               &ChangesModel::checkedListChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(ChangesModel, bool, m_isShown, false, &ChangesModel::isShownChanged)
    // Followed through the window's functions; see windowChanged().
    QProperty<bool> m_panelVisible;
    QProperty<std::optional<FileLocation>> m_rootLocation;
    // Bumped when the commit messages change, so that values read through them are followed.
    QProperty<int> m_messagesRevision;
    QPropertyNotifier m_shownWatch;

    std::optional<GitChangeList> m_sectionsList;
    std::optional<GitListedHead> m_sectionsHead;
    bool m_wasKeptReading = false;
    QHash<FileLocation, QHash<QString, Date>> m_unknownSince;
    bool m_wasShown = false;
    std::optional<FileLocation> m_protecting;
    std::shared_ptr<CancellationSource> m_grouping;
    int m_groupingSerial = 0;
    QHash<FileLocation, QSet<QString>> m_folderLooks;
    bool m_answeredPresence = false;
    bool m_touched = false;
    bool m_shownCheckQueued = false;
    LifetimeGuard m_lifetime;
};

QString toRaw(ChangesModel::RowAction action);
template <>
std::optional<ChangesModel::RowAction> fromRaw<ChangesModel::RowAction>(const QString& raw);

} // namespace corvane

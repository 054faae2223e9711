/*
 * Turns git's readings into the sections, state and permissions that the changes list shows.
 * gitChanged takes a reading, sets worktree and status, and calls listChanged, which groups the
 * list at once or, if it is long, on a worker; both ways end in show. m_groupingSerial numbers the
 * lists, so that an outdated grouping is dropped and a dim ends with a list newer than git's
 * answer. The grouping itself touches no member and spreads long lists over the worker threads.
 * The remaining methods answer questions from the stored properties and the window's functions,
 * which may be unset.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/StandardOrder.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <QCollatorSortKey>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QTimer>

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <vector>

namespace corvane {

namespace {

// An unset function gives a default T, such as an empty optional or a null pointer, so callers
// need no test of their own.
template <class T>
auto ask(const std::function<T()>& function) -> T {
    return function ? function() : T();
}

ChangesLetter letterOf(GitChange::Mark mark) {
    switch (mark) {
    case GitChange::Mark::modified:
        return ChangesLetter::modified;
    case GitChange::Mark::added:
        return ChangesLetter::added;
    case GitChange::Mark::deleted:
        return ChangesLetter::deleted;
    case GitChange::Mark::typeChanged:
        return ChangesLetter::typeChanged;
    }
    return ChangesLetter::modified;
}

// The name and folder are cut from the path once, with no text made on the way: lists of 100,000 rows
// are made here.
ChangesRow rowOf(const GitChange& change, ChangesGroup group, ChangesLetter letter) {
    ChangesRow row{.group = group, .change = change, .letter = letter};
    // For the folder "src/app/" the trimmed view is "src/app", the name becomes "app/" and the
    // folder "src". The loop stops at one character, so "/" is not emptied.
    QStringView trimmed = change.path;
    while (trimmed.size() > 1 && trimmed.back() == u'/')
        trimmed.chop(1);
    // Without a slash this is -1, and mid(0) takes the whole path as the name while the folder
    // stays empty.
    const qsizetype slash = trimmed.lastIndexOf(u'/');
    row.name = trimmed.mid(slash + 1).toString();
    if (change.isFolder()) row.name += u'/';
    if (slash > 0) row.folder = trimmed.first(slash).toString();
    return row;
}

// A list at least this long is grouped by the worker threads together, each taking one stretch of it:
// making the rows and their collation keys is most of the grouping's time. Shorter ones, grouped on the
// main thread, are grouped in turn.
constexpr qsizetype togetherFrom = 8192;

// One group's rows with their collation keys, in list order.
struct KeyedRows {
    // rows[i] and keys[i] belong together. sortedByPath relies on that, so both lists must grow
    // together through add.
    QList<ChangesRow> rows;
    QList<QCollatorSortKey> keys;

    void add(ChangesRow row, const StandardOrder::SortKeys& keyOf) {
        keys.append(keyOf.of(row.change.path));
        rows.append(std::move(row));
    }
};

// The conflicts, staged and unstaged rows of `changes[from, to)`.
std::array<KeyedRows, 3> groupedStretch(const QList<GitChange>& changes, qsizetype from, qsizetype to) {
    std::array<KeyedRows, 3> groups;
    // The order conflicts, staged, unstaged is shared with `counts` and with the groups array in
    // sections; all three must change together.
    auto& [conflicts, staged, unstaged] = groups;
    qsizetype counts[3] = {0, 0, 0};
    for (qsizetype i = from; i < to; ++i) {
        const GitChange& change = changes[i];
        // These cases have to match those of the second loop, or the reserved sizes are off. A
        // conflict wins over everything else, and a change that is both staged and unstaged counts
        // in two groups.
        if (change.conflict) {
            ++counts[0];
        } else if (change.isUntracked) {
            ++counts[2];
        } else {
            counts[1] += change.staged ? 1 : 0;
            counts[2] += change.unstaged ? 1 : 0;
        }
    }
    for (size_t g = 0; g < 3; ++g) {
        groups[g].rows.reserve(counts[g]);
        groups[g].keys.reserve(counts[g]);
    }
    // Made anew in each call, so stretches running on different threads share no key maker.
    const StandardOrder::SortKeys keyOf;
    for (qsizetype i = from; i < to; ++i) {
        const GitChange& change = changes[i];
        if (change.conflict) {
            conflicts.add(rowOf(change, ChangesGroup::conflicts, ChangesLetter::conflicted), keyOf);
        } else if (change.isUntracked) {
            unstaged.add(rowOf(change, ChangesGroup::unstaged, ChangesLetter::untracked), keyOf);
        } else {
            if (change.staged)
                staged.add(rowOf(change, ChangesGroup::staged, letterOf(*change.staged)), keyOf);
            if (change.unstaged)
                unstaged.add(rowOf(change, ChangesGroup::unstaged, letterOf(*change.unstaged)), keyOf);
        }
    }
    return groups;
}

// `order` sorted by `less` and stable: stretches sorted on the worker threads together, then merged, which
// keeps equal elements in their order as one stable sort would.
template <class Less>
void stableSort(std::vector<qsizetype>& order, qsizetype stretches, Less less) {
    if (stretches <= 1) {
        std::stable_sort(order.begin(), order.end(), less);
        return;
    }
    // One more bound than stretches: 10 elements in 4 stretches give 0, 2, 5, 7, 10, so stretch 1
    // covers the elements 2 to 4.
    std::vector<qsizetype> bounds;
    for (qsizetype i = 0; i <= stretches; ++i)
        bounds.push_back(qsizetype(order.size()) * i / stretches);
    std::vector<qsizetype> indexes(static_cast<size_t>(stretches));
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&](qsizetype stretch) {
        std::stable_sort(order.begin() + bounds[stretch], order.begin() + bounds[stretch + 1], less);
    });
    // Neighbours merged in pairs, the pairs of one round together, until one stretch is left.
    for (qsizetype width = 1; width < stretches; width *= 2) {
        // With 5 stretches the first round merges 0 with 1 and 2 with 3, the second merges those
        // two pairs, and the third adds stretch 4, which had no partner until then. The std::min
        // below cuts that last pair off at the end.
        std::vector<qsizetype> firsts;
        for (qsizetype first = 0; first + width < stretches; first += 2 * width)
            firsts.push_back(first);
        // The pairs of one round cover separate ranges, so the threads never write to the same
        // element. blockingMap returns when the round is finished, which the next one needs.
        QtConcurrent::blockingMap(firsts, [&](qsizetype first) {
            const qsizetype last = std::min(first + 2 * width, stretches);
            std::inplace_merge(order.begin() + bounds[first], order.begin() + bounds[first + width],
                               order.begin() + bounds[last], less);
        });
    }
}

// One group's rows of all stretches in the program's order of names, equal paths in list order; the rows
// are moved out of the stretches. Each path's collation key is made once, so that a list of 100,000 changes
// is not collated pair by pair.
QList<ChangesRow> sortedByPath(std::vector<KeyedRows*> stretchesRows, qsizetype stretches) {
    // These point into the stretches' lists, which must not grow or shrink until the rows have
    // been moved out.
    std::vector<ChangesRow*> rows;
    std::vector<const QCollatorSortKey*> keys;
    // The parts come in list order, so a lower index means an earlier change. The stable sort
    // needs this to keep equal paths in list order across stretches.
    for (KeyedRows* part : stretchesRows) {
        for (ChangesRow& row : part->rows)
            rows.push_back(&row);
        for (const QCollatorSortKey& key : std::as_const(part->keys))
            keys.push_back(&key);
    }
    // Indexes are sorted instead of rows, which keeps rows and keys in step and moves each row
    // just once, at the end.
    std::vector<qsizetype> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    stableSort(order, qsizetype(order.size()) >= togetherFrom ? stretches : 1,
               [&](qsizetype a, qsizetype b) { return keys[size_t(a)]->compare(*keys[size_t(b)]) < 0; });
    // Moved into place by stretches together as well: the rows lie scattered over the stretches' lists.
    const qsizetype count = qsizetype(order.size());
    const qsizetype parts = count >= togetherFrom ? stretches : 1;
    QList<ChangesRow> sorted(count);
    // Taken once before the threads start, because non-const access to a QList may detach it. The
    // parts then write to separate positions through the plain pointer.
    ChangesRow* const into = sorted.data();
    const auto place = [&](qsizetype part) {
        for (qsizetype i = count * part / parts; i < count * (part + 1) / parts; ++i)
            into[i] = std::move(*rows[size_t(order[size_t(i)])]);
    };
    if (parts > 1) {
        std::vector<qsizetype> indexes(static_cast<size_t>(parts));
        std::iota(indexes.begin(), indexes.end(), 0);
        QtConcurrent::blockingMap(indexes, place);
    } else {
        place(0);
    }
    return sorted;
}

} // namespace

QList<ChangesModel::Row> ChangesModel::Section::drawn() const {
    return rows.size() <= rowLimit ? rows : rows.first(rowLimit);
}

// Together with drawn this adds up to all rows. The size is signed, so a short list gives a
// negative difference, which becomes 0.
qsizetype ChangesModel::Section::notDrawn() const {
    return std::max<qsizetype>(0, rows.size() - rowLimit);
}

ChangesModel::ChangesModel(std::shared_ptr<CommitMessages> messages, Window window, QObject* parent)
    : QObject(parent)
    , m_messages(std::move(messages))
    , m_window(std::move(window)) {
    Q_ASSERT(m_messages);
    // Used by settling as the longest time a dim outlasts git's answer. Without a clock it ends at
    // once, and so does the dim.
    settleWait = [this](CancellationToken token) -> QCoro::Task<> {
        if (!m_window.clock) co_return;
        auto sleeping = m_window.clock->sleep(std::chrono::seconds(2), std::move(token));
        co_await std::move(sleeping);
    };
    const auto bump = [this] {
        m_messagesRevision = m_messagesRevision.value() + 1;
        Q_EMIT messageChanged();
    };
    connect(m_messages.get(), &CommitMessages::messagesChanged, this, bump);
    connect(m_messages.get(), &CommitMessages::committingChanged, this, bump);
    connect(&resolvedPaths(), &ResolvedPaths::changed, this, &ChangesModel::spellingsChanged);
    // m_panelVisible gets its binding here, before m_isShown is bound to it. watchShown comes last
    // because it reads m_isShown.
    windowChanged();
    m_isShown.setBinding(
        [this] { return m_isPresent.value() && !m_isFolded.value() && m_panelVisible.value(); });
    watchShown();
}

ChangesModel::~ChangesModel() {
    if (m_grouping) m_grouping->cancel();
}

ResolvedPaths& ChangesModel::resolvedPaths() const {
    return m_window.resolvedPaths ? *m_window.resolvedPaths : ResolvedPaths::shared();
}

Date ChangesModel::now() const {
    return m_window.clock ? m_window.clock->now() : Date::now();
}

// The bindings hold their own copies of the functions, so a function replaced in m_window takes
// effect when this runs again.
void ChangesModel::windowChanged() {
    const auto visible = m_window.isPanelVisible;
    m_panelVisible.setBinding([visible] { return visible ? visible() : false; });
    const auto root = m_window.rootLocation;
    m_rootLocation.setBinding([root] { return root ? root() : std::optional<FileLocation>(); });
}

// The section turning shown looks into its folders; the check runs at the next turn, once the change that
// caused it has settled.
void ChangesModel::watchShown() {
    m_wasShown = m_isShown.value();
    if (m_wasShown) lookIntoFolders();
    m_shownWatch = m_isShown.addNotifier([this] {
        // Several changes in one turn lead to one check. If the section is hidden and shown again
        // before it runs, m_wasShown still equals the new value and no look is started.
        if (m_shownCheckQueued) return;
        m_shownCheckQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_shownCheckQueued = false;
            const bool shown = m_isShown.value();
            if (shown && !m_wasShown) lookIntoFolders();
            m_wasShown = shown;
        });
    });
}

// -- reading --

ChangesModel::Reading ChangesModel::reading(const std::optional<GitObservation>& observation,
                                            const std::optional<GitKeptReading>& kept) const {
    if (!ask(m_window.gitFolder)) return {false, State::absent(), std::nullopt};
    // A kept reading goes before the current observation. It is shown as listed if it has a list
    // or was clean, and otherwise as unavailable with its reason.
    if (kept) {
        if (kept->status.changeList || kept->status.changes.kind() == ChangeState::Kind::clean)
            return {true, State::listed(), kept->status};
        return {true, State::unavailable(QStringLiteral("Git unavailable"), kept->reason), kept->status};
    }
    // Until git has answered, the presence of the last answer is repeated, so the section doesn't
    // vanish and come back between two readings.
    if (!observation)
        return {m_answeredPresence, m_answeredPresence ? State::checking() : State::absent(), std::nullopt};
    switch (observation->kind()) {
    case GitObservation::Kind::refused:
        return {true, State::unavailable(QStringLiteral("Git refused this repository"), observation->text()),
                std::nullopt};
    case GitObservation::Kind::unavailable:
        return {true, State::unavailable(QStringLiteral("Git unavailable"), observation->text()),
                std::nullopt};
    case GitObservation::Kind::repository: {
        const GitStatus status = *observation->status();
        switch (status.changes.kind()) {
        case ChangeState::Kind::notChecked:
            return {true, State::notChecked(GitPresentation::changes(status.changes)), status};
        case ChangeState::Kind::clean:
            return {true, State::listed(), status};
        // A list that is already there stays shown while git checks again; checking is reported
        // when there is none.
        case ChangeState::Kind::dirty:
        case ChangeState::Kind::checking:
            return {true, status.changeList ? State::listed() : State::checking(), status};
        }
        return {true, State::checking(), status};
    }
    case GitObservation::Kind::notARepository:
        return {false, State::absent(), std::nullopt};
    case GitObservation::Kind::gitNotFound:
        return {true,
                State::unavailable(QStringLiteral("Git not found"),
                                   QStringLiteral("No git was found on your login shell's PATH.")),
                std::nullopt};
    }
    return {false, State::absent(), std::nullopt};
}

// The order matters: listChanged reads m_worktree and m_status, so both are set before it is
// called.
void ChangesModel::gitChanged() {
    const std::optional<GitObservation> observation = ask(m_window.gitObservation);
    const std::optional<GitKeptReading> kept = ask(m_window.gitKeptReading);
    const Reading read = reading(observation, kept);
    // Remembered for real answers alone. Otherwise the presence that reading() repeats while
    // waiting would be stored as if git had given it.
    if (ask(m_window.gitFolder) && (observation || kept)) m_answeredPresence = read.isPresent;
    m_isPresent = read.isPresent;
    m_readingState = read.state;

    std::optional<FileLocation> worktree;
    if (read.status)
        worktree = FileLocation{ask(m_window.gitMachine), FilePathText::trimmed(read.status->worktreeRoot)};
    // A selection belongs to the rows of one worktree, so it is cleared when another one takes its
    // place.
    if (worktree != m_worktree.value()) {
        m_worktree = worktree;
        m_selection = std::nullopt;
    }
    m_status = read.status;
    const std::shared_ptr<GitObserving> service = ask(m_window.gitService);
    // A service may be able to observe without being able to write; actionsOff turns the actions
    // off in that case.
    m_hasWriter = dynamic_cast<GitWriting*>(service.get()) != nullptr;

    listChanged();
    followProtection();
    // Runs once, when a kept reading gives way to a current one: folders that could not be read or
    // were too big are asked again, while other verdicts stay. It follows listChanged so that it
    // works with the new worktree and status.
    if (m_wasKeptReading && !kept) forgetVerdicts({FolderVerdict::unknown, FolderVerdict::tooBig});
    m_wasKeptReading = kept.has_value();
    Q_EMIT gitRead();
}

void ChangesModel::listChanged() {
    const std::optional<GitStatus> status = m_status.value();
    const std::optional<GitChangeList> statusList = status ? status->changeList : std::nullopt;
    // The checked list holds as long as git still reports the list it was pressed on, in the same
    // worktree. As soon as either differs, git's own list counts again.
    if (const auto checked = m_checkedList.value();
        checked && !(checked->worktree == m_worktree.value() && checked->pressed == statusList))
        m_checkedList = std::nullopt;
    const std::optional<CheckedList> checked = m_checkedList.value();

    // A checked list goes first, then git's list. A clean status without a list gives an empty
    // one, because no list at all would make state() report checking.
    std::optional<GitChangeList> list;
    if (checked)
        list = checked->list;
    else if (statusList)
        list = statusList;
    else if (status && status->changes.kind() == ChangeState::Kind::clean)
        list = GitChangeList::empty();
    std::optional<GitListedHead> head;
    if (list) {
        if (checked)
            head = checked->head;
        else if (status)
            head = status->listedHead();
    }

    if (list == m_sectionsList && head == m_sectionsHead) {
        // The same list read again still comes after the answers already in: it ends their dims, as a new
        // list would (a write can reach git before the list read during it).
        undimAnswered(m_groupingSerial + 1);
        ageNotes();
        return;
    }
    m_sectionsList = list;
    m_sectionsHead = head;
    // The running grouping belongs to the previous list and would be dropped at its end anyway.
    if (m_grouping) {
        m_grouping->cancel();
        m_grouping.reset();
    }
    const int serial = ++m_groupingSerial;
    if (!list) {
        show({}, std::nullopt, std::nullopt, serial);
    } else if (list->changes.size() > groupingLimit) {
        // The earlier sections stay on show until the worker is done, since m_sections and
        // m_groupedList are set in show.
        m_grouping = std::make_shared<CancellationSource>();
        groupInBackground(*list, head, serial);
    } else {
        show(sections(*list), list, head, serial);
    }
    ageNotes();
}

QCoro::Task<> ChangesModel::groupInBackground(GitChangeList list, std::optional<GitListedHead> head,
                                              int serial) {
    const auto alive = m_lifetime.watch();
    // Copied before the first co_await, because listChanged may replace or reset m_grouping while
    // the worker runs.
    const CancellationToken cancelled = m_grouping->token();
    try {
        auto grouping = runOnWorker([list] { return sections(list); });
        QList<Section> grouped = co_await alive(std::move(grouping));
        if (beforeGrouped) {
            auto waiting = beforeGrouped();
            co_await alive(std::move(waiting));
        }
        // A newer list may have come during the waits. Showing this one would then put old rows
        // over new ones, and resetting m_grouping would drop the newer list's source.
        if (cancelled.isCancelled() || m_groupingSerial != serial) co_return;
        m_grouping.reset();
        show(grouped, list, head, serial);
    } catch (const CancellationError&) {
    }
}

// The sections are replaced before the dims end, so a row isn't released while the old list is
// still showing it. lookIntoFolders comes last because it reads the new rows.
void ChangesModel::show(const QList<Section>& sections, const std::optional<GitChangeList>& list,
                        const std::optional<GitListedHead>& head, int serial) {
    m_sections = sections;
    m_groupedList = list;
    m_groupedHead = head;
    undimAnswered(serial);
    lookIntoFolders();
}

// Ends the dims answered before the list with this serial: answered at 5, a dim stays for list 5
// and ends with 6. Dims without an answer stay. The loop runs over a copy because undim changes
// m_dims.
void ChangesModel::undimAnswered(int serial) {
    const auto worktree = m_worktree.value();
    if (!worktree) return;
    const QHash<QUuid, Dim> dims = m_dims.value();
    for (auto it = dims.begin(); it != dims.end(); ++it)
        if (it->worktree == *worktree && it->answeredAt && *it->answeredAt < serial) undim(it.key());
}

// Works on its argument alone, which lets groupInBackground call it on a worker thread.
QList<ChangesModel::Section> ChangesModel::sections(const GitChangeList& list) {
    const QList<GitChange>& changes = list.changes;
    // 20,000 changes on 8 threads make 8 stretches of 2,500, so stretch 3 covers 7,500 up to but
    // not including 10,000. A short list is one stretch.
    const qsizetype stretches =
        changes.size() >= togetherFrom ? std::max(1, QThreadPool::globalInstance()->maxThreadCount()) : 1;
    // Sized in advance, so each thread fills its own slot and no lock is needed.
    std::vector<std::array<KeyedRows, 3>> parts(static_cast<size_t>(stretches));
    std::vector<qsizetype> indexes(static_cast<size_t>(stretches));
    std::iota(indexes.begin(), indexes.end(), 0);
    const auto group = [&](qsizetype stretch) {
        parts[size_t(stretch)] = groupedStretch(changes, changes.size() * stretch / stretches,
                                                changes.size() * (stretch + 1) / stretches);
    };
    if (stretches > 1)
        QtConcurrent::blockingMap(indexes, group);
    else
        group(0);

    QList<Section> made;
    const Group groups[] = {Group::conflicts, Group::staged, Group::unstaged};
    for (size_t g = 0; g < 3; ++g) {
        std::vector<KeyedRows*> group;
        bool any = false;
        for (auto& part : parts) {
            group.push_back(&part[g]);
            any = any || !part[g].rows.isEmpty();
        }
        // A group without rows gets no section.
        if (!any) continue;
        made.append({groups[g], sortedByPath(std::move(group), stretches), list.isComplete});
    }
    // The keys and the emptied rows are freed by the worker threads together too, after the sections are
    // handed over: nobody waits for them.
    if (stretches > 1) {
        // The tasks share ownership, so the vector lives until the last of them is done, whichever
        // that is. Each clears just its own element.
        const auto held = std::make_shared<std::vector<std::array<KeyedRows, 3>>>(std::move(parts));
        for (qsizetype stretch = 0; stretch < stretches; ++stretch)
            QThreadPool::globalInstance()->start([held, stretch] { (*held)[size_t(stretch)] = {}; });
    }
    return made;
}

// Lets the note of a commit live through the first newer reading with a list, which becomes the
// baseline, and drops it at the next different one. Pressed at generation 4, reading 5 is stored
// as the baseline, 5 with the same list changes nothing, and 6 removes the note even if its list
// is equal.
void ChangesModel::ageNotes() {
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    if (!worktree || !status) return;
    QHash<FileLocation, NoteState> notes = m_notes.value();
    auto found = notes.find(*worktree);
    if (found == notes.end()) return;
    if (found->note.kind != Note::Kind::committed) return;
    if (status->generation == found->pressedGeneration || !status->changeList) return;
    if (!found->baseline) {
        found->baseline = NoteState::Baseline{status->generation, status->changeList};
    } else if (found->baseline->generation == status->generation &&
               found->baseline->list == status->changeList) {
        return;
    } else {
        notes.erase(found);
    }
    m_notes = notes;
}

ChangesModel::State ChangesModel::state() const {
    const State reading = m_readingState.value();
    // Git has answered but no grouping has been shown yet, as with a first long list still on the
    // worker.
    if (reading.kind == State::Kind::listed && !m_groupedList.value()) return State::checking();
    return reading;
}

// Counts changes and not rows: a file that is both staged and unstaged has two rows but counts
// once.
std::optional<qsizetype> ChangesModel::count() const {
    const auto list = m_groupedList.value();
    if (!list) return std::nullopt;
    return list->changes.size();
}

bool ChangesModel::isComplete() const {
    const auto list = m_groupedList.value();
    return !list || list->isComplete;
}

// Empty when the worktree is the window's own root folder, which needs no extra name. Both paths
// are spelled the same way first, so two spellings of one folder compare equal.
std::optional<QString> ChangesModel::worktreeName() const {
    const auto worktree = m_worktree.value();
    const auto root = m_rootLocation.value();
    if (!worktree || !root) return std::nullopt;
    if (worktree->machine == root->machine &&
        spelled(worktree->path, worktree->machine) == spelled(root->path, root->machine))
        return std::nullopt;
    return FilePathText::name(worktree->path);
}

std::optional<GitKeptReading> ChangesModel::keptReading() const {
    return ask(m_window.gitKeptReading);
}

bool ChangesModel::isAway() const {
    if (keptReading()) return true;
    const auto worktree = m_worktree.value();
    if (!worktree || !worktree->machine) return false;
    const std::optional<MachineState> state =
        m_window.machineState ? m_window.machineState(*worktree->machine) : std::nullopt;
    // A machine whose state isn't known counts as away, so actions stay off until it is reported
    // as connected.
    return !state || !state->isConnected();
}

void ChangesModel::machinesChanged() {
    Q_EMIT machinesFollowed();
}

// Changes a copy and stores it just when a note was removed, so the property isn't set for
// nothing.
void ChangesModel::machineRemoved(const MachineID& machine) {
    Notes notes = m_notes.value();
    const auto onThatComputer = [&](const Notes::iterator& entry) { return entry.key().machine == machine; };
    if (notes.removeIf(onThatComputer) > 0) m_notes = notes;
}

QString ChangesModel::awayReason() const {
    if (const auto kept = keptReading()) return kept->reason;
    const auto worktree = m_worktree.value();
    if (worktree && worktree->machine && m_window.machineBadge)
        if (const auto badge = m_window.machineBadge(worktree->machine)) return badge->tooltip;
    return QStringLiteral("The machine isn\u2019t connected");
}

// Gives the first reason that applies, and an empty result means that actions are allowed. Being
// away is tested first, so its reason is given even if there is no writer either.
std::optional<QString> ChangesModel::actionsOff() const {
    if (isAway()) return awayReason();
    if (!m_hasWriter.value()) return QStringLiteral("Changes can\u2019t be staged or committed here");
    const auto protection = currentProtection();
    if (!protection) return QStringLiteral("Checking what Corvane may change here");
    if (protection->wholeWorktree)
        return QStringLiteral("This repository is in an agent\u2019s own data, which Corvane never changes");
    switch (state().kind) {
    case State::Kind::notChecked:
        return QStringLiteral("The changes weren\u2019t checked");
    case State::Kind::unavailable:
    case State::Kind::absent:
    case State::Kind::checking:
        return QStringLiteral("Waiting for git\u2019s list of changes");
    case State::Kind::listed:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ChangesModel::Note> ChangesModel::note() const {
    const auto worktree = m_worktree.value();
    if (!worktree) return std::nullopt;
    const auto notes = m_notes.value();
    const auto found = notes.constFind(*worktree);
    if (found == notes.constEnd()) return std::nullopt;
    return found->note;
}

QList<SessionSummary> ChangesModel::workingSessions() const {
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    if (!worktree || !status || !m_window.openSessions) return {};
    QList<SessionSummary> working;
    for (const SessionSummary& session : m_window.openSessions()) {
        // Sessions on another machine are skipped before any path is compared, since equal paths
        // there mean different folders.
        if (session.machine() != worktree->machine || !session.workingDirectory()) continue;
        const std::optional<ReportedActivity> activity =
            m_window.activityOf ? m_window.activityOf(session) : std::nullopt;
        // A session that wants attention is not counted as working, even while its state is
        // running.
        if (!activity || activity->state.kind() != SessionState::Kind::running || activity->attention)
            continue;
        if (isIn(*session.workingDirectory(), status->worktreeRoot, session.project(), worktree->machine))
            working.append(session);
    }
    return working;
}

bool ChangesModel::isShown() const {
    return m_isShown.value();
}

void ChangesModel::checkNow() {
    if (m_window.nudgeGit) m_window.nudgeGit();
}

// Paths on another machine can't be resolved here, so they are handled as text alone. Compare two
// results just when both were made for the same machine.
QString ChangesModel::spelled(const QString& path, const std::optional<MachineID>& machine) const {
    if (machine) return ProjectKey::canonicalOnAnotherMachine(path);
    return FilePaths::key(resolvedPaths().resolved(path));
}

// With the worktree at "/w" and the project "/w/lib" known to git, "/w/lib/src" belongs to the
// nested repository and gives false, while "/w/src" gives true. A project at "/w" itself has an
// empty relative path and is no nested one.
bool ChangesModel::isIn(const QString& folder, const QString& worktreeRoot,
                        const std::optional<ProjectRef>& project,
                        const std::optional<MachineID>& machine) const {
    const QString spelledFolder = spelled(folder, machine);
    const QString root = spelled(worktreeRoot, machine);
    if (!FilePathText::relative(spelledFolder, root)) return false;
    // Without a git folder or repository root the project can't be a nested repository, so lying
    // inside the worktree is enough.
    if (!project || (!project->gitDirectory && !project->repositoryRoot)) return true;
    const QString projectFolder = spelled(project->path, machine);
    // A repository nested in the worktree is its own worktree.
    if (const auto inside = FilePathText::relative(projectFolder, root); inside && !inside->isEmpty())
        return !FilePathText::relative(spelledFolder, projectFolder);
    return true;
}

std::optional<QString> ChangesModel::machineName(const FileLocation& worktree) const {
    if (!worktree.machine) return std::nullopt;
    if (m_window.machineBadge)
        if (const auto badge = m_window.machineBadge(worktree.machine)) return badge->name;
    return QStringLiteral("its computer");
}

// Null when there is no service or it can't write. The shared pointer handed to write keeps the
// service alive while git works.
std::shared_ptr<GitWriting> ChangesModel::writer() const {
    return std::dynamic_pointer_cast<GitWriting>(ask(m_window.gitService));
}

QCoro::Task<std::shared_ptr<const ProjectFileSystem>>
ChangesModel::fileSystem(std::optional<MachineID> machine) const {
    // A null result makes lookInto answer unknown for its folders.
    if (!m_window.services) co_return std::shared_ptr<const ProjectFileSystem>();
    auto finding = m_window.services->fileSystem(machine);
    co_return co_await std::move(finding);
}

} // namespace corvane

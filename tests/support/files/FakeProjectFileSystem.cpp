#include "support/files/FakeProjectFileSystem.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

#include "CorvaneCore/Concurrency/Resumption.h"
#include "CorvaneModel/Concurrency/Channel.h"

#include <QCoro/QCoroSignal>

#include <variant>

#include <map>

namespace corvane::test {

namespace {

class FakeGate : public QObject {
    Q_OBJECT

public:
    bool held = false;
    int waiting = 0;

    void setHeld(bool holding) {
        held = holding;
        if (!holding) Q_EMIT released();
    }

Q_SIGNALS:
    void released();
};

// A gate whose waiters resume from the event loop once it opens, never inside the call that opens it.
struct PostedGate {
    bool held = false;
    int waiting = 0;
    std::vector<std::shared_ptr<Resumption>> waiters;

    void setHeld(bool holding) {
        held = holding;
        if (!holding)
            for (const auto& waiter : std::exchange(waiters, {}))
                waiter->post();
    }
};

class PostedGateAwaiter {
public:
    explicit PostedGateAwaiter(std::shared_ptr<PostedGate> gate)
        : m_gate(std::move(gate)) {}
    ~PostedGateAwaiter() {
        if (m_resumption) m_resumption->withdraw();
    }
    bool await_ready() const noexcept { return !m_gate->held; }
    void await_suspend(std::coroutine_handle<> handle) {
        m_resumption = Resumption::of(handle);
        m_gate->waiters.push_back(m_resumption);
        ++m_gate->waiting;
    }
    void await_resume() {
        if (m_resumption) --m_gate->waiting;
        m_resumption.reset();
    }

private:
    std::shared_ptr<PostedGate> m_gate;
    std::shared_ptr<Resumption> m_resumption;
};

struct FakeEntry {
    bool isFolder = false;
    QByteArray data;
    FileStat stat;
    bool hasAccessList = false;
    // For a link: the path it leads to.
    std::optional<QString> target;
};

} // namespace

struct FakeProjectFileSystem::State {
    Setup setup;
    std::map<QString, FakeEntry> entries;
    std::optional<ReadOnlyCause> readOnlyCause;
    std::optional<ProjectFileError> away;
    QHash<QString, FileStamp> known;
    SaveAnswer saveAnswer;
    SaveLoss saveLoss;
    Calls calls;
    quint64 nextInode = 100;
    qint64 nextSecond = 1'700'000'000;
    // Gates live as long as a call waiting at them.
    std::shared_ptr<FakeGate> reads = std::make_shared<FakeGate>();
    std::shared_ptr<FakeGate> saves = std::make_shared<FakeGate>();
    std::shared_ptr<FakeGate> moves = std::make_shared<FakeGate>();
    bool playsMoves = false; // until a test holds moves, they are refused as the base refuses them
    std::shared_ptr<PostedGate> listings = std::make_shared<PostedGate>();
    QHash<QString, std::variant<FolderListing, ProjectFileError>> scripted;
    QStringList listed;
    QHash<QString, std::variant<QString, ProjectFileError>> resolutions;
    int resolves = 0;
    std::optional<ProjectFileLister::Listing> projectListing;
    struct Stream {
        QString folder;
        ChannelSender<ProjectFileEvent> sender;
    };
    QList<std::shared_ptr<Stream>> streams;

    QString key(const QString& path) const {
        const QString trimmed = FilePathText::trimmed(path);
        return setup.isCaseSensitive ? trimmed : trimmed.toLower();
    }

    // Follows links, at most eight deep.
    QString followed(const QString& path) const {
        QString current = FilePathText::trimmed(path);
        for (int hop = 0; hop < 8; ++hop) {
            auto found = entries.find(key(current));
            if (found == entries.end() || !found->second.target) break;
            current = *found->second.target;
        }
        return current;
    }

    FakeEntry* entry(const QString& path) {
        auto found = entries.find(key(followed(path)));
        return found == entries.end() ? nullptr : &found->second;
    }

    void throwIfAway() const {
        if (away) throw *away;
    }

    void stampAnew(FakeEntry& entry) {
        entry.stat.inode = nextInode++;
        entry.stat.size = entry.data.size();
        entry.stat.modified = FileTime{nextSecond++, 0};
    }

    void makeFolders(const QString& path) {
        QString folder = FilePathText::parent(path);
        while (folder != u'/' && folder != u'.' && !folder.isEmpty()) {
            FakeEntry& made = entries[key(folder)];
            made.isFolder = true;
            made.stat.kind = FileStat::Kind::folder;
            folder = FilePathText::parent(folder);
        }
    }
};

namespace {

QCoro::Task<> passGate(std::shared_ptr<FakeGate> gate) {
    if (!gate->held) co_return;
    ++gate->waiting;
    auto releasing = qCoro(gate.get(), &FakeGate::released);
    co_await std::move(releasing);
    --gate->waiting;
}

} // namespace

FakeProjectFileSystem::FakeProjectFileSystem()
    : FakeProjectFileSystem(Setup()) {}

FakeProjectFileSystem::FakeProjectFileSystem(Setup setup)
    : m_state(std::make_shared<State>()) {
    m_state->setup = std::move(setup);
}

FakeProjectFileSystem::~FakeProjectFileSystem() = default;

void FakeProjectFileSystem::put(const QString& path, const QByteArray& data) {
    m_state->makeFolders(path);
    FakeEntry& entry = m_state->entries[m_state->key(m_state->followed(path))];
    const bool isNew = entry.stat.linkCount == 0;
    entry.isFolder = false;
    entry.data = data;
    entry.stat.kind = FileStat::Kind::regular;
    if (isNew) {
        entry.stat.linkCount = 1;
        entry.stat.isWritable = true;
        entry.stat.mode = 0644;
    }
    m_state->stampAnew(entry);
}

void FakeProjectFileSystem::remove(const QString& path) {
    m_state->entries.erase(m_state->key(path));
}

std::optional<QByteArray> FakeProjectFileSystem::contents(const QString& path) const {
    const FakeEntry* entry = m_state->entry(path);
    if (!entry || entry->isFolder) return std::nullopt;
    return entry->data;
}

std::optional<FileStamp> FakeProjectFileSystem::stampOf(const QString& path) const {
    const FakeEntry* entry = m_state->entry(path);
    if (!entry) return std::nullopt;
    return entry->stat.stamp();
}

void FakeProjectFileSystem::setWritable(const QString& path, bool writable) {
    if (FakeEntry* entry = m_state->entry(path)) entry->stat.isWritable = writable;
}

void FakeProjectFileSystem::setLinkCount(const QString& path, qint64 linkCount) {
    if (FakeEntry* entry = m_state->entry(path)) entry->stat.linkCount = linkCount;
}

void FakeProjectFileSystem::setAccessList(const QString& path, bool hasOne) {
    if (FakeEntry* entry = m_state->entry(path)) entry->hasAccessList = hasOne;
}

void FakeProjectFileSystem::link(const QString& path, const QString& target) {
    m_state->makeFolders(path);
    FakeEntry& entry = m_state->entries[m_state->key(path)];
    entry.target = FilePathText::trimmed(target);
}

void FakeProjectFileSystem::setReadOnlyCause(std::optional<ReadOnlyCause> cause) {
    m_state->readOnlyCause = cause;
}

void FakeProjectFileSystem::setAway(std::optional<ProjectFileError> error) {
    m_state->away = std::move(error);
}

void FakeProjectFileSystem::setKnownStamp(const QString& path, std::optional<FileStamp> stamp) {
    if (stamp)
        m_state->known.insert(m_state->key(path), *stamp);
    else
        m_state->known.remove(m_state->key(path));
}

void FakeProjectFileSystem::answerSaves(SaveAnswer answer) {
    m_state->saveAnswer = std::move(answer);
}

void FakeProjectFileSystem::setSaveLoss(SaveLoss lost) {
    m_state->saveLoss = lost;
}

void FakeProjectFileSystem::holdReads(bool holding) {
    m_state->reads->setHeld(holding);
}

void FakeProjectFileSystem::holdSaves(bool holding) {
    m_state->saves->setHeld(holding);
}

void FakeProjectFileSystem::holdMoves(bool holding) {
    m_state->playsMoves = true;
    m_state->moves->setHeld(holding);
}

int FakeProjectFileSystem::waitingMoves() const {
    return m_state->moves->waiting;
}

int FakeProjectFileSystem::waitingReads() const {
    return m_state->reads->waiting;
}

int FakeProjectFileSystem::waitingSaves() const {
    return m_state->saves->waiting;
}

FakeProjectFileSystem::Calls FakeProjectFileSystem::calls() const {
    return m_state->calls;
}

std::optional<MachineID> FakeProjectFileSystem::machine() const {
    return m_state->setup.machine;
}

QString FakeProjectFileSystem::home() const {
    return m_state->setup.home;
}

bool FakeProjectFileSystem::isCaseSensitive() const {
    return m_state->setup.isCaseSensitive;
}

QStringList FakeProjectFileSystem::protectedRoots() const {
    return m_state->setup.protectedRoots;
}

std::optional<ReadOnlyCause> FakeProjectFileSystem::readOnlyCause() const {
    return m_state->readOnlyCause;
}

QCoro::Task<FolderListing> FakeProjectFileSystem::list(QString path, bool showingHidden) const {
    const auto state = m_state;
    {
        PostedGateAwaiter passing(state->listings);
        co_await passing;
    }
    state->listed.append(path);
    state->throwIfAway();
    if (const auto found = state->scripted.constFind(state->key(path)); found != state->scripted.cend()) {
        if (const auto* error = std::get_if<ProjectFileError>(&*found)) throw *error;
        co_return std::get<FolderListing>(*found);
    }
    const QString folder = state->key(state->followed(path));
    FolderListing listing;
    listing.isWritable = true;
    for (const auto& [key, entry] : state->entries) {
        if (FilePathText::parent(key) != folder || key == folder) continue;
        const QString name = FilePathText::name(key);
        const bool hidden = name.startsWith(u'.');
        if (hidden && !showingHidden) continue;
        listing.entries.append(
            {name, FolderListing::Entry::joinedPath(path, name), entry.target, entry.stat, hidden});
    }
    co_return listing;
}

QCoro::Task<std::optional<FileStat>> FakeProjectFileSystem::stat(QString path) const {
    const auto state = m_state;
    ++state->calls.stats;
    state->throwIfAway();
    const FakeEntry* entry = state->entry(path);
    if (!entry) co_return std::nullopt;
    co_return entry->stat;
}

QCoro::Task<std::optional<FilePeek>> FakeProjectFileSystem::peek(QString path) const {
    const auto state = m_state;
    state->throwIfAway();
    const FakeEntry* entry = state->entry(path);
    if (!entry) co_return std::nullopt;
    if (entry->isFolder) throw ProjectFileError::notRegular();
    co_return FilePeek{entry->stat, entry->data.left(FileReading::peekLength)};
}

QCoro::Task<std::optional<FileReading>> FakeProjectFileSystem::read(QString path, qint64 limit) const {
    const auto state = m_state;
    ++state->calls.reads;
    auto passing = passGate(state->reads);
    co_await std::move(passing);
    state->throwIfAway();
    const FakeEntry* entry = state->entry(path);
    if (!entry) co_return std::nullopt;
    if (entry->isFolder) throw ProjectFileError::notRegular();
    const bool whole = entry->data.size() <= limit;
    co_return FileReading{entry->stat, whole ? entry->data : entry->data.left(FileReading::peekLength),
                          whole};
}

QCoro::Task<QString> FakeProjectFileSystem::resolve(QString path) const {
    const auto state = m_state;
    ++state->resolves;
    state->throwIfAway();
    if (const auto found = state->resolutions.constFind(state->key(path));
        found != state->resolutions.cend()) {
        if (const auto* error = std::get_if<ProjectFileError>(&*found)) throw *error;
        co_return std::get<QString>(*found);
    }
    co_return state->followed(path);
}

QCoro::Task<SaveOutcome> FakeProjectFileSystem::save(QByteArray data, QString path, SaveExpectation expecting,
                                                     bool splittingHardLinks, bool droppingAccessList) const {
    auto saving = saveStamped(std::move(data), std::move(path), std::move(expecting), splittingHardLinks,
                              droppingAccessList);
    const StampedSave saved = co_await std::move(saving);
    co_return saved.outcome;
}

QCoro::Task<StampedSave> FakeProjectFileSystem::saveStamped(QByteArray data, QString path,
                                                            SaveExpectation expecting,
                                                            bool splittingHardLinks,
                                                            bool droppingAccessList) const {
    const auto state = m_state;
    ++state->calls.saves;
    auto passing = passGate(state->saves);
    co_await std::move(passing);
    state->throwIfAway();
    const SaveAnswer answer = state->saveAnswer;
    if (answer.kind == SaveAnswer::Kind::fails)
        throw answer.error.value_or(ProjectFileError::failed(QStringLiteral("the save failed")));
    if (state->readOnlyCause) throw saveRefusal(*state->readOnlyCause);
    if (answer.kind == SaveAnswer::Kind::unknownNotLanded) co_return StampedSave{SaveOutcome::unknown(), {}};
    FakeEntry* entry = state->entry(path);
    if (entry && entry->isFolder) throw ProjectFileError::notRegular();
    const std::optional<QByteArray> now = entry ? std::optional(entry->data) : std::nullopt;
    if (now != expecting.bytes()) co_return StampedSave{SaveOutcome::changedOnDisk(now), {}};
    if (entry && !entry->stat.isWritable) throw ProjectFileError::denied(QStringLiteral("Permission denied"));
    if (entry && entry->stat.linkCount > 1 && !splittingHardLinks)
        co_return StampedSave{SaveOutcome::splitsHardLink(entry->stat.linkCount), {}};
    if (entry && entry->hasAccessList && !droppingAccessList)
        co_return StampedSave{SaveOutcome::asksAboutACL(), {}};
    ++state->calls.writes;
    const QString target = state->followed(path);
    state->makeFolders(target);
    FakeEntry& written = state->entries[state->key(target)];
    if (written.stat.linkCount == 0) {
        written.stat.isWritable = true;
        written.stat.mode = 0644;
    }
    written.stat.linkCount = 1;
    written.stat.kind = FileStat::Kind::regular;
    written.data = data;
    written.hasAccessList = written.hasAccessList && !droppingAccessList;
    state->stampAnew(written);
    if (answer.kind == SaveAnswer::Kind::unknownLanded) co_return StampedSave{SaveOutcome::unknown(), {}};
    co_return StampedSave{SaveOutcome::saved(state->saveLoss), written.stat.stamp()};
}

QCoro::Task<FileMove> FakeProjectFileSystem::moveEntry(QString path, QString destination) const {
    const auto state = m_state;
    if (!state->playsMoves) {
        auto refused = ProjectFileSystem::moveEntry(path, destination);
        co_return co_await std::move(refused);
    }
    state->throwIfAway();
    const QString source = state->key(path);
    const QString target = state->key(destination);
    if (!state->entries.count(source)) throw ProjectFileError::failed(QStringLiteral("it is no longer there"));
    if (state->entries.count(target)) throw ProjectFileError::exists();
    const auto under = [&](const QString& key) {
        return key == source || key.startsWith(source + u'/');
    };
    std::map<QString, FakeEntry> copied;
    for (const auto& [key, entry] : state->entries)
        if (under(key)) copied[target + key.mid(source.size())] = entry;
    state->makeFolders(target);
    state->entries.insert(copied.begin(), copied.end());
    auto passing = passGate(state->moves);
    co_await std::move(passing);
    for (auto it = state->entries.begin(); it != state->entries.end();)
        it = under(it->first) ? state->entries.erase(it) : std::next(it);
    co_return FileMove{FilePathText::trimmed(path), FilePathText::trimmed(destination)};
}

QCoro::Task<FileStat> FakeProjectFileSystem::createEmpty(QString path) const {
    const auto state = m_state;
    state->throwIfAway();
    if (state->entry(path)) throw ProjectFileError::exists();
    state->makeFolders(path);
    FakeEntry& made = state->entries[state->key(path)];
    made.stat.kind = FileStat::Kind::regular;
    made.stat.linkCount = 1;
    made.stat.isWritable = true;
    made.stat.mode = 0644;
    state->stampAnew(made);
    co_return made.stat;
}

QCoro::Task<ProjectFileLister::Listing> FakeProjectFileSystem::listProject(QString path, bool) const {
    const auto state = m_state;
    if (state->projectListing) co_return ProjectFileLister::Listing(*state->projectListing);
    ProjectFileLister::Listing listing;
    const QString folder = state->key(path);
    for (const auto& [key, entry] : state->entries) {
        if (entry.isFolder) continue;
        if (const auto relative = FilePathText::relative(key, folder); relative && !relative->isEmpty())
            listing.paths.append(*relative);
    }
    co_return listing;
}

QCoro::AsyncGenerator<ProjectFileEvent> FakeProjectFileSystem::eventsUnder(QStringList folders) const {
    if (folders.isEmpty()) co_return;
    const auto state = m_state;
    auto channel = std::make_shared<Channel<ProjectFileEvent>>();
    auto stream =
        std::make_shared<State::Stream>(State::Stream{state->key(folders.first()), channel->sender()});
    state->streams.append(stream);
    // The stream leaves the list when its consumer ends it, which destroys this frame.
    struct Leave {
        std::shared_ptr<State> state;
        std::shared_ptr<State::Stream> stream;
        ~Leave() { state->streams.removeAll(stream); }
    } leave{state, stream};
    // An empty batch first, as a watch that has started, so that its consumer may end it at any time.
    co_yield ProjectFileEvent::changes({});
    while (std::optional<ProjectFileEvent> event = co_await channel->next())
        co_yield *event;
}

void FakeProjectFileSystem::scriptListing(const QString& folder, FolderListing listing) {
    m_state->scripted.insert(m_state->key(folder), std::move(listing));
}

void FakeProjectFileSystem::failListing(const QString& folder, ProjectFileError error) {
    m_state->scripted.insert(m_state->key(folder), std::move(error));
}

void FakeProjectFileSystem::clearListing(const QString& folder) {
    m_state->scripted.remove(m_state->key(folder));
}

void FakeProjectFileSystem::holdListings(bool holding) {
    m_state->listings->setHeld(holding);
}

int FakeProjectFileSystem::waitingListings() const {
    return m_state->listings->waiting;
}

QStringList FakeProjectFileSystem::listed() const {
    return m_state->listed;
}

void FakeProjectFileSystem::scriptResolution(const QString& path, std::optional<QString> answer,
                                             std::optional<ProjectFileError> error) {
    if (error)
        m_state->resolutions.insert(m_state->key(path), *error);
    else if (answer)
        m_state->resolutions.insert(m_state->key(path), *answer);
    else
        m_state->resolutions.remove(m_state->key(path));
}

void FakeProjectFileSystem::scriptProjectListing(std::optional<ProjectFileLister::Listing> listing) {
    m_state->projectListing = std::move(listing);
}

int FakeProjectFileSystem::resolves() const {
    return m_state->resolves;
}

void FakeProjectFileSystem::send(const QString& folder, ProjectFileEvent event) {
    for (const auto& stream : std::as_const(m_state->streams))
        if (stream->folder == m_state->key(folder)) stream->sender.send(event);
}

QStringList FakeProjectFileSystem::watchedFolders() const {
    QStringList folders;
    for (const auto& stream : std::as_const(m_state->streams))
        folders.append(stream->folder);
    return folders;
}

std::optional<FileStamp> FakeProjectFileSystem::knownStamp(const QString& path) const {
    const auto found = m_state->known.constFind(m_state->key(path));
    if (found == m_state->known.cend()) return std::nullopt;
    return *found;
}

} // namespace corvane::test

#include "FakeProjectFileSystem.moc"

/*
 * Checks whether a typed path is a folder on another computer and, where allowed, makes a missing
 * one. An edit runs setPath, scheduleCheck and, after a pause, ask; submit skips the pause, and a
 * finished make ends in submit, so the computer itself confirms the result. The text can change or
 * the model go during each wait, so every coroutine watches m_lifetime and compares the text it
 * began with to the current one before it writes. chosen, folderToMake and message are worked out
 * from that state on each call.
 */
#include "CorvaneUI/Machines/RemoteFolderModel.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/UnderlyingText.h"

namespace corvane {

namespace {

// Drops empty pieces, so leading, doubled and trailing slashes vanish: "/a//b/" gives "a" and "b".
QStringList pathPieces(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

// Only a whole piece counts: "a/../b" has one, while ".config" and "a..b" do not.
bool hasDotPiece(const QStringList& pieces) {
    return std::any_of(pieces.cbegin(), pieces.cend(),
                       [](const QString& piece) { return piece == u"." || piece == u".."; });
}

// A free coroutine: the model, and the function holding this, may go while the folder is being made.
QCoro::Task<> makeThrough(MachineService* service, QString target, MachineID machine) {
    auto opening = service->files(machine);
    // The shared pointer held here keeps the file system alive until the folder is made.
    const std::shared_ptr<ProjectFileSystem> files = co_await std::move(opening);
    // No file system means no connection; the error travels through the task to make, which puts
    // it into words.
    if (!files) throw ProjectFileError::machineNotConnected(machine);
    auto creating = files->createFolder(std::move(target));
    co_await std::move(creating);
}

} // namespace

// Starts no check: the first path is looked up only once setPath changes it or submit is called. A
// null clock means the system's.
RemoteFolderModel::RemoteFolderModel(MachineID machine, QString machineName, QString path,
                                     std::optional<QString> home, Make make, LookUp lookUp, WallClock* clock,
                                     QObject* parent)
    : QObject(parent)
    , m_machine(std::move(machine))
    , m_machineName(std::move(machineName))
    , m_path(std::move(path))
    , m_home(std::move(home))
    , m_make(std::move(make))
    , m_lookUp(std::move(lookUp))
    , m_clock(clock ? clock : &SystemWallClock::shared()) {}

RemoteFolderModel::~RemoteFolderModel() = default;

void RemoteFolderModel::setPath(const QString& path) {
    if (path == m_path) return;
    m_path = path;
    Q_EMIT pathChanged();
    scheduleCheck();
}

// Gives the path as the computer resolved it, which may differ from the typed text.
std::optional<QString> RemoteFolderModel::chosen() const {
    const Answer answer = m_answer.value();
    if (answer.kind != Answer::Kind::answered || answer.answered.kind != RemoteFolderAnswer::Kind::exists)
        return std::nullopt;
    return answer.answered.text;
}

// True only for the text being made. Edit the field during the making and this turns false; type
// the same text again and it is true again.
bool RemoteFolderModel::isMaking() const {
    const std::optional<QString> making = m_makingPath.value();
    return making && *making == trimmedPath();
}

// The absolute path that makeFolder would make, or nothing unless the last answer was "missing".
// Since an edit clears the answer, that answer belongs to the text now in the field.
std::optional<QString> RemoteFolderModel::folderToMake() const {
    if (!m_make || isMaking()) return std::nullopt;
    if (m_answer.value() != Answer::of(RemoteFolderAnswer::missing())) return std::nullopt;
    return absolute(trimmedPath(), m_home);
}

// Says nothing while a check is open or the folder was found.
std::optional<QString> RemoteFolderModel::message() const {
    const Answer answer = m_answer.value();
    if (answer.kind != Answer::Kind::answered) return std::nullopt;
    switch (answer.answered.kind) {
    case RemoteFolderAnswer::Kind::exists:
        return std::nullopt;
    case RemoteFolderAnswer::Kind::unknown:
        if (answer.answered.text.isEmpty())
            return m_machineName + QStringLiteral(" didn't answer, so the folder could not be checked.");
        return m_machineName + QStringLiteral(" didn't answer, so the folder could not be checked: ") +
               answer.answered.text;
    case RemoteFolderAnswer::Kind::missing:
        break;
    }
    // The reason a making failed says more than "missing", so it goes first; a folder found after
    // all has already returned above with no message.
    if (const std::optional<QString> failure = m_makeFailure.value()) return *failure;
    const QString missing = QStringLiteral("No folder at that path on ") + m_machineName + u'.';
    // The extra sentence is only for a model that can make folders but not this path.
    if (!m_make || absolute(trimmedPath(), m_home)) return missing;
    return missing + u' ' + unmakeable(trimmedPath(), m_machineName);
}

// Forgets all that was known of the former text before the pause begins, so an old answer never
// stands beside a new path. An empty field stops there, with the old check cancelled.
void RemoteFolderModel::scheduleCheck() {
    if (m_check) m_check->cancel();
    m_asked.reset();
    m_answer = Answer{};
    m_makeFailure = std::nullopt;
    if (trimmedPath().isEmpty()) return;
    m_check = std::make_unique<CancellationSource>();
    checkAfterPause(m_check->token());
}

QCoro::Task<> RemoteFolderModel::checkAfterPause(CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto pausing = m_clock->sleep(pause, cancelled);
    co_await std::move(pausing);
    // The lifetime is tested first. Both tests use only the coroutine's own locals, so they are
    // sound even when the model is gone.
    if (alive.isGone() || cancelled.isCancelled()) co_return;
    auto asking = ask(cancelled);
    co_await std::move(asking);
}

// Checks at once, in place of any pause or look-up under way. Unlike scheduleCheck it leaves
// m_makeFailure alone, which lets make set a failure and then check again without losing it.
void RemoteFolderModel::submit() {
    if (m_check) m_check->cancel();
    m_check = std::make_unique<CancellationSource>();
    checkNow(m_check->token());
}

QCoro::Task<> RemoteFolderModel::checkNow(CancellationToken cancelled) {
    auto asking = ask(std::move(cancelled));
    co_await std::move(asking);
}

QCoro::Task<> RemoteFolderModel::ask(CancellationToken cancelled) {
    const QString typed = trimmedPath();
    if (typed.isEmpty()) {
        m_answer = Answer{};
        co_return;
    }
    m_asked = typed;
    m_answer = Answer{.kind = Answer::Kind::checking};
    // Taken before the wait, since the model can't be asked for it afterwards. The token matters
    // as well as the text: after two submits of "/a" the text matches for both, and only the token
    // marks the first as abandoned.
    const auto alive = m_lifetime.watch();
    auto looking = m_lookUp(typed, m_machine);
    const RemoteFolderAnswer found = co_await std::move(looking);
    // An answer for a text no longer in the field, or for an abandoned check, is dropped.
    if (alive.isGone() || cancelled.isCancelled() || m_asked != typed || trimmedPath() != typed) co_return;
    m_answer = Answer::of(found);
}

// A second call for the same text does nothing while the first runs, because folderToMake is then
// empty.
void RemoteFolderModel::makeFolder() {
    const std::optional<QString> target = folderToMake();
    if (!target || !m_make) return;
    // Kept beside the target because the two can differ: "~/new" is typed where "/home/dev/new" is
    // made, and later comparisons are with the field.
    const QString typed = trimmedPath();
    m_makingPath = typed;
    m_makeFailure = std::nullopt;
    make(*target, typed);
}

// Takes its texts by value: it goes on after makeFolder has returned and its locals are gone.
QCoro::Task<> RemoteFolderModel::make(QString target, QString typed) {
    const auto alive = m_lifetime.watch();
    std::exception_ptr failure;
    try {
        auto making = m_make(target, m_machine);
        co_await std::move(making);
    } catch (...) {
        // Held until the lifetime test has passed, as wording it needs the model's m_machineName.
        failure = std::current_exception();
    }
    if (alive.isGone()) co_return;
    // Another making, for another text, may have started meanwhile; its mark must stay.
    if (m_makingPath.value() == typed) m_makingPath = std::nullopt;
    // The field has moved on, so neither the result nor a failure concerns what it shows now.
    if (trimmedPath() != typed) co_return;
    m_makeFailure = failure ? std::optional(whyNotMade(failure, target, m_machineName)) : std::nullopt;
    // Checks after a failure too: the folder may exist all the same, and then the answer replaces
    // the failure's words.
    submit();
}

QString RemoteFolderModel::whyNotMade(const std::exception_ptr& error, const QString& target,
                                      const QString& machineName) {
    const QString opening = QStringLiteral("The folder could not be made: ");
    // Another kind of error is said in its own words, as they came.
    std::optional<QString> foreign;
    // Rethrows to learn the error's type and turns each into a ProjectFileError. A kind not known
    // here also fills foreign, which skips the usual wording below.
    const ProjectFileError fileError = [&] {
        try {
            std::rethrow_exception(error);
        } catch (const ProjectFileError& fileError) {
            return fileError;
        } catch (const CancellationError&) {
            return ProjectFileError::failed(QStringLiteral("it was stopped before ") + machineName +
                                            QStringLiteral(" answered"));
        } catch (...) {
            foreign = underlyingText(std::current_exception());
            return ProjectFileError::failed(*foreign);
        }
    }();
    if (foreign) return opening + *foreign + u'.';
    const QStringList pieces = pathPieces(target);
    // The last piece names the folder: "/srv/app/new" gives "new".
    const QString entry = pieces.isEmpty() ? QString() : pieces.last();
    return opening + MachineWording::whyNotChanged(fileError, entry, machineName, std::nullopt) + u'.';
}

// Binds the model to a service by pointer, so the service must outlive the model. Without
// makesFolders, make stays empty, and folderToMake and message take that as "can't make".
std::unique_ptr<RemoteFolderModel> RemoteFolderModel::withService(MachineID machine, QString machineName,
                                                                  QString path, MachineService& service,
                                                                  bool makesFolders, std::optional<QString> home,
                                                                  WallClock* clock, QObject* parent) {
    MachineService* asked = &service;
    Make make;
    if (makesFolders)
        make = [asked](QString target, MachineID there) {
            return makeThrough(asked, std::move(target), std::move(there));
        };
    LookUp lookUp = [asked](QString typed, MachineID there) { return asked->folder(std::move(typed), std::move(there)); };
    return std::make_unique<RemoteFolderModel>(std::move(machine), std::move(machineName), std::move(path),
                                               std::move(home), std::move(make), std::move(lookUp), clock, parent);
}

// Turns the typed text into a clean absolute path, or nothing. With home "/home/dev", "docs" and
// "~/docs" both give "/home/dev/docs", "~" gives the home itself, and "/srv//a/" gives "/srv/a"
// with no home needed.
std::optional<QString> RemoteFolderModel::absolute(const QString& typed, const std::optional<QString>& home) {
    QString candidate;
    if (typed.startsWith(u'/')) {
        candidate = typed;
    } else {
        // "~name" would mean another user's home, which isn't known here, and "~/" needs a known
        // home.
        if (typed.startsWith(u'~') && typed != u"~" && !(typed.startsWith(u"~/") && home)) return std::nullopt;
        if (!home || !home->startsWith(u'/')) return std::nullopt;
        // Cutting the "~" from "~/docs" leaves "/docs" and so a doubled slash, which the split
        // below removes.
        candidate = *home + u'/' + (typed.startsWith(u'~') ? typed.mid(1) : typed);
    }
    const QStringList pieces = pathPieces(candidate);
    // A name the computer gave that is not text comes with replacement characters; making such a path
    // would make a folder under another name.
    if (pieces.isEmpty() || hasDotPiece(pieces) || candidate.contains(QChar(0)) ||
        candidate.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return u'/' + pieces.join(u'/');
}

// Called once absolute has refused a path; the tests follow its refusals, and the first that fits
// gives the sentence.
QString RemoteFolderModel::unmakeable(const QString& typed, const QString& machineName) {
    if (hasDotPiece(pathPieces(typed)))
        return QStringLiteral("Make Folder can't make a path with “.” or “..” in it.");
    if (typed.contains(QChar::ReplacementCharacter))
        return QStringLiteral("Make Folder can't make a path with “\uFFFD” in it: that character stands for a "
                              "name that could not be read.");
    if (typed.startsWith(u'~') && typed != u"~" && !typed.startsWith(u"~/"))
        return QStringLiteral("Make Folder needs a path that starts with / or ~/.");
    // What remains is a path relative to a home that isn't known, such as "docs" or "~/docs".
    return machineName + QStringLiteral("'s home folder isn't known yet, so Make Folder needs a path that starts with /.");
}

} // namespace corvane

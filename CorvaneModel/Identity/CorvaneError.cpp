/*
 * Builds errors out of a kind and a sparsely filled payload, and derives from that pair the texts
 * that describe them. Named factories set the payload fields their kind needs, and the constructor
 * renders the main message once and keeps it. Three switches over the kind produce that message,
 * an optional suggestion and an optional technical detail, reading the same payload each time. A
 * new kind therefore needs a factory, a case in each switch and, if it brings a new payload field,
 * a place in the hash.
 */
#include "CorvaneModel/Identity/CorvaneError.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/LexicalPath.h"

#include <QHashFunctions>

namespace corvane {

namespace {

using K = CorvaneError::Kind;

// The curly double quotation marks, opening here and closing below, that `quoted` puts around file
// and project names.
const QString leftQuote = QStringLiteral("\u201C");
const QString rightQuote = QStringLiteral("\u201D");

// The name goes in unescaped: notes.txt comes out between curly quotes, an empty name as two
// quotes with nothing between them.
QString quoted(const QString& name) {
    return leftQuote + name + rightQuote;
}

} // namespace

// `userMessage()` reads `m_kind` and `m_payload`, so the class must declare both before `m_what`:
// members are initialised in declaration order, whatever the order of this list. The text is
// stored as UTF-8 and is not refreshed, so changing the payload afterwards would leave it stale.
CorvaneError::CorvaneError(Kind kind, Payload payload)
    : m_kind(kind)
    , m_payload(std::move(payload))
    , m_what(userMessage().toStdString()) {}

// The outer braces call the constructor and the inner ones fill the payload by field name. Fields
// not named stay unset, which the readers below handle with `value_or` or a test. Designated
// initialisers must follow the order in which the payload declares its fields.
CorvaneError CorvaneError::providerNotInstalled(ProviderID provider) {
    return {K::providerNotInstalled, {.provider = provider}};
}
// The reason reaches only `underlyingDescription()`; the message and the suggestion for this kind
// are fixed texts.
CorvaneError CorvaneError::providerUnusable(ProviderID provider, QString reason) {
    return {K::providerUnusable, {.provider = provider, .reason = std::move(reason)}};
}
// The path travels in `url`. Without one, the technical detail shows a dash in its place, while
// the user's message never mentions it.
CorvaneError CorvaneError::providerDataUnreadable(ProviderID provider, std::optional<QString> path,
                                                  QString underlying) {
    return {K::providerDataUnreadable,
            {.provider = provider, .url = std::move(path), .underlying = std::move(underlying)}};
}
// No text below names the session; it is there for callers that read `session()` and for the hash.
CorvaneError CorvaneError::transcriptDeleted(SessionKey session) {
    return {K::transcriptDeleted, {.session = std::move(session)}};
}
CorvaneError CorvaneError::projectFolderMissing(QString url) {
    return {K::projectFolderMissing, {.url = std::move(url)}};
}
CorvaneError CorvaneError::gitUnavailable(QString url, QString underlying) {
    return {K::gitUnavailable, {.url = std::move(url), .underlying = std::move(underlying)}};
}
// The version only feeds the technical detail, and without it there is no detail at all.
CorvaneError CorvaneError::resumeUnsupported(ProviderID provider, std::optional<QString> version) {
    return {K::resumeUnsupported, {.provider = provider, .version = std::move(version)}};
}
CorvaneError CorvaneError::launchFailed(ProviderID provider, QString underlying) {
    return {K::launchFailed, {.provider = provider, .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::databaseUnavailable(QString underlying) {
    return {K::databaseUnavailable, {.underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::editNotSaved(QString underlying) {
    return {K::editNotSaved, {.underlying = std::move(underlying)}};
}
// A `machine` that is set means the session runs on another computer, and every text then names
// it; unset selects the wording without a place.
CorvaneError CorvaneError::externalSessionSurvived(qint32 pid, std::optional<QString> machine) {
    return {K::externalSessionSurvived, {.pid = pid, .machine = std::move(machine)}};
}
CorvaneError CorvaneError::restartDidNotStop(ProviderID provider) {
    return {K::restartDidNotStop, {.provider = provider}};
}
// The message for this kind does not name the provider, but the recovery suggestion does, so it is
// still needed here.
CorvaneError CorvaneError::restartAmbiguous(ProviderID provider) {
    return {K::restartAmbiguous, {.provider = provider}};
}
CorvaneError CorvaneError::providerUpdating(ProviderID provider) {
    return {K::providerUpdating, {.provider = provider}};
}
// Unlike the reason of `providerUnusable`, this one is also returned unchanged as the recovery
// suggestion, so it must read as a complete sentence for the user.
CorvaneError CorvaneError::updateRefused(ProviderID provider, QString reason) {
    return {K::updateRefused, {.provider = provider, .reason = std::move(reason)}};
}
CorvaneError CorvaneError::updateFailed(ProviderID provider, QString underlying) {
    return {K::updateFailed, {.provider = provider, .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::fileNotOpened(QString url, QString underlying) {
    return {K::fileNotOpened, {.url = std::move(url), .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::fileNotSaved(QString url, QString underlying) {
    return {K::fileNotSaved, {.url = std::move(url), .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::fileNotCreated(QString url, QString underlying) {
    return {K::fileNotCreated, {.url = std::move(url), .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::folderNotCreated(QString url, QString underlying) {
    return {K::folderNotCreated, {.url = std::move(url), .underlying = std::move(underlying)}};
}
// The message quotes the last component of `url`, so the path passed here decides which name the
// user sees, the old one or the new one.
CorvaneError CorvaneError::fileNotRenamed(QString url, QString underlying) {
    return {K::fileNotRenamed, {.url = std::move(url), .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::fileNotMoved(QString url, QString underlying) {
    return {K::fileNotMoved, {.url = std::move(url), .underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::fileNotCopied(QString url, QString underlying) {
    return {K::fileNotCopied, {.url = std::move(url), .underlying = std::move(underlying)}};
}
// `trashing` comes second among the parameters but last in the payload, since the designators keep
// the payload's declaration order. It chooses between the Trash wording and the deletion wording.
CorvaneError CorvaneError::fileNotRemoved(QString url, bool trashing, QString underlying) {
    return {K::fileNotRemoved,
            {.url = std::move(url), .underlying = std::move(underlying), .trashing = trashing}};
}
CorvaneError CorvaneError::shellNotStarted(QString underlying) {
    return {K::shellNotStarted, {.underlying = std::move(underlying)}};
}
CorvaneError CorvaneError::nameTaken(QString name) {
    return {K::nameTaken, {.name = std::move(name)}};
}
CorvaneError CorvaneError::invalidName() {
    return {K::invalidName, {}};
}

// Takes the name from the path's text. For /home/a/notes.txt the messages show just notes.txt; the
// folder is left out, and `url` still holds the whole path.
QString CorvaneError::fileName() const {
    return lastPathComponent(m_payload.url.value_or(QString()));
}

// Runs inside the constructor too, before `m_what` exists, so it may depend only on the kind and
// the payload.
QString CorvaneError::userMessage() const {
    // Empty when no provider is set. The kinds whose sentence uses `p` are all made by factories
    // that require a provider, so the sentences do not start or end with a gap.
    const QString p = m_payload.provider ? displayName(*m_payload.provider) : QString();
    switch (m_kind) {
    case K::providerNotInstalled:
        return p + QStringLiteral(" was not found. If it is installed, set where in Settings \u203A Agents.");
    case K::providerUnusable:
        return p + QStringLiteral(" could not be run.");
    case K::providerDataUnreadable:
        return p + QStringLiteral(" session data could not be read.");
    case K::transcriptDeleted:
        return QStringLiteral("This session's transcript no longer exists on disk.");
    case K::projectFolderMissing:
        return QStringLiteral("The project folder has moved.");
    case K::gitUnavailable:
        return QStringLiteral("The Git repository is unavailable.");
    case K::resumeUnsupported:
        return QStringLiteral("This session cannot be resumed by the installed version of ") + p + u'.';
    case K::launchFailed:
        return p + QStringLiteral(" could not be started.");
    case K::databaseUnavailable:
        return QStringLiteral("Corvane's index could not be opened.");
    case K::editNotSaved:
        return QStringLiteral("That change could not be saved.");
    case K::externalSessionSurvived:
        if (m_payload.machine)
            return QStringLiteral("The other session on ") + *m_payload.machine +
                   QStringLiteral(" did not stop, so nothing was resumed here.");
        return QStringLiteral("The other session did not stop, so nothing was resumed here.");
    case K::restartDidNotStop:
        return p + QStringLiteral(" did not stop, so it was not restarted.");
    case K::restartAmbiguous:
        return QStringLiteral("Corvane can't tell which conversation to restart.");
    case K::providerUpdating:
        return p + QStringLiteral(" is being updated.");
    case K::updateRefused:
        return QStringLiteral("Corvane can't update this installation of ") + p + u'.';
    case K::updateFailed:
        return p + QStringLiteral(" could not be updated.");
    case K::fileNotOpened:
        return quoted(fileName()) + QStringLiteral(" could not be opened.");
    case K::fileNotSaved:
        return quoted(fileName()) + QStringLiteral(" could not be saved.");
    // Files and folders share this wording, as they share the suggestion further down; the kinds
    // stay distinct for callers and for the hash.
    case K::fileNotCreated:
    case K::folderNotCreated:
        return quoted(fileName()) + QStringLiteral(" could not be created.");
    case K::fileNotRenamed:
        return quoted(fileName()) + QStringLiteral(" could not be renamed.");
    case K::fileNotMoved:
        return quoted(fileName()) + QStringLiteral(" could not be moved.");
    case K::fileNotCopied:
        return quoted(fileName()) + QStringLiteral(" could not be copied.");
    case K::fileNotRemoved:
        // An unset flag counts as a permanent deletion, so the Trash is mentioned only when it was
        // really asked for.
        return quoted(fileName()) + (m_payload.trashing.value_or(false)
                                         ? QStringLiteral(" could not be moved to the Trash.")
                                         : QStringLiteral(" could not be deleted."));
    case K::shellNotStarted:
        return QStringLiteral("The terminal could not be started.");
    case K::nameTaken:
        return QStringLiteral("There is already a project called ") +
               quoted(m_payload.name.value_or(QString())) + u'.';
    case K::invalidName:
        return QStringLiteral("A project needs a name.");
    }
    // The switch has no default, so compilers that check enum switches can warn when a kind lacks
    // a case. Reaching this point is undefined behaviour in a release build: the kind must be one
    // of the enumerators, never a number cast from elsewhere.
    Q_UNREACHABLE();
    return {};
}

// Gives the user a next step, or nothing where there is no advice to offer. Kinds without advice
// are listed by name at the end instead of falling into a default, so that a new kind calls for a
// decision.
std::optional<QString> CorvaneError::recoverySuggestion() const {
    switch (m_kind) {
    case K::providerNotInstalled:
    case K::providerUnusable:
        return QStringLiteral(
            "Set the path to the executable in Settings if it is installed somewhere unusual.");
    case K::transcriptDeleted:
        return QStringLiteral("The provider deleted its transcript, so the conversation cannot be resumed.");
    case K::projectFolderMissing:
        return QStringLiteral(
            "Use Locate Folder\u2026 to point Corvane at its new location, or resume in another folder.");
    case K::resumeUnsupported:
        return QStringLiteral("Update the CLI, or open the session read-only.");
    case K::databaseUnavailable:
        return QStringLiteral(
            "Quit and reopen Corvane. If it keeps happening, rebuild the index from Diagnostics.");
    case K::editNotSaved:
        return QStringLiteral("Nothing was changed. Try again.");
    case K::externalSessionSurvived: {
        // The factory always sets the pid; 0 only stands in for a payload built without one. With
        // pid 4312 and machine studio the text names studio and ends in "(process 4312), then
        // resume here."
        const QString pid = QString::number(m_payload.pid.value_or(0));
        if (m_payload.machine)
            return QStringLiteral("Quit it in the terminal it is running in on ") + *m_payload.machine +
                   QStringLiteral(" (process ") + pid + QStringLiteral("), then resume here.");
        return QStringLiteral("Quit it in the terminal it is running in (process ") + pid +
               QStringLiteral("), then resume here.");
    }
    case K::restartDidNotStop:
        return QStringLiteral("It is still running, and nothing was started beside it. Quit it from its own "
                              "prompt, then resume it.");
    case K::restartAmbiguous:
        // The fallback provider only keeps the sentence whole if the payload has none;
        // `restartAmbiguous` always supplies the real one.
        return displayName(m_payload.provider.value_or(ProviderID::claudeCode)) +
               QStringLiteral(
                   " is writing more than one conversation. Quit it from its own prompt, then resume "
                   "the one you want.");
    case K::providerUpdating:
        return QStringLiteral("Start it again once the update in Settings \u203A Agents has finished.");
    case K::updateRefused:
        // Passed on as the optional it is, so an unset reason means no suggestion, not an empty
        // one.
        return m_payload.reason;
    case K::updateFailed:
        return QStringLiteral("The installation may be incomplete. If ") +
               displayName(m_payload.provider.value_or(ProviderID::claudeCode)) +
               QStringLiteral(" no longer starts, update it again.");
    case K::fileNotSaved:
        // A promise about state: whoever reports this kind must have kept the editor's text and
        // left the file on disk as it was.
        return QStringLiteral("Your changes are still in the editor. Nothing on disk was changed.");
    case K::fileNotCreated:
    case K::folderNotCreated:
        return QStringLiteral("Choose another name, or check that the folder can be written to.");
    case K::fileNotRenamed:
        return QStringLiteral("Choose another name. Nothing was changed.");
    case K::nameTaken:
        return QStringLiteral("Choose another name.");
    case K::providerDataUnreadable:
    case K::gitUnavailable:
    case K::launchFailed:
    case K::fileNotOpened:
    case K::fileNotMoved:
    case K::fileNotCopied:
    case K::fileNotRemoved:
    case K::shellNotStarted:
    case K::invalidName:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

// The technical side of the error, with the raw details that the user's message leaves out.
// Nothing is returned for kinds whose payload has no more to tell.
std::optional<QString> CorvaneError::underlyingDescription() const {
    switch (m_kind) {
    case K::providerUnusable:
    case K::updateRefused:
        return m_payload.reason;
    // Joins the provider's raw name, the path and the cause: for /tmp/a.json and "denied" the text
    // ends in "/tmp/a.json: denied". Without a path, a dash keeps the three parts recognisable.
    case K::providerDataUnreadable:
        return toRaw(m_payload.provider.value_or(ProviderID::claudeCode)) + u' ' +
               m_payload.url.value_or(QStringLiteral("\u2014")) + QStringLiteral(": ") +
               m_payload.underlying.value_or(QString());
    case K::gitUnavailable:
        return m_payload.url.value_or(QString()) + QStringLiteral(": ") +
               m_payload.underlying.value_or(QString());
    case K::resumeUnsupported:
        // Stops here so that an unknown version does not yield the word "version" with nothing
        // after it.
        if (!m_payload.version) return std::nullopt;
        return QStringLiteral("version ") + *m_payload.version;
    case K::launchFailed:
    case K::databaseUnavailable:
    case K::editNotSaved:
    case K::updateFailed:
    case K::shellNotStarted:
    case K::fileNotOpened:
    case K::fileNotSaved:
    case K::fileNotCreated:
    case K::folderNotCreated:
    case K::fileNotRenamed:
    case K::fileNotMoved:
    case K::fileNotCopied:
    case K::fileNotRemoved:
        // Only the cause is returned. For the file kinds the full path is not part of it, so a
        // caller that wants it must read `url()` as well.
        return m_payload.underlying;
    case K::externalSessionSurvived: {
        // Pid 4312 on studio gives "pid 4312 on studio did not stop"; without a machine the middle
        // part drops out.
        QString text = QStringLiteral("pid ") + QString::number(m_payload.pid.value_or(0));
        if (m_payload.machine) text += QStringLiteral(" on ") + *m_payload.machine;
        return text + QStringLiteral(" did not stop");
    }
    case K::providerNotInstalled:
    case K::transcriptDeleted:
    case K::projectFolderMissing:
    case K::restartDidNotStop:
    case K::restartAmbiguous:
    case K::providerUpdating:
    case K::nameTaken:
    case K::invalidName:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

// Mixes the kind with all the payload fields the factories fill. `m_what` is left out because it
// follows from them. Errors that compare equal must hash equal, so a field that equality ignores
// must not be added here.
size_t qHash(const CorvaneError& e, size_t seed) noexcept {
    seed =
        qHashMulti(seed, static_cast<int>(e.kind()), qHashOptional(e.provider()), qHashOptional(e.session()));
    // The loop takes addresses, so these accessors must return references to stored members, all
    // of one type; the fields of other types are hashed outside it. Each result seeds the next
    // step, which carries every earlier field into the final value.
    for (const auto* t : {&e.url(), &e.reason(), &e.underlying(), &e.version(), &e.machine(), &e.name()})
        seed = qHashOptional(*t, seed);
    return qHashMulti(seed, qHashOptional(e.pid()), qHashOptional(e.trashing()));
}

} // namespace corvane

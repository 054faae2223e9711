/*
 * Pins the words that CorvaneError shows for its cases, and its behaviour as a value and as an
 * exception. A table pairs each error with its message, suggestion and underlying detail, and one
 * loop compares these with what the accessors return. The remaining tests cover equality, hashing
 * and catching through std::exception. A change of wording in the model has to be repeated in the
 * table, because the texts are compared in full.
 */
#include "CorvaneModel/Identity/CorvaneError.h"

#include "support/TestSupport.h"

using namespace corvane;

namespace {

// One row of the table. An empty suggestion or detail is an expectation too: the accessor must
// then return nothing, and an empty string would not match.
struct Texts {
    CorvaneError error;
    const char* message;
    std::optional<const char*> suggestion;
    std::optional<const char*> detail;
};

// Keeps an absent text absent and decodes a present one from UTF-8, so the table can hold plain
// literals while the accessors return optional QStrings.
std::optional<QString> text(std::optional<const char*> utf8) {
    return utf8 ? std::optional<QString>(QString::fromUtf8(*utf8)) : std::nullopt;
}

// The transcript case needs some session as its payload, but none of the expected texts shows the
// key.
SessionKey someSession() {
    return SessionKey::session(ProviderID::claudeCode, ProviderSessionID("abc"));
}

} // namespace

TEST(CorvaneError, EveryCaseHasItsTexts) {
    using E = CorvaneError;
    const auto P = ProviderID::claudeCode;
    const auto X = ProviderID::codex;
    // Shared by the two cases about an executable that is missing or cannot be run, whose
    // suggestions must stay word for word the same.
    const char* setPath = "Set the path to the executable in Settings if it is installed somewhere unusual.";
    const char* chooseOrCheck = "Choose another name, or check that the folder can be written to.";
    // The rows also fix how payloads turn into words. A provider appears by display name in
    // messages but by raw text in details, so Codex becomes "codex —: bad line", where the dash
    // fills in for the absent path. File errors quote only the last path component, and a trailing
    // slash does not count: "/p/dir/" is shown as “dir”. Some cases have two rows because an
    // optional payload or a flag changes the wording, as with the host name build-box or the
    // choice between Trash and deletion.
    const Texts cases[] = {
        {E::providerNotInstalled(X),
         "Codex was not found. If it is installed, set where in Settings › Agents.", setPath, std::nullopt},
        {E::providerUnusable(P, "exec format error"), "Claude Code could not be run.", setPath,
         "exec format error"},
        {E::providerDataUnreadable(X, std::nullopt, "bad line"), "Codex session data could not be read.",
         std::nullopt, "codex —: bad line"},
        {E::providerDataUnreadable(P, "/h/.claude/p/s.jsonl", "EIO"),
         "Claude Code session data could not be read.", std::nullopt, "claude /h/.claude/p/s.jsonl: EIO"},
        {E::transcriptDeleted(someSession()), "This session's transcript no longer exists on disk.",
         "The provider deleted its transcript, so the conversation cannot be resumed.", std::nullopt},
        {E::projectFolderMissing("/w/p"), "The project folder has moved.",
         "Use Locate Folder… to point Corvane at its new location, or resume in another folder.",
         std::nullopt},
        {E::gitUnavailable("/w/p", "not a git repository"), "The Git repository is unavailable.",
         std::nullopt, "/w/p: not a git repository"},
        {E::resumeUnsupported(X, "0.9.1"),
         "This session cannot be resumed by the installed version of Codex.",
         "Update the CLI, or open the session read-only.", "version 0.9.1"},
        {E::resumeUnsupported(X, std::nullopt),
         "This session cannot be resumed by the installed version of Codex.",
         "Update the CLI, or open the session read-only.", std::nullopt},
        {E::launchFailed(P, "fork failed"), "Claude Code could not be started.", std::nullopt, "fork failed"},
        {E::databaseUnavailable("disk I/O error"), "Corvane's index could not be opened.",
         "Quit and reopen Corvane. If it keeps happening, rebuild the index from Diagnostics.",
         "disk I/O error"},
        {E::editNotSaved("locked"), "That change could not be saved.", "Nothing was changed. Try again.",
         "locked"},
        {E::externalSessionSurvived(4242, std::nullopt),
         "The other session did not stop, so nothing was resumed here.",
         "Quit it in the terminal it is running in (process 4242), then resume here.",
         "pid 4242 did not stop"},
        {E::externalSessionSurvived(4242, "build-box"),
         "The other session on build-box did not stop, so nothing was resumed here.",
         "Quit it in the terminal it is running in on build-box (process 4242), then resume here.",
         "pid 4242 on build-box did not stop"},
        {E::restartDidNotStop(P), "Claude Code did not stop, so it was not restarted.",
         "It is still running, and nothing was started beside it. Quit it from its own prompt, then resume "
         "it.",
         std::nullopt},
        {E::restartAmbiguous(X), "Corvane can't tell which conversation to restart.",
         "Codex is writing more than one conversation. Quit it from its own prompt, then resume the one you "
         "want.",
         std::nullopt},
        {E::providerUpdating(P), "Claude Code is being updated.",
         "Start it again once the update in Settings › Agents has finished.", std::nullopt},
        {E::updateRefused(P, "It was installed by your package manager."),
         "Corvane can't update this installation of Claude Code.",
         "It was installed by your package manager.", "It was installed by your package manager."},
        {E::updateFailed(X, "npm exited with 1"), "Codex could not be updated.",
         "The installation may be incomplete. If Codex no longer starts, update it again.",
         "npm exited with 1"},
        {E::fileNotOpened("/p/a.txt", "EACCES"), "“a.txt” could not be opened.", std::nullopt, "EACCES"},
        {E::fileNotSaved("/p/a.txt", "ENOSPC"), "“a.txt” could not be saved.",
         "Your changes are still in the editor. Nothing on disk was changed.", "ENOSPC"},
        {E::fileNotCreated("/p/new.txt", "EEXIST"), "“new.txt” could not be created.", chooseOrCheck,
         "EEXIST"},
        {E::folderNotCreated("/p/dir/", "EROFS"), "“dir” could not be created.", chooseOrCheck, "EROFS"},
        {E::fileNotRenamed("/p/a.txt", "EXDEV"), "“a.txt” could not be renamed.",
         "Choose another name. Nothing was changed.", "EXDEV"},
        {E::fileNotMoved("/p/a.txt", "EXDEV"), "“a.txt” could not be moved.", std::nullopt, "EXDEV"},
        {E::fileNotCopied("/p/a.txt", "EIO"), "“a.txt” could not be copied.", std::nullopt, "EIO"},
        {E::fileNotRemoved("/p/notes.md", true, "no trash"), "“notes.md” could not be moved to the Trash.",
         std::nullopt, "no trash"},
        {E::fileNotRemoved("/p/notes.md", false, "EBUSY"), "“notes.md” could not be deleted.", std::nullopt,
         "EBUSY"},
        {E::shellNotStarted("no pty"), "The terminal could not be started.", std::nullopt, "no pty"},
        {E::nameTaken("Website"), "There is already a project called “Website”.", "Choose another name.",
         std::nullopt},
        {E::invalidName(), "A project needs a name.", std::nullopt, std::nullopt},
    };
    for (const Texts& c : cases) {
        // The literals hold characters outside ASCII, such as curly quotes and ›, so they are
        // decoded explicitly as UTF-8.
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(c.error.userMessage(), message);
        // Both accessors must give the same sentence, so callers may use either one.
        EXPECT_EQ(c.error.errorDescription(), message);
        // what() returns bytes, so this comparison also fixes their encoding: they must equal the
        // UTF-8 literal exactly.
        EXPECT_STREQ(c.error.what(), c.message);
        // The message is added to the output because a failed suggestion or detail alone would not
        // tell which row it belongs to.
        EXPECT_EQ(c.error.recoverySuggestion(), text(c.suggestion)) << c.message;
        EXPECT_EQ(c.error.underlyingDescription(), text(c.detail)) << c.message;
    }
}

TEST(CorvaneError, ComparesByCaseAndPayload) {
    // The path is the same and only the reason differs, so the whole payload takes part in
    // equality.
    EXPECT_NE(CorvaneError::fileNotSaved("/p/a", "x"), CorvaneError::fileNotSaved("/p/a", "y"));
    EXPECT_EQ(CorvaneError::fileNotSaved("/p/a", "x"), CorvaneError::fileNotSaved("/p/a", "x"));
    // Two cases with identical payloads are still different errors.
    EXPECT_NE(CorvaneError::fileNotSaved("/p/a", "x"), CorvaneError::fileNotOpened("/p/a", "x"));
    // An unknown version and an empty one are distinct, so the optional must not be flattened to a
    // string before comparing.
    EXPECT_NE(CorvaneError::resumeUnsupported(ProviderID::codex, std::nullopt),
              CorvaneError::resumeUnsupported(ProviderID::codex, ""));
    // Equal errors must hash alike if they are to work as keys in a hash table. The two values are
    // built separately, so the hash has to depend on their content.
    EXPECT_EQ(qHash(CorvaneError::externalSessionSurvived(1, "m")),
              qHash(CorvaneError::externalSessionSurvived(1, "m")));
}

TEST(CorvaneError, IsThrownAndCaughtAsAnException) {
    try {
        throw CorvaneError::databaseUnavailable("locked");
    } catch (const std::exception& error) {
        // Caught by reference to the base class, the error keeps its own text, because what() is
        // virtual and the object is not sliced. The payload "locked" is not part of that text and
        // is available only as the underlying description.
        EXPECT_STREQ(error.what(), "Corvane's index could not be opened.");
    }
}

/*
 * Checks, character for character, the text MachineWording gives when a save, open, creation or
 * change on another computer is refused. Errors come from ProjectFileError's factory functions and
 * go straight in with the display name "Studio", so no connection or real file is involved. The
 * larger groups sit in tables where one row holds an error and the text expected from several
 * functions, showing how the same cause is worded for different moments. The remaining checks
 * cover the smaller rules for machine states and clauses.
 */
#include "CorvaneUI/Machines/MachineWording.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The result of fromRaw is dereferenced with no check, so this literal has to stay one that it
// accepts. The id itself appears in none of the expected texts, which use the name passed
// separately.
const MachineID wordedMachine = *MachineID::fromRaw("0123456789ab");

TEST(MachineWordingFiles, ASaveThatFailedSaysWhyOnThatComputer) {
    // Rows are filled by position and the last three fields share one type, so swapping two of
    // them would still compile and would compare texts with the wrong function.
    struct Case {
        ProjectFileError error;
        QString notSaved;
        QString cantBeAsked;
        QString cantOpen;
    };
    const Case cases[] = {
        {ProjectFileError::machineNotConnected(wordedMachine), "Studio is not connected",
         "Studio is still connecting", "Studio is still connecting"},
        {ProjectFileError::machineUnreachable(wordedMachine), "Studio is unreachable",
         "Studio is unreachable", "Studio didn't answer"},
        {ProjectFileError::denied("Permission denied."), "Permission denied. on Studio",
         "Studio is still connecting", "permission denied on Studio"},
        {ProjectFileError::readOnlyFileSystem("mounted read-only"),
         "files on Studio open read-only: mounted read-only", "Studio is still connecting",
         "mounted read-only"},
        {ProjectFileError::notRegular(), "it is not a regular file on Studio", "Studio is still connecting",
         "it is not a regular file on Studio"},
        {ProjectFileError::exists(), "there is already a file of that name on Studio",
         "Studio is still connecting", "there is already a file of that name there"},
        {ProjectFileError::tooManyChannels(), "Studio has too many open terminals for a save to reach it",
         "Studio has too many open terminals for a save to reach it; close one",
         "Studio has too many open terminals for its files to be read; close one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineWording::whyNotSaved(c.error, "Studio"), c.notSaved);
        // While the machine is still connecting, that state replaces file reasons such as a
        // denial. Unreachable and too many channels keep their own explanation, because they
        // already say why the computer can't be reached.
        EXPECT_EQ(MachineWording::cantBeAsked(c.error, "Studio", MachineState::connecting()), c.cantBeAsked);
        // The state passed is connected, yet a not-connected error must read "Studio is still
        // connecting". An unreachable machine becomes "Studio didn't answer" here, unlike in the
        // other two columns.
        EXPECT_EQ(MachineWording::cantOpen(c.error, "Studio", MachineState::connected()), c.cantOpen);
    }
}

TEST(MachineWordingFiles, ReadOnlyFilesAndSavedLosses) {
    EXPECT_EQ(MachineWording::readOnlyFiles(ReadOnlyCause::noDigestTool, "Studio"),
              "Read-only: Studio has no sha256sum, shasum or openssl");
    EXPECT_EQ(MachineWording::readOnlyFiles(ReadOnlyCause::noBase64Decoder, "Studio"),
              "Read-only: Studio's base64 can't decode");
    EXPECT_EQ(MachineWording::readOnlyFiles(ReadOnlyCause::noRuntimeFolder, "Studio"),
              "Read-only: Corvane's folder on Studio couldn't be made");
    // With no loss the text is a bare phrase without a full stop. A loss adds a clause after a
    // semicolon and a closing full stop.
    EXPECT_EQ(MachineWording::saved("Studio", {}), "Saved on Studio");
    EXPECT_EQ(MachineWording::saved("Studio", SaveLoss::attributes),
              "Saved on Studio; its attributes couldn't be kept.");
}

TEST(MachineWordingFiles, UnansweredAndTheClauseRules) {
    // A machine that gave no answer can't be described as connected, so that state becomes
    // connecting. Off and no state at all pass through unchanged, and the clause check below feeds
    // this result onward.
    EXPECT_EQ(MachineWording::unanswered(MachineState::connected()), MachineState::connecting());
    EXPECT_EQ(MachineWording::unanswered(MachineState::off()), MachineState::off());
    EXPECT_EQ(MachineWording::unanswered(std::nullopt), std::nullopt);
    EXPECT_EQ(
        MachineWording::notConnectedClause("Studio", MachineWording::unanswered(MachineState::connected())),
        "Studio is still connecting");

    struct Case {
        QString message;
        QString refusal;
        QString lowered;
    };
    // For refusal, "  Permission denied...\n" loses its outer whitespace and trailing dots, then
    // its capital, giving "permission denied". "SSH refused" keeps its capitals, and when nothing
    // but dots or nothing at all is left the word "refused" stands in, so a sentence built around
    // it is never left with a gap.
    const Case cases[] = {
        {"  Permission denied...\n", "permission denied", "  Permission denied...\n"},
        {"SSH refused", "SSH refused", "SSH refused"},
        {"...", "refused", "..."},
        {"", "refused", ""},
        {"already lower.", "already lower", "already lower."},
        {"Over quota", "over quota", "over quota"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineWording::refusal(c.message), c.refusal) << c.message.toStdString();
        // Lowering touches the first character alone: "Over quota" changes, but the text with
        // leading spaces keeps its capital P, and full stops stay.
        EXPECT_EQ(MachineWording::lowered(c.message), c.lowered) << c.message.toStdString();
    }
}

TEST(MachineWordingFiles, ARefusedCreationOrChangeSaysWhyOnThatComputer) {
    struct Case {
        ProjectFileError error;
        QString cantCreate;
        QString whyNotChanged;
    };
    const Case cases[] = {
        {ProjectFileError::machineNotConnected(wordedMachine), "Can't create it: Studio is not connected.",
         "Studio is not connected"},
        {ProjectFileError::machineUnreachable(wordedMachine), "Can't create it: Studio is unreachable.",
         "Studio is unreachable"},
        {ProjectFileError::denied("Permission denied"), "Can't create it: permission denied on Studio.",
         "permission denied on Studio"},
        {ProjectFileError::protectedPath(),
         "Can't create it: it would be inside an agent’s own data on Studio, which Corvane never changes.",
         "it is, or holds, data on Studio that Corvane never changes — an agent’s own, the home "
         "folder, or Corvane’s own folder"},
        {ProjectFileError::exists(), "Can't create it: there is already a file of that name on Studio.",
         "there is already an item called “notes.md” there"},
        {ProjectFileError::tooManyChannels(),
         "Can't create it: Studio has too many open terminals; close one.",
         "Studio has too many open terminals; close one"},
        {ProjectFileError::notRegular(), "Can't create it: it is not a regular file on Studio.",
         "it is not a regular file on Studio"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MachineWording::cantCreate(c.error, "Studio", std::nullopt), c.cantCreate);
        // For an existing file this function names the item, "notes.md", where cantCreate speaks
        // of "a file of that name". The other rows don't use the name.
        EXPECT_EQ(MachineWording::whyNotChanged(c.error, "notes.md", "Studio", std::nullopt),
                  c.whyNotChanged);
    }
    EXPECT_EQ(MachineWording::createRefusedRecovery(ProjectFileError::exists()), "Choose another name.");
    // An empty result means there is no advice to show, both for an error without a remedy and for
    // no error at all.
    EXPECT_FALSE(MachineWording::createRefusedRecovery(ProjectFileError::corrupt()));
    EXPECT_FALSE(MachineWording::createRefusedRecovery(std::nullopt));
    EXPECT_EQ(MachineWording::alreadyExists("notes.md"), "There is already a file called notes.md there.");
    // The same clause appears inside the protectedPath row's cantCreate sentence above, so a
    // change of wording has to be made in both expectations.
    EXPECT_EQ(MachineWording::insideAgentData("Studio"),
              "it would be inside an agent’s own data on Studio, which Corvane never changes");
}

} // namespace
} // namespace corvane

/*
 * Checks the value types that describe how saving or copying a file turned out. Outcomes and
 * errors are compared by case and payload, a set of losses is coded to JSON as a number, and a
 * read-only cause is turned into the error a refused save shows. The expected wording is spelled
 * out in full, so changing a message means changing it here too.
 */
#include "CorvaneModel/Files/FileCopy.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "CorvaneModel/Files/ReadOnlyCause.h"
#include "CorvaneModel/Files/SaveOutcome.h"

#include "support/TestSupport.h"

using namespace corvane;

TEST(SaveLoss, CodesAsTheRawByte) {
    EXPECT_EQ(toJson(SaveLoss()), QJsonValue(0));
    // The members are bits: attributes is 2, as the next check shows, so group is 1 and together
    // they give 3.
    EXPECT_EQ(toJson(SaveLoss{SaveLoss::group, SaveLoss::attributes}), QJsonValue(3));
    EXPECT_EQ(fromJson<SaveLoss>(QJsonValue(2)), SaveLoss::attributes);
    // Bits without a name survive coding, so 0xF0 comes back whole instead of being masked or
    // refused.
    EXPECT_EQ(test::roundTrip(SaveLoss(0xF0)).rawValue(), 0xF0);
    // Only 0 to 255 fits the raw byte. 256 is one above and -1 one below, and both are refused
    // rather than wrapped to 0 or 255.
    test::expectDecodingError([] { fromJson<SaveLoss>(QJsonValue(256)); });
    test::expectDecodingError([] { fromJson<SaveLoss>(QJsonValue(-1)); });
    // Text is refused for its type, even where it spells a number in range.
    test::expectDecodingError([] { fromJson<SaveLoss>(QJsonValue("3")); }, DecodingError::Kind::typeMismatch);
}

TEST(SaveOutcome, ComparesByCaseAndPayload) {
    EXPECT_NE(SaveOutcome::saved({}), SaveOutcome::saved(SaveLoss::group));
    // No contents and empty contents are different answers, so the optional must not be collapsed
    // into an empty array. SaveExpectation keeps the same distinction.
    EXPECT_NE(SaveOutcome::changedOnDisk(std::nullopt), SaveOutcome::changedOnDisk(QByteArray()));
    EXPECT_EQ(SaveOutcome::changedOnDisk("x").current(), QByteArray("x"));
    EXPECT_EQ(SaveOutcome::splitsHardLink(3).linkCount(), 3);
    EXPECT_EQ(SaveOutcome::asksAboutACL(), SaveOutcome::asksAboutACL());
    EXPECT_NE(SaveOutcome::unknown(), SaveOutcome::asksAboutACL());
    EXPECT_NE(SaveExpectation::contents(std::nullopt), SaveExpectation::contents(QByteArray()));
}

TEST(ProjectFileError, CasesAndOneLineWording) {
    EXPECT_NE(ProjectFileError::denied("a"), ProjectFileError::denied("b"));
    EXPECT_NE(ProjectFileError::denied("a"), ProjectFileError::readOnlyFileSystem("a"));
    EXPECT_EQ(ProjectFileError::exists(), ProjectFileError::exists());
    const MachineID m = *MachineID::fromRaw("0123456789ab");
    EXPECT_NE(ProjectFileError::machineNotConnected(m), ProjectFileError::machineUnreachable(m));

    EXPECT_EQ(ProjectFileError::denied("Permission denied").description(), "Permission denied");
    EXPECT_EQ(ProjectFileError::machineUnreachable(m).description(), "the computer it is on did not answer");
    EXPECT_EQ(ProjectFileError::protectedPath().description(),
              QString::fromUtf8("it would be inside an agent\u2019s own data, which Corvane never changes"));
    // what() gives the wording as a C string for code that catches it as a standard exception.
    EXPECT_STREQ(ProjectFileError::exists().what(), "there is already a file of that name there");
}

TEST(FileCopyFailure, CarriesWhatHappenedToTheReplacedItem) {
    EXPECT_EQ((FileCopy{"/p/a", std::nullopt}).replaced, std::nullopt);
    try {
        throw FileCopyFailure({FileRemoval::Kind::trashed, "/p/a"}, ProjectFileError::exists());
    } catch (const FileCopyFailure& failure) {
        EXPECT_EQ(failure.replaced().kind, FileRemoval::Kind::trashed);
        EXPECT_EQ(failure.error(), ProjectFileError::exists());
    }
}

TEST(ReadOnlyCause, FirstCauseDecidesTheRefusal) {
    // Both later flags are set here, yet one cause is returned: the order of the arguments is the
    // order of precedence. With all three set, the digest tool wins.
    EXPECT_EQ(firstReadOnlyCause(false, true, true), ReadOnlyCause::noBase64Decoder);
    EXPECT_EQ(firstReadOnlyCause(true, true, true), ReadOnlyCause::noDigestTool);
    EXPECT_EQ(firstReadOnlyCause(false, false, false), std::nullopt);
    // The refusal is an ordinary read-only file system error whose text names what is lacking, so
    // it compares equal to one built by hand.
    EXPECT_EQ(saveRefusal(ReadOnlyCause::noDigestTool),
              ProjectFileError::readOnlyFileSystem("sha256sum, shasum or openssl was not found"));
    EXPECT_EQ(saveRefusal(ReadOnlyCause::noBase64Decoder).text(), "base64 cannot decode there");
    EXPECT_EQ(saveRefusal(ReadOnlyCause::noRuntimeFolder).text(),
              "Corvane's runtime folder there could not be made");
}

/*
 * Checks the values that describe a started process: its identifier, host, exit and role, and the
 * evidence that ties it to a session. Much of the work is on the JSON forms, where a value must
 * survive writing and reading and malformed input must raise a decoding error, in places of a
 * stated kind. Other tests derive changed copies from one sample execution and check that the
 * answers follow its fields.
 */
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ExecutionBinding.h"
#include "CorvaneModel/Processes/IdentityEvidence.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
// `raw` must be a valid machine id, because the optional is dereferenced without a check.
MachineID machineFrom(const char* raw) {
    return *MachineID::fromRaw(QString::fromUtf8(raw));
}

// A live execution: `exit` is left unset, and so is `rejoinedEntry`. Tests change single fields on
// their own copy.
Execution sample() {
    return Execution{.provider = ProviderID::codex,
                     .workingDirectory = QStringLiteral("/home/me/project"),
                     .launchedAt = Date(100),
                     .origin = ExecutionOrigin::corvane,
                     .pid = ProcessRef::local(10),
                     .host = ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("main")),
                     .role = ExecutionRole::agent,
                     .remoteControlName = QStringLiteral("my name"),
                     .isEntryKnown = true};
}
} // namespace

TEST(ExecutionID, CodesAsObjectWithUpperCaseUuid) {
    const ExecutionID id(QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")));
    // The description is in lower case while the JSON form is in upper case; decoding accepts
    // both.
    EXPECT_EQ(id.description(), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(coding::compact(toJson(id)),
              QByteArray(R"({"rawValue":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})"));
    EXPECT_EQ(test::roundTrip(id), id);
    EXPECT_EQ(fromJson<ExecutionID>(QJsonObject{{QStringLiteral("rawValue"), id.description()}}), id);

    // Only the plain dashed form is taken. Braces are refused although QUuid can read them, and so
    // are missing dashes and a letter that is no hex digit.
    for (const char* bad : {"not a uuid", "{6f9619ff-8b86-d011-b42d-00c04fc964ff}",
                            "6f9619ff8b86d011b42d00c04fc964ff", "6f9619ff-8b86-d011-b42d-00c04fc964fg"})
        test::expectDecodingError([&] {
            fromJson<ExecutionID>(QJsonObject{{QStringLiteral("rawValue"), QString::fromUtf8(bad)}});
        });
    // A valid identifier as a bare string still fails, because an object with `rawValue` is
    // required.
    test::expectDecodingError(
        [] { fromJson<ExecutionID>(QJsonValue(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"))); },
        DecodingError::Kind::typeMismatch);
    // A default-made identifier is a new one, not a shared null value.
    EXPECT_NE(ExecutionID(), ExecutionID());
}

TEST(ExitStatus, UnexpectedForFailuresAndSignalsOnly) {
    EXPECT_FALSE(ExitStatus::exited(0).isUnexpected());
    EXPECT_TRUE(ExitStatus::exited(1).isUnexpected());
    EXPECT_TRUE(ExitStatus::exited(-1).isUnexpected());
    EXPECT_TRUE(ExitStatus::signalled(15).isUnexpected());
    // Neither an unknown end nor a dropped connection says that the process itself failed, so they
    // do not count as unexpected.
    EXPECT_FALSE(ExitStatus::unknown().isUnexpected());
    EXPECT_FALSE(ExitStatus::connectionDropped().isUnexpected());
}

TEST(ExitStatus, RoundTripsEveryCase) {
    for (const ExitStatus& status : {ExitStatus::exited(0), ExitStatus::exited(-1), ExitStatus::signalled(9),
                                     ExitStatus::unknown(), ExitStatus::connectionDropped()})
        EXPECT_EQ(test::roundTrip(status), status);
    EXPECT_EQ(coding::compact(toJson(ExitStatus::signalled(9))), QByteArray(R"({"signalled":{"signal":9}})"));
    // A case without fields still carries an empty object.
    EXPECT_EQ(coding::compact(toJson(ExitStatus::connectionDropped())),
              QByteArray(R"({"connectionDropped":{}})"));
    EXPECT_NE(ExitStatus::exited(9), ExitStatus::signalled(9));
}

TEST(ExitStatus, DecodingNeedsExactlyOneKnownCase) {
    const auto decode = [](const char* json) {
        return fromJson<ExitStatus>(coding::parse(QByteArray(json)));
    };
    // An unfamiliar key beside the one known case is ignored. A second known case is refused,
    // since it would be unclear which one to take.
    EXPECT_EQ(decode(R"({"exited":{"code":3},"later":1})"), ExitStatus::exited(3));
    test::expectDecodingError([&] { decode(R"({"exited":{"code":3},"unknown":{}})"); },
                              DecodingError::Kind::typeMismatch);
    test::expectDecodingError([&] { decode(R"({})"); }, DecodingError::Kind::typeMismatch);
    test::expectDecodingError([&] { decode(R"({"other":{}})"); }, DecodingError::Kind::typeMismatch);
    // The value of a case has to be an object, even when that case has no fields.
    test::expectDecodingError([&] { decode(R"({"unknown":1})"); }, DecodingError::Kind::typeMismatch);
    // The case is recognised here, so the error is about the missing `code` and not about the
    // type.
    test::expectDecodingError([&] { decode(R"({"exited":{}})"); }, DecodingError::Kind::keyNotFound);
    // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0 and look like a clean
    // exit, so it is refused.
    test::expectDecodingError([&] { decode(R"({"exited":{"code":4294967296}})"); });
    // Beyond 64 bits a code once read as 0, a clean exit.
    test::expectDecodingError([&] { decode(R"({"exited":{"code":1e19}})"); });
}

TEST(ExecutionHost, TellsOwnershipLifetimeAndMachine) {
    const MachineID m = machineFrom("0123456789ab");
    // Ownership and lifetime are independent: an own tmux session outlives the app, while an
    // in-process or direct remote host is own but does not. The machine is set for the remote
    // kinds only.
    const struct {
        ExecutionHost host;
        bool own, outlives;
        std::optional<MachineID> machine;
    } cases[] = {
        {ExecutionHost::inProcess(), true, false, std::nullopt},
        {ExecutionHost::tmux(QStringLiteral("/s"), QStringLiteral("x")), true, true, std::nullopt},
        {ExecutionHost::foreignTmux(QStringLiteral("%1")), false, true, std::nullopt},
        {ExecutionHost::remoteTmux(m, QStringLiteral("/s"), QStringLiteral("x")), true, true, m},
        {ExecutionHost::remoteForeignTmux(m, QStringLiteral("%1")), false, true, m},
        {ExecutionHost::remoteDirect(m), true, false, m},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.host.isOwn(), c.own) << c.host.value().index();
        EXPECT_EQ(c.host.outlivesTheApp(), c.outlives) << c.host.value().index();
        EXPECT_EQ(c.host.machine(), c.machine) << c.host.value().index();
        // Only the local tmux host of our own has an attach command; a remote one gives none even
        // with the same socket and session.
        if (!c.host.is<ExecutionHost::Tmux>()) {
            EXPECT_EQ(c.host.attachCommand(), std::nullopt);
        }
    }
}

TEST(ExecutionHost, AttachCommandQuotesTheSocketPath) {
    // A quote cannot be escaped inside single quotes, so the one in the path closes the quoting,
    // adds an escaped quote and opens it again. The `%1` must come through unchanged; chained
    // calls of QString::arg would take it for a placeholder.
    EXPECT_EQ(ExecutionHost::tmux(QStringLiteral("/tmp/it's %1"), QStringLiteral("s 1")).attachCommand(),
              QStringLiteral("tmux -S '/tmp/it'\\''s %1' attach -t s 1"));
    EXPECT_NE(
        ExecutionHost::tmux(QStringLiteral("/a"), QStringLiteral("b")),
        ExecutionHost::remoteTmux(machineFrom("0123456789ab"), QStringLiteral("/a"), QStringLiteral("b")));
}

TEST(Execution, CopiesWithExitAndPid) {
    const Execution e = sample();
    EXPECT_TRUE(e.isLive());
    // Ending twice replaces the first exit, so the signal stands. `e` itself stays unchanged,
    // which the comparison at the end relies on.
    const Execution ended = e.ended(ExitStatus::exited(1)).ended(ExitStatus::signalled(2));
    EXPECT_FALSE(ended.isLive());
    EXPECT_EQ(ended.exit, ExitStatus::signalled(2));
    EXPECT_EQ(ended.withPid(std::nullopt).pid, std::nullopt);
    // Puts back the two fields that were changed; equality then shows that ended and withPid left
    // the others alone.
    Execution back = ended.withPid(std::nullopt);
    back.exit.reset();
    back.pid = ProcessRef::local(10);
    EXPECT_EQ(back, e);
    EXPECT_EQ(qHash(back), qHash(e));
}

TEST(Execution, ListedNameFollowsTheRejoinedEntry) {
    const auto name = std::optional<QString>(QStringLiteral("my name"));
    const auto bridge = std::optional<QString>(QStringLiteral("bridge-1"));
    const auto other = std::optional<QString>(QStringLiteral("bridge-2"));

    Execution unknownEntry = sample();
    // While the entry is not known, no name is given, even though `other` differs from the
    // rejoined entry and would otherwise qualify.
    unknownEntry.isEntryKnown = false;
    unknownEntry.rejoinedEntry = bridge;
    EXPECT_EQ(unknownEntry.listedName(other), std::nullopt);

    Execution fresh = sample();
    EXPECT_FALSE(fresh.rejoins(std::nullopt));
    EXPECT_EQ(fresh.listedName(bridge), name);

    Execution rejoined = sample();
    // Once `bridge` is rejoined, the name is withheld while that entry is listed or none is; a
    // different one, `other`, gets it.
    rejoined.rejoinedEntry = bridge;
    EXPECT_TRUE(rejoined.rejoins(std::nullopt));
    EXPECT_EQ(rejoined.listedName(std::nullopt), std::nullopt);
    EXPECT_EQ(rejoined.listedName(bridge), std::nullopt);
    EXPECT_EQ(rejoined.listedName(other), name);
}

TEST(ExecutionEnums, RawValuesAndConfidenceOrder) {
    EXPECT_EQ(fromRaw<ExecutionOrigin>(QStringLiteral("external")), ExecutionOrigin::external);
    EXPECT_EQ(fromRaw<ExecutionRole>(QStringLiteral("console")), ExecutionRole::console);
    // Raw texts are matched by case.
    EXPECT_EQ(fromRaw<ExecutionRole>(QStringLiteral("Agent")), std::nullopt);
    EXPECT_EQ(test::roundTrip(ExecutionRole::shell), ExecutionRole::shell);
    EXPECT_EQ(test::roundTrip(ExecutionOrigin::corvane), ExecutionOrigin::corvane);
    test::expectDecodingError([] { fromJson<ExecutionRole>(QJsonValue(QStringLiteral("daemon"))); });

    // Numbers outside the defined values give an empty optional here, while the 7 read from JSON
    // below raises an error.
    EXPECT_EQ(fromRaw<IdentityConfidence>(4), std::nullopt);
    EXPECT_EQ(fromRaw<IdentityConfidence>(-1), std::nullopt);
    EXPECT_EQ(fromRaw<IdentityConfidence>(2), IdentityConfidence::likely);
    EXPECT_GT(IdentityConfidence::likely, IdentityConfidence::provisional);
    EXPECT_LT(IdentityConfidence::unknown, IdentityConfidence::provisional);
    EXPECT_EQ(toJson(IdentityConfidence::confirmed), QJsonValue(3));
    EXPECT_EQ(test::roundTrip(IdentityConfidence::likely), IdentityConfidence::likely);
    test::expectDecodingError([] { fromJson<IdentityConfidence>(QJsonValue(7)); });
}

TEST(IdentityEvidence, NoneHasNoSessionAndUnknownConfidence) {
    // Evidence without a session still keeps when it was observed and through which source.
    const IdentityEvidence none = IdentityEvidence::none(Date(3), IdentityEvidence::Source::hook);
    EXPECT_EQ(none.session, std::nullopt);
    EXPECT_EQ(none.confidence, IdentityConfidence::unknown);
    EXPECT_EQ(none.source, IdentityEvidence::Source::hook);
    EXPECT_EQ(none.observedAt, Date(3));

    const ExecutionBinding binding{ExecutionID(), *SessionKey::fromRaw(QStringLiteral("codex:a")),
                                   IdentityConfidence::confirmed, Date(1)};
    // Equal bindings fall together only if equality and qHash agree, which QSet relies on.
    EXPECT_EQ(QSet<ExecutionBinding>({binding, binding}).size(), 1);
}

// The console's whole road: the scripted agent in a real pane, its hooks and tool server the built helper, the
// MCP SDK's own client, the listener's socket and the console's request loop; and what that socket refuses.
#include "PhoneConsoleLifeSupport.h"

#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "support/LogCapture.h"

#include <QJsonArray>
#include <QLocalSocket>


#include <sys/stat.h>

namespace corvane::test::phone {
namespace life_tests {

namespace {

const Date roadNow(1000);

QList<Indexed> roadSessions() {
    return {
        {.id = "road-1", .folder = "/work/apps/sitesweep", .lastActivity = roadNow.addingSeconds(-60),
         .title = QStringLiteral("Login redirect")},
        {.id = "road-2", .folder = "/work/apps/ledger", .lastActivity = roadNow.addingSeconds(-120),
         .title = QStringLiteral("Invoice totals")},
    };
}

// The console process's resident memory, in bytes.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// One request sent straight to the socket, without waiting for its reply.
std::unique_ptr<QLocalSocket> sendRequest(const QString& socket, const ExecutionID& execution, const QString& token,
                                          const QString& prompt, std::optional<std::string> event = std::nullopt) {
    auto connection = std::make_unique<QLocalSocket>();
    connection->connectToServer(socket);
    EXPECT_TRUE(connection->waitForConnected(5000));
    const ConsoleRequest request{*wire::Uuid::parse(execution.description().toStdString()), token.toStdString(),
                                 prompt.toStdString(), std::nullopt, std::move(event)};
    const std::string bytes = request.encoded();
    connection->write(bytes.data(), qint64(bytes.size()));
    EXPECT_TRUE(connection->waitForBytesWritten(5000));
    return connection;
}

// The reply on that connection, once the listener has written it and closed.
QString replyTo(QLocalSocket& connection) {
    QByteArray bytes;
    EXPECT_TRUE(runUntil([&] {
        bytes += connection.readAll();
        return connection.state() == QLocalSocket::UnconnectedState;
    }, 30s));
    bytes += connection.readAll();
    try {
        return QString::fromStdString(ConsoleReply::decoded(bytes.toStdString()).answer);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

TEST_F(ConsoleRoad, AMessageAndAToolTurnTravelTheWholeRoad) {
    ASSERT_TRUE(hasToolClient()) << "no MCP client in " CORVANE_MCP_CLIENT_MODULES ": run scripts/install-deps.sh";
    phone.index(roadSessions());
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    // The agent was started as the console: its tool server and hooks are the built helper's.
    const QList<QByteArray> arguments = read("scripted-arguments").split('\0');
    EXPECT_TRUE(arguments.contains("--remote-control"));
    EXPECT_TRUE(arguments.contains(console->name().toUtf8()));
    EXPECT_TRUE(arguments.contains("--mcp-config"));

    // A message: its prompt hook asks the console, whose answer the agent shows.
    type(id, "list");
    EXPECT_TRUE(runUntil([&] {
        const QString shown = screen(id);
        return shown.contains("Corvane's answer:") && shown.contains("Invoice totals");
    }, 30s)) << screen(id).toStdString();
    EXPECT_TRUE(keys().contains("line: list"));
    EXPECT_EQ(console->commandsSinceClear(), 1);

    // A turn handed to the model: its tool calls go through the helper's tool server, and its end makes the
    // turn's listing the person's.
    write("scripted-mcp-calls", R"([{"name":"list_sessions","arguments":{}}])");
    type(id, "what was I doing with invoices");
    ASSERT_TRUE(runUntil([&] { return exists("scripted-mcp-result"); }, 60s));
    const QList<QJsonObject> turn = toolTurn();
    ASSERT_EQ(turn.size(), 2) << read("scripted-mcp-result").toStdString();
    const QJsonArray tools = turn[0].value("tools").toArray();
    for (const char* name : {"list_sessions", "search_sessions", "find_places", "propose", "propose_new_folder"})
        EXPECT_TRUE(tools.contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(turn[1].value("isError").toBool());
    const QString listed = turn[1].value("text").toString();
    EXPECT_TRUE(listed.contains("Login redirect") && listed.contains("Invoice totals")) << listed.toStdString();
    EXPECT_TRUE(runUntil([&] {
        return console->lastListing() && console->lastListing()->shownIn &&
               console->lastListing()->shownIn->contains("Login redirect");
    }, 20s));
    EXPECT_TRUE(console->replies().isEmpty());
}

TEST_F(ConsoleRoad, MalformedToolCallsAreAnsweredAndTheNextCallToo) {
    ASSERT_TRUE(hasToolClient()) << "no MCP client in " CORVANE_MCP_CLIENT_MODULES ": run scripts/install-deps.sh";
    phone.index(roadSessions());
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    // Arguments of almost 1 MiB still make one line the tool server reads, and are too long to send on.
    write("scripted-mcp-calls", R"([{"name":"frobnicate","arguments":{}},
        {"name":"search_sessions","arguments":{"words":7,"page":"two"}},
        {"name":"search_sessions","padding":1000000},
        {"name":"list_sessions","arguments":{}}])");
    type(id, "which of these touched the invoices");
    ASSERT_TRUE(runUntil([&] { return exists("scripted-mcp-result"); }, 60s))
        << screen(id).toStdString() << read("scripted-mcp-result.part").toStdString();
    const QList<QJsonObject> turn = toolTurn();
    ASSERT_EQ(turn.size(), 5) << read("scripted-mcp-result").toStdString();
    const auto text = [&](int call) { return turn[call].value("text").toString().toStdString(); };
    // The helper's own refusals are tool errors; the console's refusal of what it cannot read is its answer.
    EXPECT_TRUE(turn[1].value("isError").toBool()) << text(1);
    EXPECT_EQ(turn[1].value("text").toString(), "Corvane has no tool called frobnicate.");
    EXPECT_FALSE(turn[2].value("isError").toBool()) << text(2);
    EXPECT_TRUE(turn[2].value("text").toString().startsWith("That call couldn't be read: ")) << text(2);
    EXPECT_TRUE(turn[3].value("isError").toBool()) << text(3);
    EXPECT_EQ(turn[3].value("text").toString(), couldNotAnswer(ConsoleFallback::Reason::tooLong));
    EXPECT_FALSE(turn[4].value("isError").toBool()) << text(4);
    EXPECT_TRUE(turn[4].value("text").toString().contains("Invoice totals")) << text(4);
}

TEST_F(ConsoleRoad, TheSocketRefusesWhatIsNotTheConsolesAndLosesNothing) {
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    struct stat socketInfo {};
    struct stat folderInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(socketPath).constData(), &socketInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socketPath).path()).constData(), &folderInfo), 0);
    EXPECT_EQ(socketInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    const QString execution = id.description();
    const QString token = this->token(id);
    ASSERT_EQ(token.size(), 64);
    const QString refused = answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted));
    struct Case {
        const char* name;
        QString execution;
        QString token;
        bool revoked = false;
    };
    QString otherToken = token;
    otherToken[0] = otherToken[0] == u'a' ? u'b' : u'a';
    const QList<Case> cases = {
        {"a wrong token", execution, otherToken},
        {"another execution", ExecutionID().description(), token},
        {"after a revoke", execution, token, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.revoked) listener->revoke();
        const int commands = console->commandsSinceClear();
        EXPECT_EQ(promptHook(socketPath, c.execution, c.token, promptInput("list")), refused);
        EXPECT_EQ(console->commandsSinceClear(), commands);
        EXPECT_FALSE(console->lastListing());
        if (c.revoked) listener->authorize(id, token);
        EXPECT_TRUE(promptHook(socketPath, execution, token, promptInput("help")).startsWith(answered(QString())));
    }

    // 1 GB piped into the prompt hook never reaches the socket.
    const int commands = console->commandsSinceClear();
    QProcess huge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("CORVANE_EXECUTION_ID", execution);
    environment.insert("CORVANE_CONSOLE_TOKEN", token);
    huge.setProcessEnvironment(environment);
    huge.start("/bin/sh", {"-c", R"({ printf '{"prompt":"'; head -c 1073741824 /dev/zero | tr '\0' x; printf '"}'; } | "$0" console "$1")",
                           QStringLiteral(CORVANE_HOOK_PATH), socketPath});
    ASSERT_TRUE(runUntil([&] { return huge.state() == QProcess::NotRunning; }, 120s));
    const QString context = QJsonDocument::fromJson(huge.readAllStandardOutput())
                                .object().value("hookSpecificOutput").toObject().value("additionalContext").toString();
    EXPECT_TRUE(context == answered(couldNotAnswer(ConsoleFallback::Reason::unreadablePrompt)) ||
                context == answered(couldNotAnswer(ConsoleFallback::Reason::tooLong)))
        << context.toStdString();
    EXPECT_EQ(console->commandsSinceClear(), commands);

    // 1 GB straight into the socket is cut at the payload limit and dropped, holding little memory.
    const qint64 before = residentBytes();
    QProcess flood;
    flood.start("python3", {"-c", R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
header = b'{"v":1,"bytes":1073741824}\n'
chunk = b"x" * (1 << 20)
try:
    s.sendall(header)
    for _ in range(1024):
        s.sendall(chunk)
except OSError:
    pass
)", socketPath});
    ASSERT_TRUE(runUntil([&] { return flood.state() == QProcess::NotRunning; }, 120s));
    EXPECT_LT(residentBytes() - before, 64 << 20);
    EXPECT_EQ(console->commandsSinceClear(), commands);
    // And the console still answers.
    EXPECT_TRUE(promptHook(socketPath, execution, token, promptInput("help")).startsWith(answered(QString())));
}

TEST_F(ConsoleRoad, AnotherUsersPeerIsRefusedAndTheConsoleKeepsAnswering) {
    // The peer check, asked on the listener's own queue, refuses once where the test says so.
    auto refuseNext = std::make_shared<std::atomic<bool>>(false);
    listener = std::make_unique<ConsoleListener>(socketPath, 2s, 20s,
                                                 [refuseNext](uid_t uid) { return !refuseNext->exchange(false) && uid == ::getuid(); });
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    const QString execution = id.description();
    const QString token = this->token(id);
    refuseNext->store(true);
    const LogCapture logged;
    EXPECT_EQ(promptHook(socketPath, execution, token, promptInput("list")),
              answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted)));
    EXPECT_EQ(logged.count("console socket: refused a peer that is not this user"), 1);
    EXPECT_FALSE(console->lastListing());
    EXPECT_TRUE(promptHook(socketPath, execution, token, promptInput("list")).startsWith(answered(QString())));
    EXPECT_TRUE(console->lastListing());
}

TEST_F(ConsoleRoad, RequestsAreTakenInArrivalOrderAndAnUnknownEventIsAMessage) {
    phone.index(roadSessions());
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    const QString token = this->token(id);
    // The second arrives while the first is with the console (whose reads are off the main thread): the
    // search, second, leaves its listing as the last. The listener reads connections side by side, so the
    // first is let in before the second is sent.
    auto listing = sendRequest(socketPath, id, token, "list");
    runUntil([] { return false; }, 30ms);
    auto searching = sendRequest(socketPath, id, token, "search invoice");
    EXPECT_TRUE(replyTo(*listing).contains("Login redirect"));
    EXPECT_TRUE(replyTo(*searching).contains("Invoice totals"));
    ASSERT_TRUE(console->lastListing());
    EXPECT_TRUE(std::holds_alternative<PhoneConsole::LastListing::Kind::Search>(console->lastListing()->kind.value));

    const int commands = console->commandsSinceClear();
    auto event = sendRequest(socketPath, id, token, "list", "SessionStart");
    EXPECT_TRUE(replyTo(*event).contains("Login redirect")) << "read as the message it carries";
    EXPECT_EQ(console->commandsSinceClear(), commands + 1);
}

TEST_F(ConsoleRoad, ARequestPastTheListenersBudgetIsStillActedOnAndItsLateAnswerDropped) {
    listener = std::make_unique<ConsoleListener>(socketPath, 1s, 20s);
    phone.index(roadSessions());
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    const QString token = this->token(id);
    const int commands = console->commandsSinceClear();
    // The console's listing waits, past the listener's budget, until the test lets it go.
    auto gate = std::make_shared<Channel<bool>>();
    phone.store->heldListings = gate;
    auto request = sendRequest(socketPath, id, token, "list");
    EXPECT_EQ(replyTo(*request), QString::fromUtf8(ConsoleFallback::tooSlow.data(), qsizetype(ConsoleFallback::tooSlow.size())));
    ASSERT_GE(phone.store->listingsHeld, 1);
    EXPECT_FALSE(console->lastListing());
    phone.store->heldListings.reset();
    auto release = gate->sender();
    for (int i = 0; i < phone.store->listingsHeld; ++i) release.send(true);
    EXPECT_TRUE(runUntil([&] { return console->commandsSinceClear() == commands + 1; }));
    EXPECT_TRUE(console->lastListing());
    EXPECT_TRUE(promptHook(socketPath, id.description(), token, promptInput("help")).startsWith(answered(QString())));
}

TEST_F(ConsoleRoad, QuittingLeavesTheConsoleRunningAndRefusesItsRequests) {
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    const QString token = this->token(id);
    ASSERT_TRUE(promptHook(socketPath, id.description(), token, promptInput("help")).startsWith(answered(QString())));
    runTask(console->stopForQuit());
    EXPECT_EQ(promptHook(socketPath, id.description(), token, promptInput("help")),
              answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted)));
    EXPECT_TRUE(runTask(port->isLive(id)));
    EXPECT_TRUE(screen(id).contains("Scripted console")) << "its pane is still there in tmux";
    EXPECT_EQ(port->stops, 0);
    const int launches = port->launches;
    advance(600s);
    EXPECT_EQ(port->launches, launches) << "no restart afterwards";
    EXPECT_EQ(console->current()->execution, id);
}

TEST_F(ConsoleRoad, SwitchedOffTheConsoleStopsAndItsNextMessageGetsTheHelpersOwnAnswer) {
    const auto started = start();
    ASSERT_TRUE(started);
    const ExecutionID id = *started;
    const QString token = this->token(id);
    // Turned off and on at once while current: only the failure record goes.
    console->switched(true);
    EXPECT_EQ(console->current()->execution, id);
    phone.settings->setPhoneConsole(false);
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());
    EXPECT_EQ(promptHook(socketPath, id.description(), token, promptInput("help")),
              answered(couldNotAnswer(ConsoleFallback::Reason::notAccepted)));
    EXPECT_TRUE(runUntil([&] {
        phone.world.advance(250ms);
        return !runTask(port->isLive(id)) && !console->current();
    }));
    EXPECT_EQ(console->status(), PhoneConsole::Status::off());
}

} // namespace life_tests
} // namespace corvane::test::phone

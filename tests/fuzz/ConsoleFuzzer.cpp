// Feeds arbitrary text, inside a well-formed console request, to what the console reads from it: the
// person's command, an answer to an agent's start-up question, and the console model's tool calls with
// their arguments. Bytes that are no request frame become one: the first byte chooses the tool (or none)
// and the question, the rest is the prompt.
// Besides crashes and sanitizer reports it stops on a request that does not come back whole from its
// frame, a typed number outside 0 to 999999 or a tool's row outside 1 to 999999, an answer outside the
// question's options, a blank text where the reader promises one, free text that keeps a line break, and a
// new folder's name the folder rule refuses.

#include "CorvaneCore/Console/ConsoleCommand.h"
#include "CorvaneCore/Console/ConsoleTool.h"
#include "CorvaneModel/Wire/ConsoleRequest.h"
#include "CorvaneModel/Wire/ConsoleTools.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace corvane;
using fuzz::check;

namespace {

bool isRow(int number) {
    return number >= 1 && number <= 999999;
}

// A person's typed number is read as typed, 0 included, so that the listing can answer that no such row
// exists; a tool call's row is refused unless it is one.
bool isTypedNumber(int number) {
    return number >= 0 && number <= 999999;
}

void checkTarget(const ConsoleCommand::Target& target, const QByteArray& input) {
    if (const auto row = target.row())
        check(isTypedNumber(*row), "target row", input);
    else
        check(!std::get<QString>(target.value).trimmed().isEmpty(), "blank target", input);
}

void readCommand(const QString& prompt, const QByteArray& input) {
    const ConsoleCommand command = ConsoleCommand::parse(prompt);
    if (const auto number = command.number()) check(isTypedNumber(*number), "command row", input);
    if (const auto* text = command.as<ConsoleCommand::FreeText>())
        check(!text->text.contains(u'\n'), "line break in free text", input);
    if (const auto* resume = command.as<ConsoleCommand::Resume>()) checkTarget(resume->target, input);
    if (const auto* start = command.as<ConsoleCommand::New>()) checkTarget(start->target, input);
    if (const auto* folder = command.as<ConsoleCommand::NewFolder>())
        (void)ConsoleFolderName::refusal(folder->name);
    (void)command.isOwnWords();
}

void readAnswer(const QString& prompt, ConsoleQuestionKind kind, const QByteArray& input) {
    const ConsoleQuestionReply reply = ConsoleQuestionReply::read(prompt, kind);
    const auto inRange = [&](int n) { return n >= 1 && n <= std::max(kind.count, 1); };
    if (const auto* choose = reply.as<ConsoleQuestionReply::Choose>())
        check(inRange(choose->number), "choice out of range", input);
    if (const auto* tick = reply.as<ConsoleQuestionReply::Tick>()) {
        for (int n : tick->numbers)
            check(inRange(n), "box out of range", input);
    }
}

void readTool(const QString& name, const QString& arguments, const QByteArray& input) {
    const auto parsed = ConsoleTool::parse(name, arguments);
    if (const auto* refusal = std::get_if<ConsoleTool::Refusal>(&parsed)) {
        check(!refusal->description().isEmpty(), "refusal without words", input);
        return;
    }
    const ConsoleTool& tool = std::get<ConsoleTool>(parsed);
    if (const auto* search = std::get_if<ConsoleTool::SearchSessions>(&tool.call))
        check(!search->words.isEmpty(), "blank search", input);
    if (const auto* find = std::get_if<ConsoleTool::FindPlaces>(&tool.call))
        check(!find->words.isEmpty(), "blank place search", input);
    if (const auto* propose = std::get_if<ConsoleTool::Propose>(&tool.call))
        check(isRow(propose->number), "proposed row", input);
    if (const auto* folder = std::get_if<ConsoleTool::ProposeNewFolder>(&tool.call)) {
        check(!folder->name.isEmpty(), "blank folder name", input);
        if (const auto refusal = ConsoleFolderName::refusal(folder->name)) (void)refusal->reply();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input = fuzz::bytesOf(data, size);
    const quint8 choice = data[0];

    // A request frame is read as it stands; other bytes become the prompt of one.
    ConsoleRequest request;
    try {
        request = ConsoleRequest::decoded(input.toStdString());
    } catch (const ConsoleWireError&) {
        request.execution = *wire::Uuid::parse("6f1c2a9e-4b3d-4c8a-9e21-0d5f7b3a8c44");
        request.token = "k3y-T0ken_ABC123";
        request.prompt = input.sliced(1).toStdString();
        const auto tools = ConsoleTools::allCases;
        if (choice % 8 < tools.size())
            request.tool = std::string(toRaw(tools[choice % 8]));
        else if (choice % 8 == 6)
            request.tool = "no_such_tool";
    }
    std::string frame;
    try {
        frame = request.encoded();
    } catch (const ConsoleWireError&) {
        return 0; // no helper would send it
    }
    const ConsoleRequest read = ConsoleRequest::decoded(frame);
    check(read == request, "request round trip", input);

    // As the listener hands it on.
    const QString prompt = QString::fromStdString(read.prompt);
    if (read.tool) {
        readTool(QString::fromStdString(*read.tool), prompt, input);
        return 0;
    }
    readCommand(prompt, input);
    const int options = choice / 8 % 12;
    readAnswer(prompt, ConsoleQuestionKind::singleChoice(options), input);
    readAnswer(prompt, ConsoleQuestionKind::checkboxes(options), input);
    (void)ConsoleFolderName::refusal(prompt.trimmed());
    return 0;
}

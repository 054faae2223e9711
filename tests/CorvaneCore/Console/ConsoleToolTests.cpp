#include "CorvaneCore/Console/ConsoleTool.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"

#include <gtest/gtest.h>

#include <ostream>

namespace corvane {

void PrintTo(const ConsoleTool::Refusal& refusal, std::ostream* out) {
    *out << "Refusal(" << refusal.description().toStdString() << ")";
}

namespace {

using Refusal = ConsoleTool::Refusal;
using Parsed = std::variant<ConsoleTool, Refusal>;

ConsoleTool tool(auto call) {
    return ConsoleTool{std::move(call)};
}

TEST(ConsoleToolParse, ReadsEachToolAndRefusesWhatCannotBeRead) {
    const struct {
        const char* name;
        const char* arguments;
        Parsed expected;
    } cases[] = {
        {"List_Sessions", "not json", Refusal::unknownTool("List_Sessions")},
        {"list", "{}", Refusal::unknownTool("list")},
        {"list_sessions", "", tool(ConsoleTool::ListSessions{})},
        {"list_sessions", " \n ", tool(ConsoleTool::ListSessions{})},
        {"list_sessions", "{}", tool(ConsoleTool::ListSessions{})},
        {"list_sessions", R"({"place": " \t"})", tool(ConsoleTool::ListSessions{})},
        {"list_sessions", R"({"place": "  acme ", "other": 1})", tool(ConsoleTool::ListSessions{"acme"})},
        {"list_sessions", "[1]", Refusal::unreadableArguments()},
        {"list_sessions", R"("acme")", Refusal::unreadableArguments()},
        {"list_sessions", "{\"place\":", Refusal::unreadableArguments()},
        {"search_sessions", R"({"words": 3})", Refusal::missing("words")},
        {"search_sessions", R"({"words": "  "})", Refusal::missing("words")},
        {"search_sessions", R"({"words": " login "})", tool(ConsoleTool::SearchSessions{"login"})},
        {"find_places", "{}", Refusal::missing("words")},
        {"find_places", R"({"words": "acme"})", tool(ConsoleTool::FindPlaces{"acme"})},
        {"propose", "{}", Refusal::missing("number")},
        {"propose", R"({"number": null})", Refusal::notANumber("number")},
        {"propose", R"({"number": 3, "prompt": " fix it "})", tool(ConsoleTool::Propose{3, "fix it"})},
        {"propose_new_folder", R"({"prompt": "x"})", Refusal::missing("name")},
        {"propose_new_folder", R"({"name": "tool"})",
         tool(ConsoleTool::ProposeNewFolder{"tool", std::nullopt})},
        {"propose_new_folder", R"({"name": "tool", "prompt": "go"})",
         tool(ConsoleTool::ProposeNewFolder{"tool", "go"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConsoleTool::parse(QString::fromUtf8(c.name), QString::fromUtf8(c.arguments)), c.expected)
            << c.name << " " << c.arguments;
    }
}

TEST(ConsoleToolParse, RowNumbersOfProposals) {
    const struct {
        const char* number;
        std::optional<int> expected;
    } cases[] = {
        {"3", 3},      {"3.0", 3},         {R"("3")", 3}, {R"("3.")", 3},     {R"("007")", 7},
        {R"("0")", 0}, {"999999", 999999}, {"0", {}},     {"2.5", {}},        {"1000000", {}},
        {"-1", {}},    {"true", {}},       {"null", {}},  {R"("three")", {}}, {"[3]", {}},
    };
    for (const auto& c : cases) {
        const QString arguments = QStringLiteral(R"({"number": %1})").arg(QString::fromUtf8(c.number));
        const Parsed parsed = ConsoleTool::parse(u"propose", arguments);
        if (c.expected) {
            EXPECT_EQ(parsed, Parsed(tool(ConsoleTool::Propose{*c.expected, std::nullopt}))) << c.number;
        } else {
            EXPECT_EQ(parsed, Parsed(Refusal::notANumber("number"))) << c.number;
        }
    }
}

TEST(ConsoleToolParse, RefusalDescriptions) {
    EXPECT_EQ(Refusal::unknownTool("nope").description(), "Corvane has no tool called nope.");
    EXPECT_EQ(Refusal::unreadableArguments().description(), "The arguments aren't a JSON object.");
    EXPECT_EQ(Refusal::missing("words").description(), "words is needed.");
    EXPECT_EQ(Refusal::notANumber("number").description(), "number has to be a row's number.");
}

TEST(ConsoleFolderNameRule, RefusesNamesThatCannotBeOneFolder) {
    using R = ConsoleFolderName::Refusal;
    const QString sixtyFour(64, u'a');
    const struct {
        QString name;
        std::optional<R> expected;
    } cases[] = {
        {"", R::empty()},
        {" \t ", R::empty()},
        {"a/b", R::slash()},
        {".cache", R::leadingDot()},
        {"a\tb", R::controlCharacter()},
        {"a\nb", R::controlCharacter()},
        {QStringLiteral("a\u2028b"), R::controlCharacter()},
        {sixtyFour, std::nullopt},
        {sixtyFour + u'a', R::tooLong(65)},
        {sixtyFour + u'/', R::slash()},
        // Counted in characters: 64 accented letters made of two scalars each are accepted.
        {QString(64, u'e').replace(QStringLiteral("e"), QStringLiteral("e\u0301")), std::nullopt},
        {"invoice-tool", std::nullopt},
        {"my  app", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConsoleFolderName::refusal(c.name), c.expected) << c.name.toStdString();

    EXPECT_EQ(R::empty().reply(), R"(Give the new folder a name, such as "new folder invoice-tool".)");
    EXPECT_EQ(
        R::slash().reply(),
        R"(A folder's name can't have a "/" in it. Give it one name, such as "new folder invoice-tool".)");
    EXPECT_EQ(R::leadingDot().reply(), R"(A folder's name can't start with ".", which would hide it.)");
    EXPECT_EQ(R::controlCharacter().reply(),
              "A folder's name can't have a line break or another control character in it.");
    EXPECT_EQ(R::tooLong(65).reply(),
              "That name is 65 characters long. A new folder's name can be up to 64.");
}

} // namespace
} // namespace corvane

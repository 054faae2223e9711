#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleTools.h"
#include "CorvaneModel/Wire/ConsoleWireError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace corvane;

TEST(ConsoleFallback, WritesFinishedSentences) {
    using Reason = ConsoleFallback::Reason;
    const std::pair<std::string, std::string> cases[] = {
        {ConsoleFallback::starting("this computer"),
         "Corvane is starting on this computer. Try again in a moment."},
        {ConsoleFallback::couldNotOpen("atlas"), "Corvane isn't running on atlas, and couldn't be opened."},
        {ConsoleFallback::notAnswering(" atlas "),
         "Corvane isn't answering on  atlas . Try again in a moment."},
        {std::string(ConsoleFallback::tooSlow),
         "Corvane took too long to answer. Try `list` to see where things are."},
        {ConsoleFallback::couldNotAnswer(Reason::tooLong),
         "Corvane couldn't answer: the message is longer than 16 KB."},
        {ConsoleFallback::couldNotAnswer(Reason::notOwnConsole),
         "Corvane couldn't answer: this session was not started by Corvane as its console."},
        {ConsoleFallback::couldNotAnswer(Reason::unreadableAnswer(ConsoleWireError::headerMissing())),
         "Corvane couldn't answer: its answer could not be read (no header line)."},
        {Reason::unreadableAnswer(std::runtime_error("connection reset")),
         "its answer could not be read (connection reset)"},
    };
    for (const auto& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(ConsoleTools, NamesMatchExactly) {
    for (const ConsoleTools::Name name : ConsoleTools::allCases)
        EXPECT_EQ(ConsoleTools::fromRaw(toRaw(name)), name);
    EXPECT_EQ(ConsoleTools::fromRaw("List_Sessions"), std::nullopt);
    EXPECT_EQ(ConsoleTools::fromRaw("propose "), std::nullopt);
    EXPECT_EQ(ConsoleTools::fromRaw(""), std::nullopt);
}

TEST(ConsoleTools, RefusesUnknownToolsByTheirName) {
    EXPECT_EQ(ConsoleTools::noSuchTool("delete_all"), "Corvane has no tool called delete_all.");
    EXPECT_EQ(ConsoleTools::noSuchTool(""), "Corvane has no tool called .");

    // Only the first 200 characters of a long name are quoted, never half of one.
    const std::string prefix = "Corvane has no tool called ";
    const std::string e = "\xC3\xA9";
    const auto times = [](const std::string& part, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += part;
        return text;
    };
    const std::pair<std::string, std::string> cases[] = {
        {std::string(200, 'x'), prefix + std::string(200, 'x') + "."},
        {std::string(201, 'x'), prefix + std::string(200, 'x') + "\xE2\x80\xA6."},
        {std::string(1 << 20, 'x'), prefix + std::string(200, 'x') + "\xE2\x80\xA6."},
        {times(e, 200), prefix + times(e, 200) + "."},
        {times(e, 201), prefix + times(e, 200) + "\xE2\x80\xA6."},
        {"a" + times("\xF0\x9F\x90\xA6", 250), prefix + "a" + times("\xF0\x9F\x90\xA6", 199) + "\xE2\x80\xA6."},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(ConsoleTools::noSuchTool(name), expected) << name.size() << " bytes";
}

TEST(ConsoleTools, DefinitionsDescribeEveryToolInOrder) {
    // Parsed keeping key order, so that the order of the arguments is checked too.
    const auto definitions = nlohmann::ordered_json::parse(ConsoleTools::definitions);
    ASSERT_TRUE(definitions.is_array());
    ASSERT_EQ(definitions.size(), ConsoleTools::allCases.size());

    struct Argument {
        std::string name, type, description;
    };
    struct Tool {
        std::string description;
        // In the order of the properties object.
        std::vector<Argument> arguments;
        std::optional<std::vector<std::string>> required;
    };
    const std::vector<Tool> tools = {
        {"What is running and what is recent, as Corvane lists it: each Claude Code session numbered, with "
         "its state or how long ago it was used. With place, the sessions of one project or folder, by its "
         "name. The person replies with a number to resume one.",
         {{"place", "string",
           "A project's or a folder's name. Leave it out for what is running and recent."}},
         std::nullopt},
        {"Corvane's search of the person's Claude Code sessions: their titles, prompts and answers. "
         "Numbered, best first. The person replies with a number to resume one.",
         {{"words", "string", "A few words the session's title or conversation would contain."}},
         {{"words"}}},
        {"The projects and folders where a session can start whose names contain the words, on this "
         "computer and on connected computers: each numbered, with its folder's path and when a session "
         "there was last used. Only folders Claude Code has been used in, and the person's projects. The "
         "person replies with a number to start a session there.",
         {{"words", "string", "A word or two of the project's or folder's name."}},
         {{"words"}}},
        {"Holds one row of the last numbered list Corvane gave, for the person to confirm: a session is "
         "resumed, a project or folder gets a new session, started with prompt when one is given. Nothing "
         "happens until the person replies yes. Returns the line your reply has to end with.",
         {{"number", "integer", "The row's number in the last list."},
          {"prompt", "string",
           "For a new session only: the first prompt to type into it, in the person's words."}},
         {{"number"}}},
        {"Holds a new, empty folder, made where the person's new folders go, and a session started in it, "
         "for the person to confirm. Nothing happens until the person replies yes. Returns the line your "
         "reply has to end with.",
         {{"name", "string", "The folder's name: one name, no slashes."},
          {"prompt", "string", "The first prompt to type into the session, in the person's words."}},
         {{"name"}}},
    };
    ASSERT_EQ(tools.size(), definitions.size());

    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& tool = definitions[i];
        SCOPED_TRACE(toRaw(ConsoleTools::allCases[i]));
        EXPECT_EQ(tool.size(), 3u);
        EXPECT_EQ(tool.at("name"), toRaw(ConsoleTools::allCases[i]));
        EXPECT_EQ(tool.at("description"), tools[i].description);
        const auto& schema = tool.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object");
        const auto& properties = schema.at("properties");
        ASSERT_EQ(properties.size(), tools[i].arguments.size());
        std::size_t index = 0;
        for (const auto& [argument, value] : properties.items()) {
            const Argument& expected = tools[i].arguments[index];
            EXPECT_EQ(argument, expected.name);
            EXPECT_EQ(value.at("type"), expected.type) << argument;
            EXPECT_EQ(value.at("description"), expected.description) << argument;
            ++index;
        }
        if (tools[i].required)
            EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), *tools[i].required);
        else
            EXPECT_FALSE(schema.contains("required"));
    }
}

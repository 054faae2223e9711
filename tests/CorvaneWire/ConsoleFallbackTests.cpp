#include "CorvaneModel/Wire/ConsoleFallback.h"
#include "CorvaneModel/Wire/ConsoleTools.h"
#include "CorvaneModel/Wire/ConsoleWireError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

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
}

TEST(ConsoleTools, DefinitionsDescribeEveryToolInOrder) {
    // Parsed keeping key order, so that the order of the arguments is checked too.
    const auto definitions = nlohmann::ordered_json::parse(ConsoleTools::definitions);
    ASSERT_TRUE(definitions.is_array());
    ASSERT_EQ(definitions.size(), ConsoleTools::allCases.size());

    // Arguments in the order of the properties object, and which of them are required.
    const std::vector<std::vector<std::pair<std::string, std::string>>> arguments = {
        {{"place", "string"}},
        {{"words", "string"}},
        {{"words", "string"}},
        {{"number", "integer"}, {"prompt", "string"}},
        {{"name", "string"}, {"prompt", "string"}},
    };
    const std::vector<std::optional<std::vector<std::string>>> required = {
        std::nullopt, {{"words"}}, {{"words"}}, {{"number"}}, {{"name"}}};

    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const auto& tool = definitions[i];
        EXPECT_EQ(tool.at("name"), toRaw(ConsoleTools::allCases[i]));
        EXPECT_FALSE(tool.at("description").get<std::string>().empty());
        const auto& schema = tool.at("inputSchema");
        EXPECT_EQ(schema.at("type"), "object");
        const auto& properties = schema.at("properties");
        ASSERT_EQ(properties.size(), arguments[i].size());
        std::size_t index = 0;
        for (const auto& [argument, value] : properties.items()) {
            EXPECT_EQ(argument, arguments[i][index].first);
            EXPECT_EQ(value.at("type"), arguments[i][index].second) << argument;
            EXPECT_FALSE(value.at("description").get<std::string>().empty());
            ++index;
        }
        if (required[i])
            EXPECT_EQ(schema.at("required").get<std::vector<std::string>>(), *required[i]);
        else
            EXPECT_FALSE(schema.contains("required"));
    }
}

#include "CorvaneCore/Console/ConsoleCommand.h"

#include <gtest/gtest.h>

#include <ostream>

namespace corvane {

namespace {

std::string promptText(const std::optional<QString>& prompt) {
    return prompt ? " prompt '" + prompt->toStdString() + "'" : std::string();
}

std::string targetText(const ConsoleCommand::Target& target) {
    if (const auto row = target.row()) return "#" + std::to_string(*row);
    return "'" + std::get<QString>(target.value).toStdString() + "'";
}

} // namespace

void PrintTo(const ConsoleCommand& command, std::ostream* out) {
    using C = ConsoleCommand;
    std::visit(
        [out](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, C::List>) *out << "list";
            if constexpr (std::is_same_v<T, C::ListIn>) *out << "listIn '" << c.words.toStdString() << "'";
            if constexpr (std::is_same_v<T, C::More>) *out << "more";
            if constexpr (std::is_same_v<T, C::Pick>) *out << "pick " << c.number;
            if constexpr (std::is_same_v<T, C::Resume>) *out << "resume " << targetText(c.target);
            if constexpr (std::is_same_v<T, C::NewList>) *out << "newList";
            if constexpr (std::is_same_v<T, C::New>)
                *out << "new " << targetText(c.target) << promptText(c.prompt);
            if constexpr (std::is_same_v<T, C::NewFolder>)
                *out << "newFolder '" << c.name.toStdString() << "'" << promptText(c.prompt);
            if constexpr (std::is_same_v<T, C::Help>) *out << "help";
            if constexpr (std::is_same_v<T, C::Cancel>) *out << "cancel";
            if constexpr (std::is_same_v<T, C::Search>) *out << "search '" << c.words.toStdString() << "'";
            if constexpr (std::is_same_v<T, C::Yes>) *out << "yes";
            if constexpr (std::is_same_v<T, C::No>) *out << "no";
            if constexpr (std::is_same_v<T, C::FreeText>) *out << "freeText '" << c.text.toStdString() << "'";
        },
        command.value());
}

void PrintTo(const ConsoleQuestionReply& reply, std::ostream* out) {
    using R = ConsoleQuestionReply;
    if (const auto* choose = reply.as<R::Choose>()) *out << "choose " << choose->number;
    if (const auto* tick = reply.as<R::Tick>()) {
        *out << "tick";
        for (int n : tick->numbers)
            *out << " " << n;
    }
    if (reply.as<R::RejectAll>()) *out << "rejectAll";
    if (reply.as<R::Cancel>()) *out << "cancel";
    if (reply.as<R::OutOfRange>()) *out << "outOfRange";
    if (const auto* other = reply.as<R::Other>()) {
        *out << "other ";
        PrintTo(other->command, out);
    }
}

namespace {

using C = ConsoleCommand;
using T = ConsoleCommand::Target;

TEST(ConsoleCommandParse, ReadsVerbsNumbersAnswersAndFreeText) {
    const struct {
        QString text;
        ConsoleCommand expected;
    } cases[] = {
        {"", C::List{}},
        {" \t\n \u2028 ", C::List{}},
        {"LIST", C::List{}},
        {"ls", C::List{}},
        {"?", C::List{}},
        {"ls acme", C::ListIn{"acme"}},
        {"list  My   Project", C::ListIn{"My Project"}},
        {"list\nacme", C::ListIn{"acme"}},
        {"? acme", C::FreeText{"? acme"}},
        {"More", C::More{}},
        {"more please", C::FreeText{"more please"}},
        {"help", C::Help{}},
        {"resume", C::Help{}},
        {"cancel", C::Cancel{}},
        {"cancel it", C::FreeText{"cancel it"}},
        {"resume 3", C::Resume{T::number(3)}},
        {"resume 3.", C::Resume{T::number(3)}},
        {"Resume Login  redirect", C::Resume{T::words("Login redirect")}},
        {"search", C::FreeText{"search"}},
        {"search login", C::Search{"login"}},
        {"3", C::Pick{3}},
        {"3.", C::Pick{3}},
        {" 007 ", C::Pick{7}},
        {"0", C::Pick{0}},
        {"1234567", C::FreeText{"1234567"}},
        {"-1", C::FreeText{"-1"}},
        {"#3", C::FreeText{"#3"}},
        {"\uFF13", C::FreeText{"\uFF13"}},
        {"Yes!", C::Yes{}},
        {"yes please", C::Yes{}},
        {"OK.", C::Yes{}},
        {"Sí", C::Yes{}},
        {"Si\u0301", C::Yes{}},
        {"\U0001F44D", C::Yes{}},
        {"yes, please", C::FreeText{"yes, please"}},
        {"yes?", C::FreeText{"yes?"}},
        {"\U0001F44E", C::No{}},
        {"No thanks.", C::No{}},
        {"Don't", C::No{}},
        {"NÃO", C::No{}},
        {"please look at\n  the   logs", C::FreeText{"please look at the logs"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(ConsoleCommandParse, ReadsNewWithItsPlaceAndPrompt) {
    const struct {
        QString text;
        ConsoleCommand expected;
    } cases[] = {
        {"new", C::NewList{}},
        {"new:", C::NewList{}},
        {"new: fix the login", C::NewList{}},
        {"NEW", C::NewList{}},
        {"news", C::FreeText{"news"}},
        {"newer one", C::FreeText{"newer one"}},
        {"new acme: fix the login", C::New{T::words("acme"), "fix the login"}},
        {"new 2", C::New{T::number(2), std::nullopt}},
        {"new 2: go", C::New{T::number(2), "go"}},
        {"new   My  Project  ", C::New{T::words("My Project"), std::nullopt}},
        {"new acme\n\nfix it\n  carefully\n", C::New{T::words("acme"), "fix it\n  carefully"}},
        {"new acme:   first\n\n  second\n\n", C::New{T::words("acme"), "first\n\n  second"}},
        {"new acme:\n\n", C::New{T::words("acme"), std::nullopt}},
        {"new acme\r\nfix it\r\n", C::New{T::words("acme"), "fix it"}},
        {"New Folder Invoice-Tool: start", C::NewFolder{"Invoice-Tool", "start"}},
        {"new folder", C::NewFolder{"", std::nullopt}},
        {"new folder a:b", C::NewFolder{"a", "b"}},
        {"new folder my  app", C::NewFolder{"my  app", std::nullopt}},
        {"new folders", C::New{T::words("folders"), std::nullopt}},
        {"\n\n  new acme", C::New{T::words("acme"), std::nullopt}},
        {"new\tacme", C::New{T::words("acme"), std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(ConsoleCommandParse, OwnWordsAndRowNumbers) {
    EXPECT_TRUE(C(C::FreeText{"x"}).isOwnWords());
    EXPECT_TRUE(C(C::Yes{}).isOwnWords());
    EXPECT_TRUE(C(C::No{}).isOwnWords());
    EXPECT_FALSE(C(C::Pick{1}).isOwnWords());
    EXPECT_FALSE(C(C::List{}).isOwnWords());

    EXPECT_EQ(C(C::Pick{4}).number(), 4);
    EXPECT_EQ(C(C::Resume{T::number(5)}).number(), 5);
    EXPECT_EQ(C(C::New{T::number(6), "p"}).number(), 6);
    EXPECT_EQ(C(C::Resume{T::words("6")}).number(), std::nullopt);
    EXPECT_EQ(C(C::Search{"6"}).number(), std::nullopt);
}

TEST(ConsoleQuestionAnswer, ReadsChoicesBoxesAndOtherCommands) {
    using R = ConsoleQuestionReply;
    using K = ConsoleQuestionKind;
    const K three = K::singleChoice(3);
    const K boxes = K::checkboxes(3);
    const struct {
        K kind;
        QString text;
        ConsoleQuestionReply expected;
    } cases[] = {
        {three, "2", R::Choose{2}},
        {three, " 2. ", R::Choose{2}},
        {three, "4", R::OutOfRange{}},
        {three, "0", R::OutOfRange{}},
        {three, "Cancel", R::Cancel{}},
        {three, "yes", R::Other{C::Yes{}}},
        {three, "all", R::Other{C::FreeText{"all"}}},
        {K::singleChoice(0), "1", R::Choose{1}},
        {K::singleChoice(0), "2", R::OutOfRange{}},
        {boxes, "ALL", R::Tick{{1, 2, 3}}},
        {K::checkboxes(0), "all", R::Tick{{1}}},
        {boxes, "none", R::RejectAll{}},
        {boxes, "cancel", R::Cancel{}},
        {boxes, "1, 3 and 2", R::Tick{{1, 2, 3}}},
        {boxes, "3 1 3", R::Tick{{1, 3}}},
        {boxes, "2.", R::Tick{{2}}},
        {boxes, "3 4", R::OutOfRange{}},
        {boxes, "0", R::OutOfRange{}},
        {boxes, "and", R::Other{C::FreeText{"and"}}},
        {boxes, "1-3", R::Other{C::FreeText{"1-3"}}},
        {boxes, "new acme", R::Other{C::New{T::words("acme"), std::nullopt}}},
        {boxes, "1,\n2", R::Tick{{1, 2}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::read(c.text, c.kind), c.expected) << c.text.toStdString();
}

} // namespace
} // namespace corvane

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The console's tool server as the agent sees it.
struct ConsoleTools {
    ConsoleTools() = delete;

    enum class Name { listSessions, searchSessions, findPlaces, propose, proposeNewFolder };
    static constexpr std::array<Name, 5> allCases{Name::listSessions, Name::searchSessions, Name::findPlaces,
                                                  Name::propose, Name::proposeNewFolder};

    // The server's name in the console session's tool-server configuration and in the answer to the
    // agent's initialize request.
    static constexpr std::string_view server = "corvane";
    // The permission rule that allows every tool of that server.
    static constexpr std::string_view allowRule = "mcp__corvane";
    // The revision of this tool set.
    static constexpr int revision = 2;
    // The JSON array of the tool definitions, in the order of `allCases`.
    static const std::string_view definitions;

    // Exact, case-sensitive.
    static std::optional<Name> fromRaw(std::string_view raw);

    // The most of an unknown name the refusal quotes, in characters.
    static constexpr std::size_t quotedNameLimit = 200;
    // The refusal for a tool name that is not one of ours: the name's first `quotedNameLimit` characters,
    // and "…" when it is longer, so that a huge name cannot make a huge answer.
    static std::string noSuchTool(std::string_view name);
};

std::string_view toRaw(ConsoleTools::Name name);

} // namespace corvane

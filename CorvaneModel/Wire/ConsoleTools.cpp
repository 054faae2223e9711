#include "CorvaneModel/Wire/ConsoleTools.h"

namespace corvane {

const std::string_view ConsoleTools::definitions = R"json([
  {
    "name": "list_sessions",
    "description": "What is running and what is recent, as Corvane lists it: each Claude Code session numbered, with its state or how long ago it was used. With place, the sessions of one project or folder, by its name. The person replies with a number to resume one.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "place": {
          "type": "string",
          "description": "A project's or a folder's name. Leave it out for what is running and recent."
        }
      }
    }
  },
  {
    "name": "search_sessions",
    "description": "Corvane's search of the person's Claude Code sessions: their titles, prompts and answers. Numbered, best first. The person replies with a number to resume one.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "words": {
          "type": "string",
          "description": "A few words the session's title or conversation would contain."
        }
      },
      "required": ["words"]
    }
  },
  {
    "name": "find_places",
    "description": "The projects and folders where a session can start whose names contain the words, on this computer and on connected computers: each numbered, with its folder's path and when a session there was last used. Only folders Claude Code has been used in, and the person's projects. The person replies with a number to start a session there.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "words": {
          "type": "string",
          "description": "A word or two of the project's or folder's name."
        }
      },
      "required": ["words"]
    }
  },
  {
    "name": "propose",
    "description": "Holds one row of the last numbered list Corvane gave, for the person to confirm: a session is resumed, a project or folder gets a new session, started with prompt when one is given. Nothing happens until the person replies yes. Returns the line your reply has to end with.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "number": {
          "type": "integer",
          "description": "The row's number in the last list."
        },
        "prompt": {
          "type": "string",
          "description": "For a new session only: the first prompt to type into it, in the person's words."
        }
      },
      "required": ["number"]
    }
  },
  {
    "name": "propose_new_folder",
    "description": "Holds a new, empty folder, made where the person's new folders go, and a session started in it, for the person to confirm. Nothing happens until the person replies yes. Returns the line your reply has to end with.",
    "inputSchema": {
      "type": "object",
      "properties": {
        "name": {
          "type": "string",
          "description": "The folder's name: one name, no slashes."
        },
        "prompt": {
          "type": "string",
          "description": "The first prompt to type into the session, in the person's words."
        }
      },
      "required": ["name"]
    }
  }
]
)json";

std::string_view toRaw(ConsoleTools::Name name) {
    switch (name) {
    case ConsoleTools::Name::listSessions:
        return "list_sessions";
    case ConsoleTools::Name::searchSessions:
        return "search_sessions";
    case ConsoleTools::Name::findPlaces:
        return "find_places";
    case ConsoleTools::Name::propose:
        return "propose";
    case ConsoleTools::Name::proposeNewFolder:
        return "propose_new_folder";
    }
    return {};
}

std::optional<ConsoleTools::Name> ConsoleTools::fromRaw(std::string_view raw) {
    for (const Name name : allCases)
        if (toRaw(name) == raw) return name;
    return std::nullopt;
}

std::string ConsoleTools::noSuchTool(std::string_view name) {
    // Counted as UTF-8 lead bytes, so that the cut never splits a character.
    std::size_t characters = 0;
    std::size_t end = 0;
    for (; end < name.size(); ++end) {
        if ((static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) continue;
        if (characters == quotedNameLimit) break;
        ++characters;
    }
    std::string text = "Corvane has no tool called ";
    text.append(name.substr(0, end));
    if (end < name.size()) text.append("\u2026");
    return text.append(".");
}

} // namespace corvane

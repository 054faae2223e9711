#pragma once

// What the person's text to the console asks for, and how a text answers one of an agent's start-up
// questions. Pure functions of the text: every text is some command, and nothing here fails.

#include <QString>
#include <QStringView>

#include <optional>
#include <set>
#include <type_traits>
#include <variant>

namespace corvane {

class ConsoleCommand {
public:
    // A session or place named by a row number of the last listing or by words.
    struct Target {
        std::variant<int, QString> value;

        static Target number(int row) { return Target{row}; }
        static Target words(QString words) { return Target{std::move(words)}; }
        // The row number, when the target is one.
        std::optional<int> row() const;
        bool operator==(const Target&) const = default;
    };

    struct List {
        bool operator==(const List&) const = default;
    };
    struct ListIn {
        QString words;
        bool operator==(const ListIn&) const = default;
    };
    struct More {
        bool operator==(const More&) const = default;
    };
    struct Pick {
        int number = 0;
        bool operator==(const Pick&) const = default;
    };
    struct Resume {
        Target target;
        bool operator==(const Resume&) const = default;
    };
    struct NewList {
        bool operator==(const NewList&) const = default;
    };
    struct New {
        Target target;
        std::optional<QString> prompt;
        bool operator==(const New&) const = default;
    };
    struct NewFolder {
        QString name;
        std::optional<QString> prompt;
        bool operator==(const NewFolder&) const = default;
    };
    struct Help {
        bool operator==(const Help&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    struct Search {
        QString words;
        bool operator==(const Search&) const = default;
    };
    struct Yes {
        bool operator==(const Yes&) const = default;
    };
    struct No {
        bool operator==(const No&) const = default;
    };
    // Anything else, collapsed to one line; it goes to the console's model.
    struct FreeText {
        QString text;
        bool operator==(const FreeText&) const = default;
    };

    using Case = std::variant<List, ListIn, More, Pick, Resume, NewList, New, NewFolder, Help, Cancel, Search,
                              Yes, No, FreeText>;

    template <class C>
    requires std::is_constructible_v<Case, C> ConsoleCommand(C value)
        : m_case(std::move(value)) {}

    const Case& value() const { return m_case; }
    template <class C>
    const C* as() const {
        return std::get_if<C>(&m_case);
    }

    // The person's own words rather than an order: free text, yes and no.
    bool isOwnWords() const;
    // The row number that a pick, a resume or a new names.
    std::optional<int> number() const;

    static ConsoleCommand parse(QStringView text);
    // White-space runs joined by one space, letter case kept.
    static QString collapsed(QStringView text);
    // One to six ASCII digits after trimming blanks and one trailing full stop.
    static std::optional<int> number(QStringView text);
    // True for a yes word, false for a no word; a question is neither.
    static std::optional<bool> answerWord(QStringView text);

    bool operator==(const ConsoleCommand&) const = default;

private:
    Case m_case;
};

// A start-up question as the person was shown it, with how many options it has.
struct ConsoleQuestionKind {
    enum class Shape { singleChoice, checkboxes };
    Shape shape = Shape::singleChoice;
    // The options of a single choice or the boxes.
    int count = 1;

    static ConsoleQuestionKind singleChoice(int options) { return {Shape::singleChoice, options}; }
    static ConsoleQuestionKind checkboxes(int boxes) { return {Shape::checkboxes, boxes}; }
    bool operator==(const ConsoleQuestionKind&) const = default;
};

class ConsoleQuestionReply {
public:
    struct Choose {
        int number = 0;
        bool operator==(const Choose&) const = default;
    };
    struct Tick {
        std::set<int> numbers;
        bool operator==(const Tick&) const = default;
    };
    struct RejectAll {
        bool operator==(const RejectAll&) const = default;
    };
    struct Cancel {
        bool operator==(const Cancel&) const = default;
    };
    struct OutOfRange {
        bool operator==(const OutOfRange&) const = default;
    };
    // No answer: the text read as a command.
    struct Other {
        ConsoleCommand command;
        bool operator==(const Other&) const = default;
    };

    using Case = std::variant<Choose, Tick, RejectAll, Cancel, OutOfRange, Other>;

    template <class C>
    requires std::is_constructible_v<Case, C> ConsoleQuestionReply(C value)
        : m_case(std::move(value)) {}

    const Case& value() const { return m_case; }
    template <class C>
    const C* as() const {
        return std::get_if<C>(&m_case);
    }

    static ConsoleQuestionReply read(QStringView text, ConsoleQuestionKind answering);
    // Row numbers separated by white space, commas and "and"; a repeated number counts once.
    static std::optional<std::set<int>> numberList(QStringView text);

    bool operator==(const ConsoleQuestionReply&) const = default;

private:
    Case m_case;
};

} // namespace corvane

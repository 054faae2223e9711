#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// A start-up menu of an agent program, as read from the plain text of its terminal screen: a single-choice
// list with a cursor, or boxes to tick followed by a confirming line.
struct StartupMenu {
    enum class Kind { singleChoice, checkboxes };

    struct Option {
        // For a box, the text after its mark.
        QString label;
        // For a box only: ticked or empty.
        std::optional<bool> ticked;
        bool isCursor = false;

        bool operator==(const Option&) const = default;
    };

    Kind kind = Kind::singleChoice;
    // The question's non-blank lines, trimmed, joined with a line feed.
    QString words;
    QList<Option> options;
    // The line under the boxes of a checkbox menu; never one of `options`.
    std::optional<Option> confirmation;

    // The first option holding the cursor; none when it stands on the confirming line.
    std::optional<qsizetype> cursor() const;
    // Kind, words, labels and the confirming line's label; ticks and the cursor's place do not count.
    bool isSameQuestion(const StartupMenu& other) const;

    bool operator==(const StartupMenu&) const = default;
};

size_t qHash(const StartupMenu::Option& option, size_t seed = 0) noexcept;
size_t qHash(const StartupMenu& menu, size_t seed = 0) noexcept;

// The strict reader of start-up menus: a screen that departs from the menu grammar in any point is no menu,
// so that no key is ever pressed on something half recognised. Lengths and columns count user-perceived
// characters.
namespace StartupQuestionScreen {

// One screen text read: the menu, or none when the screen shows no menu.
struct Reading {
    std::optional<StartupMenu> menu;

    static Reading notAMenu() { return {}; }
    bool isMenu() const { return menu.has_value(); }
    bool operator==(const Reading&) const = default;
};

// One option line taken apart.
struct Line {
    explicit Line(QStringView line);

    bool isCursor = false;
    // Characters in front of the text: the leading spaces, the cursor mark and the spaces after it.
    qsizetype column = 0;
    QString text;
};

// One checkbox line's text taken apart; none when the text does not begin with a box mark.
struct Box {
    static std::optional<Box> fromText(QStringView text);

    bool ticked = false;
    QString label;

    bool operator==(const Box&) const = default;
};

inline constexpr QStringView singleChoiceFooter = u"Enter to confirm \u00B7 Esc to cancel";
inline constexpr QStringView checkboxFooter = u"Space to select \u00B7 Esc to reject all";

// One line per screen row, as a pane capture gives it.
Reading read(QStringView screen);

} // namespace StartupQuestionScreen

} // namespace corvane

// Reading start-up menus from screen text, character by user-perceived character.

#include "CorvaneCore/Console/StartupMenu.h"

#include <QHashFunctions>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace corvane {

namespace {

constexpr QStringView menuCursorMark = u"\u276F";
constexpr QStringView menuRuleCharacter = u"\u2500";
// Four characters, like the empty box below; Box::fromText cuts either mark off by that one
// length.
constexpr QStringView menuTickedBox = u"[\u2714] ";
constexpr QStringView menuEmptyBox = u"[ ] ";
constexpr qsizetype menuShortestRule = 10;

// The text cut into extended grapheme clusters.
QList<QStringView> menuCharacters(QStringView text) {
    // The views point into `text` and hold no copy, so they last only as long as its buffer. Their
    // data() pointers also give UTF-16 offsets into it, needed because a character can span
    // several units.
    QList<QStringView> characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        if (end > start) characters.append(text.mid(start, end - start));
        start = end;
    }
    return characters;
}

// A character made of one code point for which `test` holds.
bool menuSingleScalar(QStringView character, bool (*test)(char32_t)) {
    // A space joined by a combining mark is one character of two code points, so it fails here and
    // trimming leaves it in place.
    const QList<uint> scalars = character.toUcs4();
    return scalars.size() == 1 && test(scalars.front());
}

bool menuIsWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool menuIsHorizontalSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Leading spaces stay, because Line counts them to find an option's column.
QString menuWithoutTrailingWhiteSpace(QStringView line) {
    const QList<QStringView> characters = menuCharacters(line);
    qsizetype kept = characters.size();
    while (kept > 0 && menuSingleScalar(characters[kept - 1], menuIsWhiteSpace)) --kept;
    if (kept == 0) return {};
    const QStringView last = characters[kept - 1];
    return line.first(last.data() + last.size() - line.data()).toString();
}

// Without the tab and the space separators at either end.
QString menuTrimmed(QStringView text) {
    const QList<QStringView> characters = menuCharacters(text);
    qsizetype first = 0;
    qsizetype end = characters.size();
    while (first < end && menuSingleScalar(characters[first], menuIsHorizontalSpace)) ++first;
    while (end > first && menuSingleScalar(characters[end - 1], menuIsHorizontalSpace)) --end;
    if (first == end) return {};
    const QChar* from = characters[first].data();
    const QChar* to = characters[end - 1].data() + characters[end - 1].size();
    return QStringView(from, to - from).toString();
}

bool menuIsRule(QStringView line) {
    const QList<QStringView> characters = menuCharacters(menuTrimmed(line));
    if (characters.size() < menuShortestRule) return false;
    for (const QStringView character : characters)
        if (character != menuRuleCharacter) return false;
    return true;
}

// Begins with `prefix`, compared character by character (a mark joined to what follows is not the mark).
bool menuBeginsWith(const QList<QStringView>& characters, QStringView prefix) {
    const QList<QStringView> wanted = menuCharacters(prefix);
    if (characters.size() < wanted.size()) return false;
    for (qsizetype i = 0; i < wanted.size(); ++i)
        if (characters[i] != wanted[i]) return false;
    return true;
}

// Takes each line it is given as one option and leaves the menu's words empty for `read` to fill.
std::optional<StartupQuestionScreen::Reading> menuSingleChoice(const QList<StartupQuestionScreen::Line>& lines) {
    if (lines.size() < 2) return std::nullopt;
    QSet<QString> seen;
    QList<StartupMenu::Option> options;
    for (const auto& line : lines) {
        if (line.text.isEmpty() || StartupQuestionScreen::Box::fromText(line.text)) return std::nullopt;
        if (line.column != lines.front().column) return std::nullopt;
        // Labels must differ, since StartupQuestionPresser finds the choice to confirm by its
        // label alone.
        if (seen.contains(line.text)) return std::nullopt;
        seen.insert(line.text);
        options.append({.label = line.text, .ticked = std::nullopt, .isCursor = line.isCursor});
    }
    StartupMenu menu;
    menu.kind = StartupMenu::Kind::singleChoice;
    menu.options = options;
    return StartupQuestionScreen::Reading{menu};
}

std::optional<StartupQuestionScreen::Reading> menuCheckboxes(const QList<StartupQuestionScreen::Line>& lines) {
    if (lines.size() < 2) return std::nullopt;
    const auto& confirming = lines.back();
    if (confirming.text.isEmpty() || StartupQuestionScreen::Box::fromText(confirming.text)) return std::nullopt;

    // Seeded with the confirming text, so a box can't carry the same label as the line that
    // confirms.
    QSet<QString> seen{confirming.text};
    QList<StartupMenu::Option> options;
    const qsizetype boxColumn = lines.front().column;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto box = StartupQuestionScreen::Box::fromText(lines[i].text);
        if (!box || lines[i].column != boxColumn) return std::nullopt;
        if (box->label.isEmpty() || seen.contains(box->label)) return std::nullopt;
        seen.insert(box->label);
        options.append({.label = box->label, .ticked = box->ticked, .isCursor = lines[i].isCursor});
    }
    // The confirming line may be indented further than the boxes but not less: with boxes at
    // column 2, columns 2 and 4 pass and 1 is refused.
    if (confirming.column < boxColumn) return std::nullopt;

    StartupMenu menu;
    menu.kind = StartupMenu::Kind::checkboxes;
    menu.options = options;
    menu.confirmation =
        StartupMenu::Option{.label = confirming.text, .ticked = std::nullopt, .isCursor = confirming.isCursor};
    return StartupQuestionScreen::Reading{menu};
}

} // namespace

std::optional<qsizetype> StartupMenu::cursor() const {
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].isCursor) return i;
    return std::nullopt;
}

// Ticks and cursor are left out because the presser compares menus before and after a key, and the
// arrows and Space change just those. Labels are compared by position, so reordered options make
// another question.
bool StartupMenu::isSameQuestion(const StartupMenu& other) const {
    if (kind != other.kind || words != other.words || options.size() != other.options.size()) return false;
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].label != other.options[i].label) return false;
    if (confirmation.has_value() != other.confirmation.has_value()) return false;
    return !confirmation || confirmation->label == other.confirmation->label;
}

size_t qHash(const StartupMenu::Option& option, size_t seed) noexcept {
    // Three values keep an option without a box (-1) apart from an empty box (0) and a ticked one
    // (1).
    const int ticked = option.ticked ? (*option.ticked ? 1 : 0) : -1;
    return qHashMulti(seed, option.label, ticked, option.isCursor);
}

size_t qHash(const StartupMenu& menu, size_t seed) noexcept {
    size_t hash = qHashMulti(seed, static_cast<int>(menu.kind), menu.words);
    // Each hash seeds the next, so the order of the options counts, as it does in operator==.
    for (const auto& option : menu.options) hash = qHash(option, hash);
    return menu.confirmation ? qHash(*menu.confirmation, hash) : ::qHash(-1, hash);
}

namespace StartupQuestionScreen {

// Option lines with and without the cursor can share a column: "❯ Yes" has one mark and one space,
// "  No" has two spaces, and both give 2. Only U+0020 is skipped, so a tab becomes part of the
// text.
Line::Line(QStringView line) {
    const QList<QStringView> characters = menuCharacters(line);
    qsizetype at = 0;
    while (at < characters.size() && characters[at] == u" ") ++at;
    if (at < characters.size() && characters[at] == menuCursorMark) {
        isCursor = true;
        ++at;
        while (at < characters.size() && characters[at] == u" ") ++at;
    }
    column = at;
    if (at < characters.size()) text = line.sliced(characters[at].data() - line.data()).toString();
}

// A bare "[ ]" is no box, since the mark includes the space after the bracket; `read` strips
// trailing white space, so an unlabelled box arrives in that form.
std::optional<Box> Box::fromText(QStringView text) {
    const QList<QStringView> characters = menuCharacters(text);
    bool ticked = false;
    if (menuBeginsWith(characters, menuTickedBox))
        ticked = true;
    else if (!menuBeginsWith(characters, menuEmptyBox))
        return std::nullopt;
    const qsizetype markLength = 4;
    const QStringView rest =
        characters.size() > markLength ? text.sliced(characters[markLength].data() - text.data()) : QStringView();
    return Box{.ticked = ticked, .label = menuTrimmed(rest)};
}

Reading read(QStringView screen) {
    QString text = screen.toString();
    text.remove(u'\r');
    QList<QString> lines;
    // Blank rows become empty strings here, which the isEmpty tests below rely on to find the end
    // of the screen and the gap above the options.
    for (const QStringView line : QStringView(text).split(u'\n')) lines.append(menuWithoutTrailingWhiteSpace(line));
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    if (lines.size() < 2) return Reading::notAMenu();

    const QString footer = menuTrimmed(lines.back());
    StartupMenu::Kind kind;
    if (footer == singleChoiceFooter)
        kind = StartupMenu::Kind::singleChoice;
    else if (footer == checkboxFooter)
        kind = StartupMenu::Kind::checkboxes;
    else
        return Reading::notAMenu();

    // Searches upwards from the line above the footer, so the lowest rule bounds the menu and
    // older output above it is ignored.
    qsizetype rule = lines.size() - 2;
    while (rule >= 0 && !menuIsRule(lines[rule])) --rule;
    if (rule < 0) return Reading::notAMenu();

    // With the rule at 0 and the footer at 5, this takes four lines, 1 to 4.
    QList<QString> body = lines.mid(rule + 1, lines.size() - 2 - rule);
    while (!body.isEmpty() && body.back().isEmpty()) body.removeLast();
    if (body.isEmpty()) return Reading::notAMenu();

    // Stops at the last blank line; the options follow it. For "Proceed?", "", "Yes", "No" split
    // is 1. Without a blank line it is -1, the question part is empty and the screen is refused
    // below.
    qsizetype split = body.size() - 1;
    while (split >= 0 && !body[split].isEmpty()) --split;
    const QList<QString> questionPart = body.mid(0, split + 1);

    QList<Line> options;
    int cursors = 0;
    for (qsizetype i = split + 1; i < body.size(); ++i) {
        options.append(Line(body[i]));
        if (options.back().isCursor) ++cursors;
    }
    // The confirming line is among these lines, so the cursor may stand there too; no mark or
    // several marks are refused.
    if (cursors != 1) return Reading::notAMenu();

    QStringList words;
    for (const QString& line : questionPart) {
        const QString trimmed = menuTrimmed(line);
        if (trimmed.isEmpty()) continue;
        // A cursor mark above the last blank line suggests a list of options split by a gap, part
        // of which would be taken for the question.
        if (menuBeginsWith(menuCharacters(trimmed), menuCursorMark)) return Reading::notAMenu();
        words.append(trimmed);
    }
    if (words.isEmpty()) return Reading::notAMenu();

    auto reading = kind == StartupMenu::Kind::singleChoice ? menuSingleChoice(options) : menuCheckboxes(options);
    if (!reading) return Reading::notAMenu();
    reading->menu->words = words.join(u'\n');
    return *reading;
}

} // namespace StartupQuestionScreen

} // namespace corvane

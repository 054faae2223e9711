/*
 * Turns typed text into a command or, while a question is open, into a reply to it. Commands are
 * tried in a fixed order: blank text, "new", the other verbs, a row number, a yes or no word, and
 * free text for what is left, so an earlier reading hides a later one. Replies check their own
 * words and numbers first and hand text they cannot read to the command parser. Nothing is kept
 * between calls but the two word sets, built on first use.
 */
#include "CorvaneCore/Console/ConsoleCommand.h"

#include "CorvaneCore/Console/ConsoleText.h"

#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

using namespace ConsoleText;

// Composed, so that a decomposed "sí" typed by the person finds the stored one.
QSet<QString> makeWordSet(std::initializer_list<const char16_t*> words) {
    QSet<QString> set;
    for (const char16_t* word : words)
        set.insert(QString::fromUtf16(word).normalized(QString::NormalizationForm_C));
    return set;
}

const QSet<QString>& yesWords() {
    static const QSet<QString> words = makeWordSet({
        u"yes",       u"y",          u"yeah",     u"yep",   u"yup",     u"ok",        u"okay",
        u"sure",      u"go",         u"go ahead", u"do it", u"confirm", u"confirmed", u"yes please",
        u"please do", u"\U0001F44D", u"sim",      u"si",    u"s\u00ED", u"oui",       u"ja",
    });
    return words;
}

const QSet<QString>& noWords() {
    static const QSet<QString> words = makeWordSet({
        u"no",
        u"n",
        u"nope",
        u"nah",
        u"no thanks",
        u"don't",
        u"dont",
        u"\U0001F44E",
        u"n\u00E3o",
        u"nao",
        u"non",
        u"nein",
    });
    return words;
}

struct VerbSplit {
    QString verb;
    QString argument;
};

// The text up to its first white space, lowercased, and the rest, trimmed.
VerbSplit splitVerb(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && !isWhiteSpace(scalarAt(text, i)))
        ++i;
    return {lowercased(text.left(i)), trimmedOfWhiteSpace(text.mid(i))};
}

// Without a ":" the whole argument is the named part and there is no inline prompt.
struct PromptSplit {
    QString named;
    std::optional<QString> prompt;
};

PromptSplit splitPrompt(QStringView argument) {
    // Only the first colon splits: "api: fix: tests" names "api" and leaves " fix: tests" as the
    // prompt.
    const qsizetype colon = argument.indexOf(u':');
    if (colon < 0) return {argument.toString(), std::nullopt};
    return {trimmed(argument.left(colon)), argument.mid(colon + 1).toString()};
}

bool isEmptyLine(const QString& line) {
    return trimmed(line).isEmpty();
}

// Joins the inline prompt and the lines after it, dropping blank lines at both ends but not
// between. Only the first line kept is trimmed, so later ones keep their indentation: an empty
// inline prompt followed by "", "  fix it" and "    now" gives "fix it", a line break and "
// now". None when every line is blank.
std::optional<QString> firstPrompt(const std::optional<QString>& inlinePrompt, const QStringList& following) {
    QStringList prompt;
    if (inlinePrompt) prompt.append(*inlinePrompt);
    prompt.append(following);
    while (!prompt.isEmpty() && isEmptyLine(prompt.front()))
        prompt.removeFirst();
    if (prompt.isEmpty()) return std::nullopt;
    // Needs no check for an empty list: the front line is known not to be blank.
    while (isEmptyLine(prompt.back()))
        prompt.removeLast();
    prompt.front() = trimmed(prompt.front());
    return prompt.join(u'\n');
}

// Reads what follows "new": "folder Shop: start" is a new folder "Shop" with the prompt "start",
// "3: fix it" is row 3, and "api" is a target in words. The following lines join the prompt even
// when there is no colon. With no place named the result is NewList, whatever the prompt.
ConsoleCommand parseNew(QStringView argument, const QStringList& following) {
    const PromptSplit split = splitPrompt(argument);
    std::optional<QString> prompt = firstPrompt(split.prompt, following);
    const VerbSplit named = splitVerb(split.named);
    // The name keeps the white space typed inside it; the folder-name rule judges it later.
    if (named.verb == u"folder") return ConsoleCommand::NewFolder{trimmed(named.argument), std::move(prompt)};
    const QString place = collapsed(split.named);
    if (place.isEmpty()) return ConsoleCommand::NewList{};
    if (const auto row = ConsoleCommand::number(place))
        return ConsoleCommand::New{ConsoleCommand::Target::number(*row), std::move(prompt)};
    return ConsoleCommand::New{ConsoleCommand::Target::words(place), std::move(prompt)};
}

// None means that the text is not a command after all and parse goes on to its other readings. A
// bare "resume" answers with help, while a bare "search" falls through.
std::optional<ConsoleCommand> parseVerb(const QString& verb, const QString& argument) {
    if (verb == u"list" || verb == u"ls") {
        if (argument.isEmpty()) return ConsoleCommand::List{};
        return ConsoleCommand::ListIn{argument};
    }
    if (verb == u"resume") {
        if (argument.isEmpty()) return ConsoleCommand::Help{};
        if (const auto row = ConsoleCommand::number(argument))
            return ConsoleCommand::Resume{ConsoleCommand::Target::number(*row)};
        return ConsoleCommand::Resume{ConsoleCommand::Target::words(argument)};
    }
    if (verb == u"search") {
        if (argument.isEmpty()) return std::nullopt;
        return ConsoleCommand::Search{argument};
    }
    // The verbs below stand alone, so a sentence such as "help me with the tests" stays the
    // person's own words.
    if (!argument.isEmpty()) return std::nullopt;
    if (verb == u"?") return ConsoleCommand::List{};
    if (verb == u"more") return ConsoleCommand::More{};
    if (verb == u"help") return ConsoleCommand::Help{};
    if (verb == u"cancel") return ConsoleCommand::Cancel{};
    return std::nullopt;
}

// ASCII digits only, unlike QChar::isDigit, which accepts those of other scripts too.
bool isRowNumberDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

std::optional<int> ConsoleCommand::Target::row() const {
    if (const int* row = std::get_if<int>(&value)) return *row;
    return std::nullopt;
}

bool ConsoleCommand::isOwnWords() const {
    return as<FreeText>() || as<Yes>() || as<No>();
}

// The row a command points at; a target given in words has none.
std::optional<int> ConsoleCommand::number() const {
    if (const auto* pick = as<Pick>()) return pick->number;
    if (const auto* resume = as<Resume>()) return resume->target.row();
    if (const auto* start = as<New>()) return start->target.row();
    return std::nullopt;
}

ConsoleCommand ConsoleCommand::parse(QStringView text) {
    const QStringList allLines = lines(text);
    const auto first = std::find_if(allLines.begin(), allLines.end(),
                                    [](const QString& line) { return !isEmptyLine(line); });
    if (first == allLines.end()) return List{};
    const QString firstLine = trimmed(*first);

    // "new" as a word of its own, so that "news" and "newer" are not the verb.
    if (firstLine.left(3).compare(u"new", Qt::CaseInsensitive) == 0) {
        const QStringView rest = QStringView(firstLine).mid(3);
        if (rest.isEmpty() || rest.front() == u':' || isWhiteSpace(scalarAt(rest, 0))) {
            const QStringList following(std::next(first), allLines.end());
            return parseNew(trimmed(rest), following);
        }
    }

    // Unlike "new", which treats its first line apart, everything from here on is read from the
    // whole text.
    const QString command = collapsed(text);
    const VerbSplit split = splitVerb(command);
    if (auto verb = parseVerb(split.verb, split.argument)) return std::move(*verb);
    if (const auto row = number(command)) return Pick{*row};
    if (const auto answer = answerWord(command)) {
        if (*answer) return Yes{};
        return No{};
    }
    return FreeText{command};
}

QString ConsoleCommand::collapsed(QStringView text) {
    return ConsoleText::collapsed(text);
}

// Accepts a list-style dot, so "12." is 12. Six digits at most keep toInt from overflowing. The
// range is the caller's to check: "0" gives 0.
std::optional<int> ConsoleCommand::number(QStringView text) {
    QString digits = trimmed(text);
    if (digits.endsWith(u'.')) digits.chop(1);
    if (digits.isEmpty() || digits.size() > 6) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), isRowNumberDigit)) return std::nullopt;
    return digits.toInt();
}

std::optional<bool> ConsoleCommand::answerWord(QStringView text) {
    const QString lower = trimmedOfWhiteSpace(lowercased(text));
    // Tested before the punctuation is trimmed, which would otherwise turn the question "sure?"
    // into a yes.
    if (lower.endsWith(u'?')) return std::nullopt;
    // Punctuation goes from the ends only, so "don't" keeps its apostrophe.
    const auto droppable = [](char32_t c) { return isWhiteSpace(c) || isPunctuation(c); };
    const QString word =
        ConsoleText::collapsed(trimmedWhere(lower, droppable)).normalized(QString::NormalizationForm_C);
    // The whole phrase has to match, so "yes but later" is neither answer.
    if (yesWords().contains(word)) return true;
    if (noWords().contains(word)) return false;
    return std::nullopt;
}

// With three choices, "2" chooses 2, "5" is out of range and "list" becomes Other holding the List
// command. "cancel" is taken first for either shape of question.
ConsoleQuestionReply ConsoleQuestionReply::read(QStringView text, ConsoleQuestionKind answering) {
    const QString answer = ConsoleText::collapsed(text);
    const QString lower = lowercased(answer);
    if (lower == u"cancel") return Cancel{};
    // At least 1, so a question with a count of zero still accepts "1".
    const int highest = std::max(answering.count, 1);
    const auto inRange = [highest](int n) { return n >= 1 && n <= highest; };

    if (answering.shape == ConsoleQuestionKind::Shape::singleChoice) {
        const auto chosen = ConsoleCommand::number(answer);
        // Parsed from the original text, not the collapsed answer, because a "new" command needs
        // its line breaks to find the prompt.
        if (!chosen) return Other{ConsoleCommand::parse(text)};
        if (!inRange(*chosen)) return OutOfRange{};
        return Choose{*chosen};
    }

    // "all" and "none" come before the number list, which would refuse them as words that are not
    // numbers. With a count of 3, "all" ticks 1, 2 and 3.
    if (lower == u"all") {
        std::set<int> every;
        for (int n = 1; n <= highest; ++n)
            every.insert(n);
        return Tick{std::move(every)};
    }
    if (lower == u"none") return RejectAll{};
    auto numbers = numberList(answer);
    if (!numbers) return Other{ConsoleCommand::parse(text)};
    // One number out of range refuses the whole answer: with a count of 4, "1, 7" does not tick 1.
    if (!std::all_of(numbers->begin(), numbers->end(), inRange)) return OutOfRange{};
    return Tick{std::move(*numbers)};
}

// Commas, spaces and "and" separate the numbers, and duplicates merge: "1, 3 and 3" gives 1 and 3.
// A single other word makes the whole text no list, so "1 or 2" gives none.
std::optional<std::set<int>> ConsoleQuestionReply::numberList(QStringView text) {
    QString spaced = text.toString();
    spaced.replace(u',', u' ');
    const QStringList words = ConsoleText::collapsed(spaced).split(u' ', Qt::SkipEmptyParts);
    std::set<int> numbers;
    bool any = false;
    for (const QString& word : words) {
        if (word.compare(u"and", Qt::CaseInsensitive) == 0) continue;
        any = true;
        const auto n = ConsoleCommand::number(word);
        if (!n) return std::nullopt;
        numbers.insert(*n);
    }
    // Text with no number in it gives none, not an empty set, so read passes it on to the command
    // parser instead of ticking nothing.
    if (!any) return std::nullopt;
    return numbers;
}

} // namespace corvane

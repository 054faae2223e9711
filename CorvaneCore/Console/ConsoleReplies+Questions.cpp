// The console's texts about an agent's start-up questions and screens it cannot read.

#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneCore/Console/ConsoleText.h"

#include <QStringBuilder>

namespace corvane::ConsoleReplies {

namespace {

// This limit is applied after blank rows at the top and bottom are dropped, so those never use it
// up. Blank rows between others do count.
constexpr qsizetype screenRowsShown = 20;

// Only tabs and space characters count here. A row holding a carriage return would not be blank,
// so `waitingAtTheMac` removes those first.
bool isBlankRow(const QString& row) {
    return ConsoleText::trimmed(row).isEmpty();
}

QString withoutTrailingWhiteSpace(const QString& row) {
    qsizetype end = row.size();
    while (end > 0 && ConsoleText::isWhiteSpace(ConsoleText::scalarBefore(row, end)))
        end -= QChar::requiresSurrogates(ConsoleText::scalarBefore(row, end)) ? 2 : 1;
    return row.left(end);
}

} // namespace

// The variant has just two alternatives, so once `Choices` is ruled out, `std::get<Boxes>` finds
// what it asks for.
ConsoleQuestionKind Question::kind() const {
    if (const auto* choices = std::get_if<Choices>(&options))
        return ConsoleQuestionKind::singleChoice(int(choices->labels.size()));
    return ConsoleQuestionKind::checkboxes(int(std::get<Boxes>(options).boxes.size()));
}

QString question(const Question& asked) {
    QStringList lines{u"Claude Code asks before starting in " % asked.folder % u':'};
    QStringList words;
    // Each line is made literal on its own, so a mark in one line does not put the others in a
    // code span. The quotation marks are added around the joined result.
    for (const QStringView line : QStringView(asked.words).split(u'\n'))
        words.append(literal(line));
    lines.append(u'"' % words.join(u'\n') % u'"');
    if (const auto* choices = std::get_if<Question::Choices>(&asked.options)) {
        // Numbers start at 1, the lowest that `notAChoice` offers, while the list index starts at
        // 0.
        for (qsizetype i = 0; i < choices->labels.size(); ++i)
            lines.append(QString::number(i + 1) % u". " % literal(choices->labels[i]));
    } else {
        const auto& boxes = std::get<Question::Boxes>(asked.options).boxes;
        // A ticked second box labelled Docs gives "2. [✔] Docs"; an unticked one keeps a space
        // between the brackets.
        for (qsizetype i = 0; i < boxes.size(); ++i)
            lines.append(QString::number(i + 1) % u". [" % (boxes[i].ticked ? u'\u2714' : u' ') % u"] " %
                         literal(boxes[i].label));
    }
    lines.append(answerHelp(asked.kind()));
    return lines.join(u'\n');
}

QString answerHelp(ConsoleQuestionKind kind) {
    if (kind.shape == ConsoleQuestionKind::Shape::singleChoice)
        return QStringLiteral(R"(Reply with a number, or "cancel".)");
    return QStringLiteral(R"(Reply with the numbers to enable (such as "1"), "all", "none", or "cancel".)");
}

QString notAChoice(ConsoleQuestionKind kind) {
    if (kind.shape == ConsoleQuestionKind::Shape::singleChoice) {
        // A count of 1 has its own wording, which avoids "from 1 to 1". A count of 3 gives "from 1
        // to 3".
        if (kind.count <= 1) return QStringLiteral(R"(Reply with 1, or "cancel".)");
        return QStringLiteral(R"(Reply with a number from 1 to %1, or "cancel".)").arg(kind.count);
    }
    if (kind.count <= 1) return QStringLiteral(R"(Reply with 1 to enable it, "all", "none", or "cancel".)");
    return QStringLiteral(R"(Reply with the numbers to enable, from 1 to %1, "all", "none", or "cancel".)")
        .arg(kind.count);
}

QString answered(QStringView label) {
    return u"Answered '" % label % u"'.";
}

QString enabled(const QStringList& labels) {
    if (labels.isEmpty()) return QStringLiteral("Enabled none of them.");
    return u"Enabled " % ListWords::joined(labels) % u'.';
}

QString cancelled(QStringView in) {
    return u"Cancelled. Nothing was started in " % in % u'.';
}

QString questionTimedOut(QStringView in) {
    return u"The question in " % in %
           u" waited ten minutes, so that launch was stopped. Nothing was pressed.";
}

QString questionAbandoned(QStringView in) {
    return u"Stopped the launch in " % in % u" that was waiting on a question. Nothing was pressed.";
}

QString couldNotPress(QStringView reason) {
    // `sentence` ends the reason, so the words after it can begin a new sentence.
    return u"Couldn't press that: " % sentence(reason) % u" Nothing more was pressed.";
}

QString waitingAtTheMac(QStringView in, QStringView screen) {
    QStringList rows;
    // Carriage returns go before the blank-row tests, because a row of just "\r" would otherwise
    // count as text and stop the trimming.
    for (const QStringView row : screen.split(u'\n'))
        rows.append(row.toString().remove(u'\r'));
    while (!rows.isEmpty() && isBlankRow(rows.front()))
        rows.removeFirst();
    while (!rows.isEmpty() && isBlankRow(rows.back()))
        rows.removeLast();
    // The newest rows are at the bottom, so the top is cut: of 25 rows left, rows 6 to 25 are
    // shown. The first one shown can again be blank, if it stood between others.
    if (rows.size() > screenRowsShown) rows = rows.last(screenRowsShown);

    QStringList lines{u"It's waiting at the computer, in " % in % u':'};
    // White space at the end goes before `literal`, since afterwards it could be shut inside a
    // code span. Indentation at the start stays. With no rows left, the reply is just its first
    // and last lines.
    for (const QString& row : rows)
        lines.append(literal(withoutTrailingWhiteSpace(row)));
    lines.append(QStringLiteral(R"(Reply "cancel" to stop it.)"));
    return lines.join(u'\n');
}

} // namespace corvane::ConsoleReplies

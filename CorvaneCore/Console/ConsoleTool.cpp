/*
 * Turns a tool call, given as a name and a JSON text, into a typed value or into a refusal whose
 * text tells the model what was wrong, and separately judges names for new folders.
 * ConsoleTool::parse settles the tool first, then the JSON, then the arguments of that tool, and
 * stops at the first failure. Nothing is run here: a row number is checked for form and range, not
 * against a listing. The code keeps no state between calls.
 */
#include "CorvaneCore/Console/ConsoleTool.h"

#include "CorvaneCore/Console/ConsoleCommand.h"
#include "CorvaneCore/Console/ConsoleText.h"
#include "CorvaneModel/Wire/ConsoleTools.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringBuilder>

#include <cmath>

namespace corvane {

namespace {

// Present only as a string that is not blank; trimmed.
std::optional<QString> textArgument(const QJsonObject& arguments, const char* key) {
    // A value of another type counts as absent, so {"words": 5} is refused as missing, and a
    // wrongly typed optional argument such as a prompt is dropped without a refusal.
    const QJsonValue value = arguments.value(QLatin1StringView(key));
    if (!value.isString()) return std::nullopt;
    QString text = ConsoleText::trimmedOfWhiteSpace(value.toString());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Other_Control takes in tab, CR, LF and U+0085; the two separator categories add U+2028 and
// U+2029, which are line breaks outside it.
bool isControlOrSeparatorLine(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

} // namespace

QString ConsoleTool::Refusal::description() const {
    switch (m_kind) {
    case Kind::unknownTool:
        return QString::fromStdString(ConsoleTools::noSuchTool(m_subject.toStdString()));
    case Kind::unreadableArguments:
        return QStringLiteral("The arguments aren't a JSON object.");
    case Kind::missing:
        return m_subject % u" is needed.";
    case Kind::notANumber:
        return m_subject % u" has to be a row's number.";
    }
    return QString();
}

std::variant<ConsoleTool, ConsoleTool::Refusal> ConsoleTool::parse(QStringView name, QStringView arguments) {
    const auto tool = ConsoleTools::fromRaw(name.toString().toStdString());
    if (!tool) return Refusal::unknownTool(name.toString());

    QJsonObject object;
    const QString text = ConsoleText::trimmedOfWhiteSpace(arguments);
    if (!text.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        // Valid JSON is not enough: an array such as [1] parses without error but holds no named
        // arguments.
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return Refusal::unreadableArguments();
        object = document.object();
    }

    switch (*tool) {
    case ConsoleTools::Name::listSessions:
        return ConsoleTool{ListSessions{textArgument(object, "place")}};
    case ConsoleTools::Name::searchSessions:
        if (auto words = textArgument(object, "words")) return ConsoleTool{SearchSessions{std::move(*words)}};
        return Refusal::missing(QStringLiteral("words"));
    case ConsoleTools::Name::findPlaces:
        if (auto words = textArgument(object, "words")) return ConsoleTool{FindPlaces{std::move(*words)}};
        return Refusal::missing(QStringLiteral("words"));
    case ConsoleTools::Name::propose: {
        // Presence is asked first so that {"number": null} is told apart from {}: the former is
        // not a number, the latter is missing.
        if (!object.contains(u"number")) return Refusal::missing(QStringLiteral("number"));
        const auto row = number(object.value(u"number"));
        if (!row) return Refusal::notANumber(QStringLiteral("number"));
        return ConsoleTool{Propose{*row, textArgument(object, "prompt")}};
    }
    case ConsoleTools::Name::proposeNewFolder:
        if (auto folder = textArgument(object, "name"))
            return ConsoleTool{ProposeNewFolder{std::move(*folder), textArgument(object, "prompt")}};
        return Refusal::missing(QStringLiteral("name"));
    }
    return Refusal::unknownTool(name.toString());
}

std::optional<int> ConsoleTool::number(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range test comes before the cast, which is undefined for a double that int can't
        // hold; 3.0 gives 3, while 0, 2.5 and 1000000 give none.
        if (d >= 1 && d < 1000000 && std::trunc(d) == d) return static_cast<int>(d);
        return std::nullopt;
    }
    if (value.isString()) return ConsoleCommand::number(value.toString());
    return std::nullopt;
}

QString ConsoleFolderName::Refusal::reply() const {
    switch (m_kind) {
    case Kind::empty:
        return QStringLiteral(R"(Give the new folder a name, such as "new folder invoice-tool".)");
    case Kind::slash:
        return QStringLiteral(
            R"(A folder's name can't have a "/" in it. Give it one name, such as "new folder invoice-tool".)");
    case Kind::leadingDot:
        return QStringLiteral(R"(A folder's name can't start with ".", which would hide it.)");
    case Kind::controlCharacter:
        return QStringLiteral("A folder's name can't have a line break or another control character in it.");
    case Kind::tooLong:
        return QStringLiteral("That name is %1 characters long. A new folder's name can be up to %2.")
            .arg(m_length)
            .arg(characterLimit);
    }
    return QString();
}

std::optional<ConsoleFolderName::Refusal> ConsoleFolderName::refusal(QStringView name) {
    // Only this test trims; the later ones see the name as passed, so with a leading blank " .git"
    // would not count as starting with a dot. A lone line feed is not a blank and falls through to
    // the control-character refusal.
    if (ConsoleText::trimmed(name).isEmpty()) return Refusal::empty();
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isControlOrSeparatorLine(ConsoleText::scalarAt(name, i))) return Refusal::controlCharacter();
    }
    if (name.contains(u'/')) return Refusal::slash();
    if (name.startsWith(u'.')) return Refusal::leadingDot();
    if (const qsizetype length = ConsoleText::characterCount(name); length > characterLimit)
        return Refusal::tooLong(length);
    return std::nullopt;
}

} // namespace corvane

// Walk 3: selecting a session shows its conversation as written, and find steps through its matches.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QMainWindow>

namespace corvane::test {
namespace {

class Preview : public Walk {};

// The find bar's count ("2 of 3"), as it shows it.
QString findCount() {
    QWidget* bar = Walk::named(QStringLiteral("Find in conversation"));
    if (!bar) return {};
    for (const QLabel* label : bar->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(QStringLiteral(" of "))) return label->text();
    return {};
}

TEST_F(Preview, TurnsAsWrittenAndFind) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(selectByMouse(name));

    // The turns in the order they were written.
    const QStringList starts{"Why does the tokenizer", "The tokenizer reads",     "Show me the change",
                             "Here is the change",     "Run the tokenizer tests", "All 48 tokenizer tests"};
    ASSERT_TRUE(
        waitFor([&] { return conversationLines().size() >= starts.size(); }, std::chrono::seconds(10)))
        << "turns shown: " << conversationLines().size();
    QStringList shown;
    for (const ListLine& line : conversationLines())
        shown << line.text;
    for (int i = 0; i < starts.size(); ++i)
        EXPECT_TRUE(i < shown.size() && shown[i].startsWith(starts[i]))
            << i << ": " << shown.value(i).toStdString();

    // A reply of three paragraphs takes three lines at least, with a blank line between paragraphs; the list
    // items and code lines of the next one each take a line of their own.
    const QImage grab = look(QStringLiteral("preview"));
    const auto bandsOf = [&](const QString& start) {
        for (const ListLine& line : conversationLines())
            if (line.text.startsWith(start))
                return inkBands(grab, inWindow(line.screen).adjusted(30, 2, -4, -2));
        return QList<std::pair<int, int>>{};
    };
    const QList<std::pair<int, int>> paragraphs = bandsOf(QStringLiteral("The tokenizer reads"));
    ASSERT_GE(paragraphs.size(), 3) << "three paragraphs";
    int widestGap = 0;
    int tallest = 0;
    for (int i = 0; i < paragraphs.size(); ++i) {
        tallest = std::max(tallest, paragraphs[i].second - paragraphs[i].first + 1);
        if (i > 0) widestGap = std::max(widestGap, paragraphs[i].first - paragraphs[i - 1].second - 1);
    }
    EXPECT_GE(widestGap, tallest / 2) << "a blank line between paragraphs";
    EXPECT_GE(bandsOf(QStringLiteral("Here is the change")).size(), 8)
        << "code lines and list items on lines of their own";

    // Ctrl+F and a word finds it; Return steps to the next match.
    person.press(QStringLiteral("ctrl+f"));
    ASSERT_TRUE(waitFor([] { return named(QStringLiteral("Find in conversation")) != nullptr; }));
    person.type(QStringLiteral("tokenizer"));
    ASSERT_TRUE(
        waitFor([] { return findCount().startsWith(QStringLiteral("1 of ")); }, std::chrono::seconds(5)))
        << findCount().toStdString();
    look(QStringLiteral("found"));
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(
        waitFor([] { return findCount().startsWith(QStringLiteral("2 of ")); }, std::chrono::seconds(5)))
        << findCount().toStdString();
}

} // namespace
} // namespace corvane::test

// Walk 4: the switcher finds a session by a word of one of its prompts, opens it, and never shows an answer
// to words the person has typed past, nor opens one: Return pressed with the words waits for their rows. A
// hit opens its conversation at the prompt it matched, marked, and names the folder it comes from. Opened
// with Ctrl+K from the list, a word that matches nothing leaves its field in place, says so under it and
// keeps its footer. A folder's name lists folders and sessions under their titles, each inset as the rows
// are, between thin dividers.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollBar>

namespace corvane::test {
namespace {

class Switcher : public Walk {
public:
    // The switcher's query field, when it shows.
    static QLineEdit* field() {
        for (QWidget* widget : visibleWidgets())
            if (auto* line = qobject_cast<QLineEdit*>(widget);
                line && line->placeholderText() == u"Search folders, sessions, projects and prompts")
                return line;
        return nullptr;
    }
    // The switcher's card: the panel's first child, what is drawn of it.
    static QWidget* card() {
        for (QWidget* up = field(); up; up = up->parentWidget())
            if (up->inherits("corvane::SwitcherCard")) return up;
        return nullptr;
    }
    static QRect onScreen(const QWidget* widget) {
        return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
    }
    // The small spinner beside the field, when it shows.
    static QWidget* spinner() {
        for (QWidget* widget : card() ? card()->findChildren<QWidget*>() : QList<QWidget*>())
            if (widget->inherits("corvane::Spinner") && widget->isVisible()) return widget;
        return nullptr;
    }
};

TEST_F(Switcher, WithNoMatchFromTheList) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("Work on the parser: tokens")));
    // Ctrl+K from the list, as in the desktop's other programs, opens the switcher.
    ASSERT_TRUE(selectByMouse(QStringLiteral("Work on the parser: tokens")));
    ASSERT_TRUE(waitFor([] { return QApplication::focusWidget() == sessionList(); }));
    person.press(QStringLiteral("ctrl+k"));
    ASSERT_TRUE(waitFor([] { return field() && field()->hasFocus() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    pause(std::chrono::milliseconds(300));
    const QRect place = onScreen(field());
    const QRect cardPlace = onScreen(card());
    look(QStringLiteral("with-rows"));

    person.type(QStringLiteral("zqxjvw"));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Nothing matches.")) != nullptr; }))
        << visibleText().toStdString();
    pause(std::chrono::milliseconds(300));
    const QImage grab = look(QStringLiteral("no-match"));
    // The field stays where it was, at the card's top.
    EXPECT_EQ(onScreen(field()), place) << "the field moved";
    EXPECT_EQ(onScreen(card()).topLeft(), cardPlace.topLeft()) << "the card moved";
    // The words are drawn under the field, inset from the card's edge as the field's row is, on the card's
    // ground; then the footer with its Esc hint, at the card's foot.
    const QRect inCard = inWindow(onScreen(card()));
    const QColor ground = colorAt(grab, inCard.topLeft() + QPoint(inCard.width() / 2, 4));
    // The card's own edge aside.
    const QRect words = inWindow(onScreen(showing(QStringLiteral("Nothing matches.")))).adjusted(3, 0, -3, 0);
    const QRect ink = drawnBox(grab.copy(words), ground, 40).translated(words.topLeft());
    ASSERT_FALSE(ink.isEmpty()) << "the words are not drawn";
    EXPECT_GE(ink.left() - inCard.left(), 12) << "the words touch the card's edge";
    const QRect fieldBox = inWindow(place);
    EXPECT_GT(ink.top(), fieldBox.bottom());
    EXPECT_LT(ink.top() - fieldBox.bottom(), 48) << "the words are far below the field";
    QLabel* close = nullptr;
    for (QLabel* label : card()->findChildren<QLabel*>())
        if (label->isVisible() && label->text() == u"Close") close = label;
    ASSERT_TRUE(close) << "no footer: " << visibleText().toStdString();
    const QRect closeBox = inWindow(onScreen(close));
    EXPECT_GT(closeBox.top(), ink.bottom());
    EXPECT_LT(inCard.bottom() - closeBox.bottom(), 24) << "the footer is not at the card's foot";
    EXPECT_FALSE(drawnBox(grab.copy(closeBox), ground, 40).isEmpty()) << "the footer is not drawn";

    // Escape closes it.
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([] { return field() == nullptr; }));
}

TEST_F(Switcher, SectionsAreTitledAndDividedThinly) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));
    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitFor([] { return field() && field()->hasFocus() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    // A folder's name brings its folders and its sessions, each under its title.
    person.type(QStringLiteral("orchard"));
    // A section title of the card.
    const auto titled = [](const QString& text) -> QWidget* {
        for (QLabel* label : card() ? card()->findChildren<QLabel*>() : QList<QLabel*>())
            if (label->isVisible() && label->text() == text) return label;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return titled(QStringLiteral("Folders")) && titled(QStringLiteral("Sessions")); }))
        << visibleText().toStdString();
    pause(std::chrono::milliseconds(300));
    const QImage grab = look(QStringLiteral("sections"));
    const QRect inCard = inWindow(onScreen(card()));
    const QColor ground = colorAt(grab, inCard.topLeft() + QPoint(inCard.width() / 2, 4));

    // Each title's words stand 8 pixels in from the list, in line with the rows' symbols, with room above
    // and below them.
    // The last folder row, which the selection (on the first) leaves on the card's ground.
    QWidget* folderRow = nullptr;
    for (QWidget* widget : card()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->inherits("corvane::FolderRowView") &&
            (!folderRow || onScreen(widget).top() > onScreen(folderRow).top()))
            folderRow = widget;
    ASSERT_TRUE(folderRow) << "no folder row";
    const QRect rowBox = inWindow(onScreen(folderRow));
    const QRect rowInk = drawnBox(grab.copy(rowBox), ground, 40).translated(rowBox.topLeft());
    ASSERT_FALSE(rowInk.isEmpty()) << "the folder row is not drawn";
    QWidget* list = folderRow->parentWidget();
    const QRect listBox = inWindow(onScreen(list));
    for (const QString& text : {QStringLiteral("Folders"), QStringLiteral("Sessions")}) {
        QWidget* title = titled(text);
        ASSERT_TRUE(title);
        // The title with what pads it: the list's line that holds it.
        while (title->parentWidget() && title->parentWidget() != list)
            title = title->parentWidget();
        const QRect titleBox = inWindow(onScreen(title));
        const QRect ink = drawnBox(grab.copy(titleBox), ground, 40).translated(titleBox.topLeft());
        ASSERT_FALSE(ink.isEmpty()) << text.toStdString() << " is not drawn";
        EXPECT_GE(ink.left() - listBox.left(), 8 + 6 - 1) << text.toStdString() << " is not inset";
        EXPECT_LE(std::abs(ink.left() - rowInk.left()), 2)
            << text.toStdString() << " at " << ink.left() << ", the rows' symbols at " << rowInk.left();
        EXPECT_GE(ink.top() - titleBox.top(), 4) << text.toStdString() << " has no room above";
        EXPECT_GE(titleBox.bottom() - ink.bottom(), 2) << text.toStdString() << " has no room below";
    }

    // The dividers under the field and over the footer are thin lines, faint against the card: one pixel
    // high, no darker than the card's own edge.
    const QColor edge = colorAt(grab, QPoint(inCard.center().x(), inCard.top()));
    const auto darkness = [&](const QColor& colour) { return ground.value() - colour.value(); };
    int dividers = 0;
    for (QWidget* widget : card()->findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->height() != 1 || widget->width() < card()->width() / 2) continue;
        ++dividers;
        const QRect line = inWindow(onScreen(widget));
        const int x = line.center().x();
        const QColor drawn = colorAt(grab, QPoint(x, line.top()));
        EXPECT_GT(darkness(drawn), 8) << "a divider at " << line.top() << " is not drawn";
        EXPECT_LE(darkness(drawn), darkness(edge) + 8)
            << "a divider at " << line.top() << " is drawn " << drawn.name().toStdString() << " on "
            << ground.name().toStdString() << ", darker than the card's edge " << edge.name().toStdString();
        for (const int y : {line.top() - 1, line.top() + 1})
            EXPECT_LE(std::abs(darkness(colorAt(grab, QPoint(x, y)))), 8) << "a divider at " << line.top() << " is thicker";
    }
    EXPECT_GE(dividers, 2) << "no divider under the field and over the footer";
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([] { return field() == nullptr; }));
}

TEST_F(Switcher, FindsByAWordAndOpens) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString bank = QStringLiteral("Import the bank files");
    // The index has read the transcripts once their folders are listed (folded or not): ledger's line is
    // listed and holds still.
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));

    // A word that only one prompt holds brings its session first within a second: the switcher's first row
    // names it.
    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitFor([this] { return window()->findChild<QWidget*>() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    look(QStringLiteral("switcher"));
    person.type(QStringLiteral("quinceberry"));
    EXPECT_TRUE(waitFor([&] { return switcherRows().value(0) == bank; }, std::chrono::seconds(1)))
        << switcherRows().join(u'|').toStdString();
    look(QStringLiteral("found"));

    // Typed faster than the answers come: once the last word is typed, no row of an earlier one shows first.
    // Every first row seen in the 1.5 s after the last key is the bank session's.
    for (int i = 0; i < 11; ++i) person.press(QStringLiteral("BackSpace"));
    person.type(QStringLiteral("orders"));
    for (int i = 0; i < 6; ++i) person.press(QStringLiteral("BackSpace"));
    person.type(QStringLiteral("quinceberry"));
    QStringList firsts;
    waitFor([&] {
        const QString first = switcherRows().value(0);
        if (!first.isEmpty() && (firsts.isEmpty() || firsts.last() != first)) firsts << first;
        return false;
    }, std::chrono::milliseconds(1500));
    EXPECT_EQ(firsts, QStringList{bank}) << "every first row after the last key";

    // Return opens it: the switcher goes (no rows show) and the window's title names the session; the
    // stopped session is resumed in its folder, in the terminal (a terminal shows, and the pane in ledger's
    // folder says "resumed").
    person.press(QStringLiteral("Return"));
    EXPECT_TRUE(waitFor([&] { return switcherRows().isEmpty() && window()->windowTitle().contains(bank); }))
        << window()->windowTitle().toStdString();
    EXPECT_TRUE(waitFor([this] {
        return terminal() && home().capturePane(home().folder(QStringLiteral("work/ledger")), false).contains(QStringLiteral("resumed"));
    }, std::chrono::seconds(10))) << "the session runs again in the terminal";
    // And the terminal draws its screen as tmux holds it: every cell of the view's grab against
    // `tmux capture-pane -e` of that pane.
    EXPECT_TRUE(terminalShowsPane(home().folder(QStringLiteral("work/ledger")), QStringLiteral("opened")));
}

TEST_F(Switcher, AReturnPressedWithTheWordsWaitsForTheirRows) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString bank = QStringLiteral("Import the bank files");
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));
    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitFor([] { return field() && field()->hasFocus() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    ASSERT_NE(switcherRows().value(0), bank) << "the first row before the words is another session's";

    // A fast typist's Alt+Return, before the search for the words has answered: the spinner says the
    // rows are still coming, and the session opened is the words' first, not the row selected before.
    person.type(QStringLiteral("quinceberry"));
    EXPECT_TRUE(spinner()) << "no spinner while the words are searched";
    person.press(QStringLiteral("alt+Return"));
    look(QStringLiteral("return-while-searching"));
    EXPECT_TRUE(waitFor([&] { return !field() && window()->windowTitle().contains(bank); }))
        << window()->windowTitle().toStdString();
    look(QStringLiteral("opened"));
}

TEST_F(Switcher, AHitOpensItsConversationAtTheMatchedPromptMarked) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    // A long conversation whose one old prompt holds a rare word, started where the transcript does not say
    // how (no entry point): its hit names its folder, not an unknown origin.
    const QString folder = home().folder(QStringLiteral("work/atlas"), true);
    const QString id = QStringLiteral("a1000000-0000-4000-8000-00000000a71a");
    QByteArray lines;
    const auto line = [&](const QString& role, const QString& text, int minute) {
        const QString at = QStringLiteral("@T1d%1:%2:00@")
                               .arg(10 + minute / 60, 2, 10, QChar(u'0'))
                               .arg(minute % 60, 2, 10, QChar(u'0'));
        QJsonObject message{{"role", role}};
        if (role == u"user")
            message.insert("content", text);
        else
            message.insert("content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}});
        QJsonObject record{
            {"type", role}, {"message", message}, {"timestamp", at}, {"cwd", folder}, {"sessionId", id}};
        lines += QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
    };
    for (int turn = 0; turn < 30; ++turn) {
        line(QStringLiteral("user"),
             turn == 3 ? QStringLiteral("Map the zephyrine routes onto the atlas grid")
                       : QStringLiteral("Step %1: go on with the atlas tiles").arg(turn),
             turn * 2);
        line(QStringLiteral("assistant"),
             QStringLiteral(
                 "Done with step %1.\n\nThe tiles of this step are drawn, checked against the grid and "
                 "saved; the next step picks up where this one ends.")
                 .arg(turn),
             turn * 2 + 1);
    }
    line(QStringLiteral("user"), QStringLiteral("Last of all, tidy the atlas folder"), 70);
    writeFile(home().filePath(QStringLiteral("claude/projects/") +
                              QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")),
                                                      QStringLiteral("-")) +
                              u'/' + id + QStringLiteral(".jsonl")),
              home().filled(lines));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("ledger")));

    person.press(QStringLiteral("ctrl+shift+k"));
    ASSERT_TRUE(waitFor([] { return field() && field()->hasFocus() && !switcherRows().isEmpty(); }))
        << visibleText().toStdString();
    person.type(QStringLiteral("zephyrine"));
    ASSERT_TRUE(waitFor([] { return switcherRows().size() == 1 && !spinner(); }, std::chrono::seconds(10)))
        << switcherRows().join(u'|').toStdString();
    // The hit names the folder it comes from, and says nothing of an unknown origin.
    QWidget* hit = nullptr;
    for (QWidget* widget : card()->findChildren<QWidget*>())
        if (widget->isVisible() && widget->inherits("corvane::SessionRowView")) hit = widget;
    ASSERT_TRUE(hit);
    const QString words = hit->accessibleName();
    EXPECT_TRUE(words.contains(QStringLiteral("atlas"))) << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("Unknown Origin"))) << words.toStdString();
    look(QStringLiteral("hit"));

    // Alt+Return shows it: its conversation opens at the prompt the word was found in, with the word
    // marked in find's colour, not at its end.
    person.press(QStringLiteral("alt+Return"));
    const QString matched = QStringLiteral("Map the zephyrine routes");
    const auto shown = [&](const QString& start) {
        for (const ListLine& line : conversationLines())
            if (line.text.startsWith(start)) return std::optional<ListLine>(line);
        return std::optional<ListLine>();
    };
    ASSERT_TRUE(waitFor([&] { return shown(matched).has_value(); })) << "the matched prompt is not in view";
    pause(std::chrono::milliseconds(300));
    ASSERT_TRUE(shown(matched)) << "the matched prompt went out of view";
    EXPECT_FALSE(shown(QStringLiteral("Last of all"))) << "the conversation shows its end";
    const QImage grab = look(QStringLiteral("at-the-match"));
    const QRect prompt = inWindow(shown(matched)->screen);
    int marked = 0;
    for (int y = prompt.top(); y <= prompt.bottom(); ++y)
        for (int x = prompt.left(); x <= prompt.right(); ++x)
            if (sameColor(colorAt(grab, QPoint(x, y)), QColor(255, 235, 0), 24)) ++marked;
    EXPECT_GT(marked, 40) << "the matched word is not marked";
}

} // namespace
} // namespace corvane::test

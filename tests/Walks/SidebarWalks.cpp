// Walk 2: the first start with transcripts and both agents: every folder listed, folding with the mouse, rows
// that show their name, last prompt and date, and help under the pointer.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QMainWindow>

namespace corvane::test {
namespace {

class Sidebar : public Walk {};

// The session rows listed under a folder's header, down to the next header.
QStringList rowsUnder(const QString& header, const QStringList& headers) {
    QStringList rows;
    bool inside = false;
    for (const ListLine& line : Walk::visibleListLines()) {
        if (headers.contains(line.text)) {
            inside = line.text == header;
            continue;
        }
        if (inside) rows << line.text;
    }
    return rows;
}

TEST_F(Sidebar, FoldersRowsAndHelp) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());

    // Every folder that exists is listed; the one that does not is not.
    const QStringList headers{"orchard-api", "orchard", "ledger", "notes"};
    ASSERT_TRUE(waitFor(
        [&] {
            for (const QString& header : headers)
                if (!listLine(header)) return false;
            return true;
        },
        std::chrono::seconds(20)))
        << "lines: " << visibleListLines().size();
    // Folders show as soon as their first session is read; the rest come, and rows take their titles, while
    // the welcome counts the sessions "so far…". A person looks at the rows once it has the whole count.
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("10 sessions in 4 folders")) != nullptr; },
                        std::chrono::seconds(60)))
        << visibleText().toStdString();
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("notes")));
    EXPECT_FALSE(listLine(QStringLiteral("retired")));
    look(QStringLiteral("list"));

    // "notes" starts folded (nothing of it ran lately): a click on its header unfolds it, another folds it;
    // its disclosure does the same.
    ASSERT_TRUE(rowsUnder(QStringLiteral("notes"), headers).isEmpty());
    const auto header = [&] { return listLine(QStringLiteral("notes"))->screen; };
    person.click(header().center());
    EXPECT_TRUE(waitFor([&] {
        return rowsUnder(QStringLiteral("notes"), headers) == QStringList{"Outline the quarterly review"};
    })) << "a click on the header unfolds the folder";
    look(QStringLiteral("unfolded"));
    person.click(header().center());
    EXPECT_TRUE(waitFor([&] { return rowsUnder(QStringLiteral("notes"), headers).isEmpty(); }))
        << "a second click folds it";
    person.click(QPoint(header().left() + 10, header().center().y()));
    EXPECT_TRUE(waitFor([&] { return !rowsUnder(QStringLiteral("notes"), headers).isEmpty(); }))
        << "a click on the disclosure unfolds it";

    // Each row draws its name and date on its first line and its last prompt on its second, inside the row.
    const QImage list = look(QStringLiteral("rows"));
    for (const QString& name :
         {QStringLiteral("Work on the parser: tokens"), QStringLiteral("Rate limit the login route"),
          QStringLiteral("Outline the quarterly review")}) {
        SCOPED_TRACE(name.toStdString());
        const std::optional<ListLine> row = listLine(name);
        ASSERT_TRUE(row);
        const QRect box = inWindow(row->screen);
        const QList<std::pair<int, int>> bands = inkBands(list, box.adjusted(4, 1, -4, -1));
        ASSERT_GE(bands.size(), 2) << "a name line and a prompt line";
        const QRect second(box.left(), bands[1].first, box.width(), bands[1].second - bands[1].first + 1);
        const QRect drawn = drawnBox(list.copy(second), colorAt(list, box.bottomRight() - QPoint(1, 1)), 40);
        EXPECT_GT(drawn.width(), box.width() / 3) << "the second line shows the last prompt";
        const QRect first(box.left(), bands[0].first, box.width(), bands[0].second - bands[0].first + 1);
        const QRect firstDrawn =
            drawnBox(list.copy(first), colorAt(list, box.bottomRight() - QPoint(1, 1)), 40);
        EXPECT_GT(firstDrawn.right(), box.width() * 3 / 4) << "the date at the right of the first line";
        EXPECT_LT(firstDrawn.right(), box.width()) << "inside the row";
    }

    // Resting the pointer on a row, then on a header, for a second shows their help.
    person.moveTo(listLine(QStringLiteral("Work on the parser: tokens"))->screen.center());
    pause(std::chrono::milliseconds(1100));
    EXPECT_TRUE(waitFor([] { return !tooltip().isEmpty(); }, std::chrono::seconds(2))) << "a row's help";
    person.moveTo(listLine(QStringLiteral("orchard"))->screen.center());
    pause(std::chrono::milliseconds(1100));
    EXPECT_TRUE(
        waitFor([] { return tooltip().contains(QStringLiteral("orchard")); }, std::chrono::seconds(2)))
        << "a header's help names its folder: " << tooltip().toStdString();
}

} // namespace
} // namespace corvane::test

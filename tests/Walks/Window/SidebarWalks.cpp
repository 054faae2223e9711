// Walk 2: the first start with transcripts and both agents: every folder listed, folding with the mouse, rows
// that show their name, last prompt and date, and help under the pointer; rows whose long names begin and end
// alike are drawn apart, also when the head they share is longer than the row; an archived session leaves the list
// for the "Archived" chip; the Open Sessions keep the order the person saw across quits and starts, a session
// restarted in between too.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace corvane::test {
namespace {

class Sidebar : public Walk {
protected:
    // Claude sessions in ~/work/beads named `names`, the i-th (n = first + i) asked "Bead <promptHead>n", at
    // 23:5n the day before, under the id `idHead`n.
    void placeBeads(WalkHome& walkHome, const QString& idHead, const QStringList& names, const QString& promptHead,
                    int first) {
        const QString beads = walkHome.folder(QStringLiteral("work/beads"), true);
        const QString projects = walkHome.filePath(QStringLiteral("claude/projects/")) +
                                 QString(beads).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), "-");
        for (int i = 0; i < names.size(); ++i) {
            const int n = first + i;
            const QString id = idHead + QString::number(n);
            const QString line =
                QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"Bead %1\"},"
                               "\"timestamp\":\"@T1d23:5%4:00@\",\"cwd\":\"@HOME@/work/"
                               "beads\",\"entrypoint\":\"cli\",\"sessionId\":\"%2\"}\n"
                               "{\"type\":\"ai-title\",\"aiTitle\":\"%3\",\"sessionId\":\"%2\"}\n")
                    .arg(promptHead + QString::number(n), id, names[i])
                    .arg(n);
            writeFile(projects + u'/' + id + QStringLiteral(".jsonl"), walkHome.filled(line.toUtf8()));
        }
    }
    // The beads' rows, once listed and grabbed as `grab`, draw their first lines apart from each other over the
    // left `share` of the row (where the time is not).
    void expectRowsDrawnApart(const QStringList& names, const QString& grab, double share) {
        ASSERT_TRUE(waitForSteadyLine(QStringLiteral("beads")));
        if (!listLine(names[0])) person.click(listLine(QStringLiteral("beads"))->screen.center());
        ASSERT_TRUE(waitForSteadyLine(names[2])) << "the folder's rows are not listed";
        const QImage list = look(grab);
        QList<QImage> drawn;
        int height = 0;
        for (const QString& name : names) {
            const std::optional<ListLine> row = listLine(name);
            ASSERT_TRUE(row) << name.toStdString();
            const QRect box = inWindow(row->screen);
            const QList<std::pair<int, int>> bands = inkBands(list, box.adjusted(4, 1, -4, -1));
            ASSERT_GE(bands.size(), 2) << "a name line and a prompt line";
            if (height == 0) height = bands[0].second - bands[0].first + 1;
            drawn << list.copy(QRect(box.left(), bands[0].first, int(box.width() * share), height));
        }
        for (int a = 0; a < drawn.size(); ++a)
            for (int b = a + 1; b < drawn.size(); ++b)
                EXPECT_GT(changedShare(drawn[a], drawn[b]), 0.0)
                    << names[a].toStdString() << " and " << names[b].toStdString() << " are drawn alike";
    }
};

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

// Where the ink of a row's first line ends before its widest gap (the space between the name with its badges
// and the time): a badge drawn after the name moves it right, whatever the fonts and the row's selection.
int nameAndBadgesEnd(const QImage& grab, const QRect& line) {
    const QRect inside = line & grab.rect();
    const QColor ground = colorAt(grab, QPoint(inside.right() - 1, inside.bottom()));
    const auto inked = [&](int x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const QColor c = grab.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                40)
                return true;
        }
        return false;
    };
    int lastInk = -1;
    int widest = 0;
    int endBeforeWidest = -1;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        if (!inked(x)) continue;
        if (lastInk >= 0 && x - lastInk - 1 > widest) {
            widest = x - lastInk - 1;
            endBeforeWidest = lastInk;
        }
        lastInk = x;
    }
    return endBeforeWidest;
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

// Three sessions of one folder whose names share a head longer than the row, and a long tail, and differ in
// one word between them: each row still draws its own, at the window's first width.
TEST_F(Sidebar, RowsOfNamesAlikeInAHeadLongerThanTheRowLookApart) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    walkHome.placeTranscripts();
    QStringList names;
    for (const QString end : {QStringLiteral("totals"), QStringLiteral("dates"), QStringLiteral("payees")})
        names << QStringLiteral("Read each record of the ledger and fix the %1 before the numbers are checked again")
                     .arg(end);
    placeBeads(walkHome, QStringLiteral("b3000000-0000-4000-8000-00000000000"), names, QString(), 0);
    ASSERT_TRUE(startProgram());
    expectRowsDrawnApart(names, QStringLiteral("rows-alike-in-a-long-head"), 3.0 / 4);
}

// Three sessions whose names differ only past their first words, and end alike: each row's name, as drawn,
// differs from the others'.
TEST_F(Sidebar, RowsOfNamesAlikeButForTheirMiddleLookApart) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    walkHome.placeTranscripts();
    QStringList names;
    for (int n = 2; n <= 4; ++n)
        names << QStringLiteral(
                     "Work on bead s1%1: read each record of the ledger, check its details and bump the numbers")
                     .arg(n);
    placeBeads(walkHome, QStringLiteral("b2000000-0000-4000-8000-00000000000"), names, QStringLiteral("s1"), 2);
    ASSERT_TRUE(startProgram());
    // The name's part of each row's first line: from its left to the middle of the row, where the date is not.
    expectRowsDrawnApart(names, QStringLiteral("rows-alike"), 2.0 / 3);
    if (HasFatalFailure()) return;

    // Once every session is counted, a later start counts them whole from its first look: its welcome never
    // says "so far" while its own pass reads what changed meanwhile.
    const QString whole = QStringLiteral("13 sessions in 5 folders");
    ASSERT_TRUE(waitFor([&] { return showing(whole) != nullptr; }, std::chrono::seconds(30)))
        << visibleText().toStdString();
    endProgram();
    ASSERT_TRUE(startProgram());
    QStringList counts;
    waitFor(
        [&] {
            if (QWidget* count = showing(QStringLiteral(" sessions in "), true))
                if (const QString text = qobject_cast<QLabel*>(count)->text();
                    counts.isEmpty() || counts.last() != text)
                    counts << text;
            return false;
        },
        std::chrono::seconds(3));
    look(QStringLiteral("welcome-again"));
    EXPECT_EQ(counts, QStringList{whole}) << "the counts the welcome showed";
}

// Archiving a session from its row's menu takes it out of the list and shows the "Archived" chip; the chip
// lists it again with its badge drawn after its name; unarchived, it loses the badge and the chip goes.
TEST_F(Sidebar, ArchivedSessionsLeaveTheListAndTheChipShowsThem) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("10 sessions in 4 folders")) != nullptr; },
                        std::chrono::seconds(60)))
        << visibleText().toStdString();
    const QString name = QStringLiteral("Rate limit the login route");
    ASSERT_TRUE(waitForSteadyLine(name));
    auto* chip = window()->findChild<QToolButton*>(QStringLiteral("archivedChip"));
    ASSERT_TRUE(chip);
    EXPECT_FALSE(chip->isVisible()) << "nothing is archived yet";

    // The first line of the row as drawn, and where its name (with any badge) ends.
    const auto nameEnd = [&](const QString& grab) {
        person.moveTo(window()->mapToGlobal(QPoint(window()->width() - 20, window()->height() - 20)));
        const std::optional<ListLine> row = listLine(name);
        if (!row) return -1;
        const QImage drawn = look(grab);
        const QRect box = inWindow(row->screen);
        const QList<std::pair<int, int>> bands = inkBands(drawn, box.adjusted(4, 1, -4, -1));
        if (bands.isEmpty()) return -1;
        return nameAndBadgesEnd(drawn, QRect(box.left() + 4, bands[0].first, box.width() - 8,
                                             bands[0].second - bands[0].first + 1));
    };
    const int plain = nameEnd(QStringLiteral("before-archiving"));
    ASSERT_GT(plain, 0);

    ASSERT_TRUE(pickFromMenu(listLine(name)->screen.center(), QStringLiteral("Archive")));
    EXPECT_TRUE(waitFor([&] { return !listLine(name) && chip->isVisible(); }))
        << "the archived session leaves the list and the chip shows";
    const QString told = QStringLiteral("Archived \u201C") + name + u'\u201D';
    EXPECT_TRUE(waitFor([&] { return showing(told, true) != nullptr; })) << visibleText().toStdString();
    look(QStringLiteral("archived-away"));

    person.click(chip);
    ASSERT_TRUE(waitForSteadyLine(name)) << "the chip lists the archived session";
    EXPECT_TRUE(chip->isChecked());
    const int badged = nameEnd(QStringLiteral("archived-shown"));
    EXPECT_GT(badged, plain + 8) << "the row draws its badge after the name: " << plain << " then " << badged;

    ASSERT_TRUE(pickFromMenu(listLine(name)->screen.center(), QStringLiteral("Unarchive")));
    EXPECT_TRUE(waitFor([&] {
        const int end = nameEnd(QStringLiteral("unarchived"));
        return end > 0 && end < badged;
    })) << "the badge goes";
    person.click(chip);
    EXPECT_TRUE(waitFor([&] { return !chip->isVisible(); })) << "nothing archived: the chip goes";
    EXPECT_TRUE(waitForSteadyLine(name)) << "the session is listed as before";
    look(QStringLiteral("unarchived-listed"));
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// The Open Sessions rows as drawn, top to bottom: the start of each one's spoken name.
QStringList openRowsShown() {
    QList<QWidget*> rows;
    for (QWidget* widget : Walk::visibleWidgets())
        if (widget->objectName() == u"openSessionRow") rows.append(widget);
    std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    QStringList names;
    for (const QWidget* row : rows)
        for (const QString& name : {QStringLiteral("Work on the parser"), QStringLiteral("Import the bank files")})
            if (row->accessibleName().contains(name)) names.append(name);
    return names;
}

class OpenOrder : public Walk {};

// Two sessions opened one after the other, the first restarted (so that its process is now the newer): across
// three quits leaving them running and three starts, the Open Sessions are where the person left them.
TEST_F(OpenOrder, OpenSessionsKeepTheirOrderAcrossQuitsAndStarts) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString orchard = home().folder(QStringLiteral("work/orchard"));
    const QString ledger = home().folder(QStringLiteral("work/ledger"));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), orchard));
    ASSERT_TRUE(clickListLine(QStringLiteral("ledger")));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Import the bank files"), ledger));
    ASSERT_TRUE(waitFor([] { return openRowsShown().size() == 2; })) << visibleText().toStdString();
    const QStringList seen = openRowsShown();

    // The first row's process restarted: it is launched after the second's now.
    QWidget* first = nullptr;
    for (QWidget* widget : visibleWidgets())
        if (widget->objectName() == u"openSessionRow" && widget->accessibleName().contains(seen.first()))
            first = widget;
    ASSERT_TRUE(first);
    const QString firstFolder = seen.first().startsWith(u"Work") ? orchard : ledger;
    const QStringList panesBefore = home().panes();
    ASSERT_TRUE(pickFromMenu(first->mapToGlobal(first->rect().center()), QStringLiteral("Restart Process")));
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList now = home().panes();
            return now.size() == 2 && now != panesBefore &&
                   home().capturePane(firstFolder, false).contains(QStringLiteral("resumed"));
        },
        std::chrono::seconds(30)))
        << home().panes().join(u'|').toStdString();
    ASSERT_TRUE(waitFor([&] { return openRowsShown() == seen; }))
        << "restarting kept the row in place: " << openRowsShown().join(u'|').toStdString();

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        endProgram();
        ASSERT_TRUE(startProgram());
        ASSERT_TRUE(waitFor([] { return openRowsShown().size() == 2; }, std::chrono::seconds(30)))
            << visibleText().toStdString();
        // Settled: the rows stay as they are for a while.
        pause(std::chrono::milliseconds(1500));
        EXPECT_EQ(openRowsShown(), seen) << "Alt+1 and Alt+2 changed places";
        look(QStringLiteral("open-sessions-%1").arg(start));
    }
}

} // namespace
} // namespace corvane::test

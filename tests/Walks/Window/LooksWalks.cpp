// Walk 11: the first window's looks, each claim with what shows it:
// - the welcome unfolds the newest folders within its limits (the session rows drawn are orchard-api's and
//   orchard's, ledger's folded);
// - symbols are icons or drawings, never filled discs (the toolbar's symbols and the rows' agent marks, both
//   agents' among them, read from a grab);
// - the menu bar is on the palette's colour (a grab's pixel right of its last menu);
// - a sheet has its frame (a grab's edge pixels around the New Session sheet).
#include "Walks/support/Walk.h"

#include "CorvaneUI/Look/ProviderMark.h"

#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWindow>

#include <functional>

namespace corvane::test {
namespace {

class Looks : public Walk {};

// Whether what is drawn in the box is one filled disc: ink (what differs from the box's corner) filling a
// square box as a circle fills its square, solid at its middle. A ring or a mark with a hole is a drawing.
bool isFilledDisc(const QImage& grab, const QRect& box) {
    const QImage part = grab.copy(box);
    const QColor ground = colorAt(part, QPoint(0, 0));
    const auto inkedAt = [&](int x, int y) { return !sameColor(part.pixelColor(x, y), ground, 40); };
    const QRect ink = drawnBox(part, ground, 40);
    if (ink.width() < 6 || std::abs(ink.width() - ink.height()) > 2) return false;
    int inked = 0;
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x)
            inked += inkedAt(x, y) ? 1 : 0;
    if (double(inked) / (ink.width() * ink.height()) <= 0.7) return false;
    const QPoint middle = ink.center();
    for (int y = middle.y() - 1; y <= middle.y() + 1; ++y)
        for (int x = middle.x() - 1; x <= middle.x() + 1; ++x)
            if (!inkedAt(x, y)) return false;
    return true;
}

// The eye itself: discs of the sizes symbols are drawn at are caught, whatever their colour; the agents'
// marks at the rows' size are not, the Codex mark's hole showing even when it is small.
TEST(LooksEye, CatchesFilledDiscsAndNothingElse) {
    const QColor ground(0xef, 0xef, 0xef);
    struct Case {
        const char* what;
        std::function<void(QPainter&, const QRectF&)> draw;
        bool disc;
    };
    const auto disc = [](QColor color) {
        return [color](QPainter& painter, const QRectF& box) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(box);
        };
    };
    const auto mark = [](ProviderID provider) {
        return [provider](QPainter& painter, const QRectF& box) {
            ProviderMark::paint(painter, box, provider, Qt::black, 1);
        };
    };
    const QList<Case> cases{
        {"a black disc", disc(Qt::black), true},
        {"a blue disc", disc(QColor(0x2a, 0x7a, 0xc8)), true},
        {"the Codex mark", mark(ProviderID::codex), false},
        {"the Claude Code mark", mark(ProviderID::claudeCode), false},
        {"a ring",
         [](QPainter& painter, const QRectF& box) {
             painter.setPen(QPen(Qt::black, 2));
             painter.drawEllipse(box.adjusted(1, 1, -1, -1));
         },
         false},
    };
    for (const Case& drawn : cases)
        for (const double side : {8.0, 10.0, 14.0, 18.0}) {
            QImage image(32, 32, QImage::Format_RGB32);
            image.fill(ground);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                drawn.draw(painter, QRectF(7, 7, side, side));
            }
            EXPECT_EQ(isFilledDisc(image, image.rect()), drawn.disc) << drawn.what << " of " << side << " px";
        }
}

TEST_F(Looks, SymbolsFramesAndTheMenuBar) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    // The window once every transcript is read, both agents' rows among them: the welcome's count is final.
    ASSERT_TRUE(waitFor(
        [] {
            QWidget* count = showing(QStringLiteral(" sessions in "), true);
            return count && !qobject_cast<QLabel*>(count)->text().contains(QStringLiteral("so far"));
        },
        std::chrono::seconds(30)))
        << visibleText().toStdString();
    // The welcome unfolds the newest folders as the rows come: at most three and eight sessions, so
    // orchard-api's three and orchard's three, ledger's three more folded. Each session row (two lines high)
    // is read with the folder header drawn above it; the grab waits until these are drawn and have stopped
    // moving, for the rows of the last batch read land after the count is final.
    const auto sessionRows = [] {
        QList<std::pair<QString, QRect>> rows;
        QString folder;
        for (const ListLine& line : listLines()) {
            if (line.screen.height() < 30)
                folder = line.text;
            else
                rows.append({folder, line.screen});
        }
        return rows;
    };
    const auto folders = [&] {
        QStringList names;
        for (const auto& row : sessionRows())
            names << row.first;
        return names;
    };
    const QStringList newest{QStringLiteral("orchard-api"), QStringLiteral("orchard-api"),
                             QStringLiteral("orchard-api"), QStringLiteral("orchard"), QStringLiteral("orchard"),
                             QStringLiteral("orchard")};
    QList<std::pair<QString, QRect>> lastRows;
    auto steadySince = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor(
        [&] {
            const QList<std::pair<QString, QRect>> rows = sessionRows();
            if (rows != lastRows) {
                lastRows = rows;
                steadySince = std::chrono::steady_clock::now();
            }
            return folders() == newest &&
                   std::chrono::steady_clock::now() - steadySince > std::chrono::milliseconds(500);
        },
        std::chrono::seconds(30)))
        << "the sessions drawn are of the folders " << folders().join(u',').toStdString();
    const QImage grab = look(QStringLiteral("window"));

    for (const QString& symbol :
         {QStringLiteral("Toggle the session list"), QStringLiteral("Toggle the file panel"),
          QStringLiteral("Toggle the terminal"), QStringLiteral("Show all sessions"),
          QStringLiteral("New session"), QStringLiteral("Session switcher")}) {
        QWidget* shown = named(symbol);
        ASSERT_TRUE(shown) << symbol.toStdString();
        EXPECT_FALSE(isFilledDisc(grab, inWindow(QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()))))
            << symbol.toStdString() << " is drawn as a filled disc";
    }
    // The rows' agent marks, at the left of each row's second line.
    int marks = 0;
    for (const ListLine& line : listLines()) {
        if (line.screen.height() < 30) continue;
        ++marks;
        const QRect row = inWindow(line.screen);
        EXPECT_FALSE(
            isFilledDisc(grab, QRect(row.left() + 20, row.top() + row.height() / 2, 24, row.height() / 2)))
            << line.text.toStdString() << ": its mark is a filled disc";
    }
    EXPECT_EQ(marks, 6) << "the unfolded folders' rows were looked at";

    // The menu bar's ground, right of its last menu, is the palette's.
    QMenuBar* bar = window()->menuBar();
    const QPoint blank = bar->mapTo(window(), QPoint(bar->width() - 10, bar->height() / 2));
    EXPECT_TRUE(sameColor(colorAt(grab, blank), bar->palette().color(QPalette::Window), 8))
        << colorAt(grab, blank).name().toStdString() << " against "
        << bar->palette().color(QPalette::Window).name().toStdString();

    // A sheet has its frame.
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] {
        return sheet() && sheet()->isActiveWindow() && sheet()->windowHandle() && sheet()->windowHandle()->isExposed();
    }));
    const QImage over = look(QStringLiteral("sheet"));
    EXPECT_TRUE(
        framed(over, QRect(sheet()->geometry().topLeft() - window()->geometry().topLeft(), sheet()->size())));
    person.press(QStringLiteral("Escape"));
}

} // namespace
} // namespace corvane::test

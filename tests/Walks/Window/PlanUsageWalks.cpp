// Walk: plan usage as a new user meets it, Claude Code's profile in the walk's home holding a plan reading:
// - the sidebar's foot shows the card with "Current session" and its share used (the card's words where it
//   draws them, and ink in the grab under them);
// - a click on the header folds it to the summary, which shows the share;
// - the program started again keeps it folded;
// - a session that reports a growing cost and carries no plan limits shows that cost in the status bar.
#include "Walks/support/Walk.h"

#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>

namespace corvane::test {
namespace {

class PlanUsageWalk : public Walk {
public:
    static PlanUsageCard* card() {
        for (QWidget* widget : visibleWidgets())
            if (auto* found = qobject_cast<PlanUsageCard*>(widget)) return found;
        return nullptr;
    }
    // Whether the grab holds ink (pixels unlike the card's ground) inside the rectangle of the card.
    bool inked(const QImage& grab, PlanUsageCard* shown, const QRectF& box) {
        const qreal ratio = grab.devicePixelRatio() > 0 ? grab.devicePixelRatio() : 1;
        const QPoint origin = inWindow(QRect(shown->mapToGlobal(QPoint(0, 0)), QSize(1, 1))).topLeft();
        const QRect area((origin + box.topLeft().toPoint()) * ratio, box.size().toSize() * ratio);
        const QColor ground = grab.pixelColor(area.bottomRight() + QPoint(2, 2));
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (grab.rect().contains(x, y) && !sameShade(grab.pixelColor(x, y), ground)) ++ink;
        return ink > 4;
    }
    static bool sameShade(const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
    }
};

TEST_F(PlanUsageWalk, TheCardFoldsStaysFoldedAndASessionWithoutAPlanShowsItsCost) {
    WalkHome& walkHome = makeHome(WalkHome::Agents::both);
    walkHome.placeTranscripts();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const QString resets = QDateTime::currentDateTimeUtc().addSecs(3 * 3600).toString(Qt::ISODate);
    writeFile(walkHome.filePath(QStringLiteral("claude/.claude.json")),
              R"({"oauthAccount":{"accountUuid":"acc-1","organizationType":"claude_max"},)"
              R"("cachedUsageUtilization":{"fetchedAtMs":)" +
                  QByteArray::number(nowMs) +
                  R"(,"accountUuid":"acc-1","utilization":{"five_hour":{"utilization":42.5,"resets_at":")" +
                  resets.toUtf8() + R"("},"seven_day":{"utilization":10}}}})");
    ASSERT_TRUE(startProgram());

    ASSERT_TRUE(waitFor([] { return card() && !card()->shown().readings.isEmpty(); }, std::chrono::seconds(20)))
        << "no card at the sidebar's foot";
    PlanUsageCard* shown = card();
    ASSERT_TRUE(waitFor([&] { return !shown->isAnimating(); }));
    const auto& limit = shown->shown().readings.first().limits.first();
    EXPECT_EQ(limit.title, "Current session");
    ASSERT_FALSE(limit.details.isEmpty());
    // "resets at …" or, within three hours of midnight, "resets tomorrow at …".
    EXPECT_TRUE(limit.details.first().startsWith(QStringLiteral("42% used, resets "))) << limit.details.first().toStdString();
    const QImage expanded = look(QStringLiteral("plan-usage-card"));
    EXPECT_TRUE(inked(expanded, shown, limit.row)) << "the limit's row is drawn";
    EXPECT_TRUE(inked(expanded, shown, limit.track)) << "its bar is drawn";
    const int sidebarBottom = window()->mapFromGlobal(shown->mapToGlobal(QPoint(0, shown->height()))).y();
    EXPECT_GT(sidebarBottom, window()->height() * 3 / 4) << "the card sits at the sidebar's foot";

    // The header folds it; the summary keeps the share.
    const QPoint header = shown->mapToGlobal(shown->shown().header.center().toPoint());
    person.click(header);
    ASSERT_TRUE(waitFor([&] { return !shown->shown().expanded; })) << "the header's click folds the card";
    EXPECT_TRUE(shown->summaryText().contains(QStringLiteral("42%"))) << shown->summaryText().toStdString();
    const QImage folded = look(QStringLiteral("plan-usage-folded"));
    EXPECT_TRUE(inked(folded, shown, shown->shown().header)) << "the summary is drawn in the header";

    // Started again, it stays folded.
    endProgram();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitFor([] { return card() && !card()->shown().summary.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(card()->shown().expanded) << "the fold is kept";

    // A session of Claude Code reports a cost and no plan limits: its cost shows in the status bar.
    const QString folder = walkHome.folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    ASSERT_TRUE(startWithNewSession(QStringLiteral("orchard"), QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor(
        [&] { return terminal() && walkHome.capturePane(folder, false).contains(QStringLiteral("Scripted")); },
        std::chrono::seconds(20)));
    ASSERT_TRUE(waitFor([this] { return !window()->windowTitle().contains(QStringLiteral("starting")); },
                        std::chrono::seconds(15)));
    // The first report is where the program starts counting; a later one that cost more, with no plan limits,
    // tells that the account pays per use. The agent reports each time it is told.
    const QRegularExpression dollars(QStringLiteral("^\\$\\d+\\.\\d\\d$"));
    const auto costShown = [&] {
        for (QWidget* widget : visibleWidgets())
            if (auto* label = qobject_cast<QLabel*>(widget); label && dollars.match(label->text()).hasMatch())
                return label->text();
        return QString();
    };
    person.click(terminal());
    for (int told = 1; told <= 6 && costShown().isEmpty(); ++told) {
        person.type(QStringLiteral("cost\n"));
        waitFor([&] {
            return walkHome.capturePane(folder, false).count(QStringLiteral("said: cost")) >= told;
        });
        waitFor([&] { return !costShown().isEmpty(); }, std::chrono::seconds(5));
    }
    EXPECT_FALSE(costShown().isEmpty()) << visibleText().toStdString();
    EXPECT_NE(costShown(), QStringLiteral("$1.25")) << "the first report only sets where counting starts";
    look(QStringLiteral("plan-usage-cost"));
}

} // namespace
} // namespace corvane::test

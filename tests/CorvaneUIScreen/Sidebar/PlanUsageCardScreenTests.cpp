// The plan usage card in a real window: what it draws of its readings, measured in grabs once the fills
// have settled, its summary when folded, and its header's fold kept in the defaults.
#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Limit = PlanUsage::Limit;
using Window = PlanUsage::Window;

// A card is run on a virtual clock: a test puts readings in a table, the clock's advance makes the
// watch ask for them, and the card lays out and draws what the watch then holds. Tests compare
// that layout with pixels grabbed from the window, with the accessible texts and with the stored
// defaults. Time for the watch and the card moves when a test advances the clock, while painting,
// exposure and animation need the real event loop, so most steps advance first and then wait. The
// small colour-counting helper turns a bar in the layout into a length measured in the grab.
struct CardWorld {
    QTemporaryDir folder;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date::fromUnix(1'800'000'000));
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    PlanUsageWatch watch{defaults, clock};
    QHash<ProviderID, PlanUsage> given;
    // Declared after the watch and the clock the card is built from, so the window, and the card
    // it owns, is destroyed before either of them.
    QWidget window;
    PlanUsageCard* card = nullptr;

    explicit CardWorld(int width = 280) {
        window.resize(width, 420);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the spare height, so the card sits at the bottom of the window at its
        // own height and can shrink when folded.
        column->addStretch(1);
        card = new PlanUsageCard(watch, *clock, &window);
        column->addWidget(card);
        // A copy of its own: this compiler moves a member named in co_return.
        watch.watch(
            [this]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
                // The table is read when the watch asks, so whatever was put in it before the
                // clock advanced is the answer.
                QHash<ProviderID, PlanUsage> answer = given;
                co_return answer;
            },
            5s, 5s);
    }
    Date now() const { return clock->now(); }
    // Replaces the whole table, then advances by the watch's five-second interval so that it reads
    // again. Every call therefore makes the clock five seconds later than the dates its caller
    // worked out. The wait is on the number of readings, and the table keeps one per provider, so
    // the list needs distinct providers.
    void show(QList<PlanUsage> readings) {
        given.clear();
        for (const PlanUsage& usage : readings) given.insert(usage.provider(), usage);
        clock->advance(5s);
        runUntil([&] { return watch.readings().size() == readings.size(); });
        if (!window.isVisible()) {
            window.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
        // A grab taken while a fill is still moving would measure a length between the old share
        // and the new one.
        runUntil([&] { return !card->isAnimating(); });
    }
    PlanUsage reading(QList<Limit> limits, ProviderID provider = ProviderID::claudeCode,
                      std::optional<QString> plan = QStringLiteral("Max")) const {
        // Dated at the present moment, so a reading made here is five seconds old once shown and
        // carries no age in its title row.
        return PlanUsage(provider, plan, std::move(limits), now(), PlanUsage::Source::usageCheck);
    }
    // Finds a limit by id in the card's current layout, across all agents, and gives null when it
    // is not laid out, as when the card is folded. The pointer leads into that layout, so look the
    // limit up again after showing new readings.
    const PlanUsageCard::LimitPlace* place(const QString& id) const {
        for (const auto& shown : card->shown().readings)
            for (const auto& limit : shown.limits)
                if (limit.id == id) return &limit;
        return nullptr;
    }
};

// The run of pixels near `color` on the track's middle line, in device pixels.
int paintedRun(const QImage& image, const QRectF& track, QWidget& card, const QColor& color) {
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // The track is in the card's coordinates and the image covers the whole window, so the card's
    // offset is added before scaling to device pixels.
    const QPoint origin = card.mapTo(card.window(), QPoint(0, 0));
    const int y = int((origin.y() + track.center().y()) * ratio);
    int run = 0;
    // The scan goes two pixels past each end of the track, so a fill that spills over its end is
    // counted too. It counts matching pixels and does not ask that they be adjacent.
    for (int x = int((origin.x() + track.left()) * ratio) - 2; x <= int((origin.x() + track.right()) * ratio) + 2; ++x)
        if (sameColor(colorAt(image, QPoint(x, y)), color, 60)) ++run;
    return run;
}

} // namespace

TEST(PlanUsageCardScreen, TheFillFollowsTheShareAndThePaceTickStaysInsideTheTrack) {
    CardWorld world;
    const Date reset = world.now().addingSeconds(3 * 86400);
    world.show({world.reading({Limit{Window::session(), 0, world.now().addingSeconds(18000), std::nullopt},
                               Limit{Window::weekly(), 0.5, reset, std::nullopt},
                               Limit{Window::weeklyModel(QStringLiteral("Opus")), 37, reset, std::nullopt},
                               Limit{Window::weeklyModel(QStringLiteral("Sonnet")), 250, reset, std::nullopt}})});
    ASSERT_TRUE(world.card->isVisible());
    const QImage image = grabWindow(&world.window);
    keepImages(QStringLiteral("plan-usage-fills"), {{QStringLiteral("card"), image}});
    const QColor accent = world.card->palette().color(QPalette::Highlight);
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    // The figures given above are percentages: 0.5 becomes 0.005 and 37 becomes 0.37, while 250 is
    // held at 1, a full bar.
    const struct {
        const char* id;
        double fraction;
    } cases[] = {{"session", 0}, {"weekly", 0.005}, {"weekly:Opus", 0.37}, {"weekly:Sonnet", 1}};
    for (const auto& c : cases) {
        const auto* limit = world.place(QString::fromLatin1(c.id));
        ASSERT_TRUE(limit) << c.id;
        EXPECT_DOUBLE_EQ(limit->fraction, c.fraction) << c.id;
        const QRectF fill = PlanUsageCard::fillRect(limit->track, c.fraction);
        const QColor ink = PlanUsageCard::tint(limit->mood, accent, world.card->palette());
        const int run = paintedRun(image, limit->track, *world.card, ink);
        // The tolerance is three points either way, room for the blended pixels at the fill's
        // ends. For the empty bar it means close to no pixels of the tint.
        EXPECT_NEAR(run, fill.width() * ratio, 3 * ratio) << c.id;
    }
    const auto* small = world.place(QStringLiteral("weekly"));
    // Half a percent of a 200-point track would be one point wide. A share this small is widened
    // to the track's height instead, but a share of exactly 0 draws nothing.
    EXPECT_DOUBLE_EQ(PlanUsageCard::fillRect(small->track, 0.005).width(), small->track.height()) << "a circle";
    EXPECT_TRUE(PlanUsageCard::fillRect(small->track, 0).isEmpty());
    EXPECT_DOUBLE_EQ(PlanUsageCard::fillRect(small->track, 1).width(), small->track.width());

    // The frame runs from 10 to 110, so the tick's left edge is expected at 10, at 109 and at
    // 59.5, which is half a point before the middle at 60.
    const QRectF frame(10, 0, 100, 10);
    EXPECT_DOUBLE_EQ(PlanUsageCard::tickRect(frame, 0).left(), frame.left()) << "against the left edge";
    EXPECT_DOUBLE_EQ(PlanUsageCard::tickRect(frame, 1).left(), frame.right() - 1) << "one point inside the right";
    EXPECT_DOUBLE_EQ(PlanUsageCard::tickRect(frame, 0.5).left(), 59.5) << "on a pixel boundary";
}

TEST(PlanUsageCardScreen, NothingCurrentTakesNoRoomAndAResetLimitReadsAsNoReading) {
    CardWorld world;
    world.show({});
    EXPECT_FALSE(world.card->isVisible());
    // The height must be 0 as well as the card hidden, since this is the height a layout would
    // reserve for it.
    EXPECT_EQ(world.card->heightForWidth(280), 0);

    world.show({world.reading({Limit{Window::session(), 80, world.now().addingSeconds(-1), std::nullopt}})});
    EXPECT_FALSE(world.card->isVisible()) << "a reading whose every limit has reset is not current";

    // One limit still running keeps the whole reading on the card. The session limit, past its
    // reset, stays in its place, but its 80% is no longer shown as a figure: the bar is empty and
    // the summary has a dash beside the weekly 30%.
    world.show({world.reading({Limit{Window::session(), 80, world.now().addingSeconds(-60), std::nullopt},
                               Limit{Window::weekly(), 30, world.now().addingSeconds(86400), std::nullopt}})});
    ASSERT_TRUE(world.card->isVisible());
    const auto* reset = world.place(QStringLiteral("session"));
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->fraction, 0) << "an empty bar";
    EXPECT_EQ(reset->emojiOpacity, 0.5);
    EXPECT_TRUE(reset->details.last().endsWith(QStringLiteral("no reading since"))) << reset->details.last().toStdString();
    EXPECT_EQ(world.card->shown().summary.first().values.first().text, QString(QChar(0x2013)));
    EXPECT_EQ(world.card->shown().summary.first().values.last().text, "30%");
}

TEST(PlanUsageCardScreen, TheSummaryShowsTwoLimitsAndDropsItsMarksWhenNarrow) {
    CardWorld world;
    // Folded before the first reading arrives, so the summary is what the card lays out from the
    // start.
    world.watch.setExpanded(false);
    world.show({world.reading({Limit{Window::session(), 12, std::nullopt, std::nullopt},
                               Limit{Window::weekly(), 34, std::nullopt, std::nullopt},
                               Limit{Window::weeklyModel(QStringLiteral("Opus")), 56, std::nullopt, std::nullopt}}),
                world.reading({Limit{Window::session(), 7, std::nullopt, std::nullopt}}, ProviderID::codex)});
    EXPECT_TRUE(world.card->shown().summaryHasMarks);
    // The third limit, Opus at 56%, is left out of the summary. The readings pass through a hash,
    // which has no fixed order, so this text also pins claude before codex.
    EXPECT_EQ(world.card->summaryText(), QStringLiteral("claude 12% \u00B7 34%  codex 7%"));
    EXPECT_TRUE(world.card->shown().readings.isEmpty()) << "folded, the rows are not drawn";
    keepImages(QStringLiteral("plan-usage-summary"), {{QStringLiteral("card"), grabWindow(&world.window)}});

    world.window.resize(150, 420);
    // The resize reaches the card through the window's layout, so the narrower summary is waited
    // for. At 150 points the agents' names go and the figures stay.
    runUntil([&] { return !world.card->shown().summaryHasMarks; });
    EXPECT_FALSE(world.card->shown().summaryHasMarks);
    EXPECT_EQ(world.card->summaryText(), QStringLiteral("12% \u00B7 34%  7%"));
}

// The card keeps its texts shaped between redraws: one whose texts changed must draw what a card new to
// those texts draws, title, detail lines and the age on the right alike.
TEST(PlanUsageCardScreen, ARedrawnCardDrawsItsChangedTextsAsANewCardDoes) {
    // A fixed date, not one counted from a card's clock: the two cards compared below stand at
    // slightly different times and must still name the same reset.
    const Date reset = Date::fromUnix(1'800'000'000 + 7200);
    const auto limits = [&](double used) {
        return QList<Limit>{Limit{Window::session(), used, reset, std::nullopt},
                            Limit{Window::weekly(), used / 2, reset.addingSeconds(86400), std::nullopt}};
    };
    // The rows' texts in device pixels, without the bars and their pace ticks, which move with the clock.
    const auto texts = [](CardWorld& world) {
        const QImage image = grabWindow(&world.window);
        const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
        const QPoint origin = world.card->mapTo(&world.window, QPoint(0, 0));
        const auto part = [&](const QRectF& box) {
            return image.copy(QRectF(box.translated(origin).topLeft() * ratio, box.size() * ratio).toAlignedRect());
        };
        // The order of the parts matters to the checks below: 0 is the agent's title row, 1 and 2
        // are the session's title and details, 3 and 4 the weekly limit's.
        QList<QImage> parts{part(world.card->shown().readings.first().titleRow)};
        for (const auto& place : world.card->shown().readings.first().limits) {
            // The title part stops two points above the track and the details begin three below
            // the emoji's box, which keeps the bar out of both.
            const double detailsTop = place.emojiBox.bottom() + 3;
            parts << part(QRectF(place.row.left(), place.row.top(), place.row.width(), place.track.top() - place.row.top() - 2))
                  << part(QRectF(place.row.left(), detailsTop, place.row.width(), place.row.bottom() - detailsTop));
        }
        return parts;
    };

    CardWorld changed;
    changed.show({changed.reading(limits(42))});
    const QList<QImage> before = texts(changed);
    // Older than twenty minutes: the title row gains its age.
    changed.clock->advance(1300s);
    PlanUsage older(ProviderID::claudeCode, QStringLiteral("Max"), limits(43), changed.now().addingSeconds(-1300),
                    PlanUsage::Source::usageCheck);
    changed.show({older});
    ASSERT_FALSE(changed.card->shown().readings.first().updated.isEmpty());
    const QList<QImage> after = texts(changed);

    CardWorld fresh;
    fresh.clock->advance(1300s);
    // Counted from the start, the first card draws at 1310 s a reading dated 5 s, so 1305 s old.
    // This one draws at 1305 s a reading dated 5 s before the start, so 1310 s old. Both come to
    // 21 whole minutes, and the next line makes sure the labels agree before pixels are compared.
    fresh.show({PlanUsage(ProviderID::claudeCode, QStringLiteral("Max"), limits(43), fresh.now().addingSeconds(-1305),
                          PlanUsage::Source::usageCheck)});
    ASSERT_EQ(fresh.card->shown().readings.first().updated, changed.card->shown().readings.first().updated);
    const QList<QImage> drawn = texts(fresh);
    ASSERT_EQ(after.size(), drawn.size());
    EXPECT_TRUE(before[0] != after[0]) << "the title row gained its age";
    EXPECT_TRUE(before[2] != after[2]) << "the session's detail line changed";
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == drawn[i]) << "part " << i << " "
                                      << keepImages(QStringLiteral("plan-usage-redrawn-") + QString::number(i),
                                                    {{QStringLiteral("redrawn"), after[i]}, {QStringLiteral("new"), drawn[i]}})
                                             .toStdString();
}

TEST(PlanUsageCardScreen, AReadingShowsItsAgeOnlyOnceItIsOlderThanTwentyMinutes) {
    CardWorld world;
    // Dated 1171 seconds back. Showing it adds 5, giving 1176, under the limit of 1200; the
    // 30-second advance below brings it to 1206, just over, which reads as 20 minutes.
    const PlanUsage fresh(ProviderID::claudeCode, QStringLiteral("Max"),
                          {Limit{Window::session(), 10, std::nullopt, std::nullopt}},
                          world.now().addingSeconds(30 - 1201), PlanUsage::Source::usageCheck);
    world.show({fresh});
    ASSERT_FALSE(world.card->shown().readings.isEmpty());
    EXPECT_EQ(world.card->shown().readings.first().updated, QString()) << "1176 s is not yet stale";
    // The next redraw comes from the card's own 30-second timer, on one new date.
    const Date drawn = world.card->shownAt();
    world.clock->advance(30s);
    // The date of the last drawing comes from the virtual clock, so a later one proves that the
    // card redrew after the advance.
    EXPECT_TRUE(runUntil([&] { return world.card->shownAt() > drawn; }));
    ASSERT_FALSE(world.card->shown().readings.isEmpty());
    EXPECT_EQ(world.card->shown().readings.first().updated, "updated 20 min ago");
}

TEST(PlanUsageCardScreen, TheHeaderFoldsTheCardAndTheDefaultsKeepIt) {
    CardWorld world;
    world.show({world.reading({Limit{Window::session(), 42, world.now().addingSeconds(3600), std::nullopt}})});
    ASSERT_TRUE(world.watch.isExpanded());
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(world.card);
    ASSERT_TRUE(spoken);
    ASSERT_EQ(spoken->childCount(), 3) << "the header, the agent's title row, its one limit";
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Name), "Plan usage");
    EXPECT_EQ(spoken->child(0)->text(QAccessible::Value), "Expanded");
    EXPECT_EQ(spoken->child(2)->text(QAccessible::Name), "Claude Code Current session");
    EXPECT_EQ(spoken->child(2)->text(QAccessible::Value), world.place(QStringLiteral("session"))->accessibleValue);
    EXPECT_TRUE(spoken->child(2)->text(QAccessible::Value).startsWith(QStringLiteral("42% used, resets ")));
    const int expandedHeight = world.card->height();
    // Taken in the card's own coordinates while it is expanded and used again for the second
    // click, so the header has to stay at the same place in the card when it folds.
    const QPoint header = world.card->shown().header.center().toPoint();
    QTest::mouseClick(world.card, Qt::LeftButton, {}, header);
    EXPECT_FALSE(world.watch.isExpanded());
    EXPECT_EQ(world.defaults.value(PlanUsageWatch::expandedKey), QJsonValue(false));
    // The watch and the defaults change during the click itself, but the card's new height comes
    // with a later layout and has to be waited for.
    EXPECT_TRUE(runUntil([&] { return world.card->height() < expandedHeight; }));
    EXPECT_TRUE(spoken->child(0)->text(QAccessible::Value).startsWith(QStringLiteral("Collapsed")));
    QTest::mouseClick(world.card, Qt::LeftButton, {}, header);
    EXPECT_TRUE(world.watch.isExpanded());
    EXPECT_EQ(world.defaults.value(PlanUsageWatch::expandedKey), QJsonValue(true));
}

TEST(PlanUsageCardScreen, TheFillAnimatesToItsNewShareAndTheWindowMayCloseMeanwhile) {
    auto world = std::make_unique<CardWorld>();
    const Date reset = world->now().addingSeconds(3600);
    world->show({world->reading({Limit{Window::session(), 20, reset, std::nullopt}})});
    EXPECT_DOUBLE_EQ(world->card->drawnFraction(ProviderID::claudeCode, QStringLiteral("session")), 0.2)
        << "a first reading is drawn at once";
    // The table is filled directly because show() waits for the animation to end, and this test
    // needs to catch the card in the middle of it.
    world->given = {{ProviderID::claudeCode, world->reading({Limit{Window::session(), 80, reset, std::nullopt}})}};
    world->clock->advance(5s);
    ASSERT_TRUE(runUntil([&] { return world->card->isAnimating(); }));
    EXPECT_LT(world->card->drawnFraction(ProviderID::claudeCode, QStringLiteral("session")), 0.8);
    const auto* place = world->place(QStringLiteral("session"));
    ASSERT_TRUE(place);
    EXPECT_TRUE(place->pace) << "the tick moves at once";
    // Destroys the window and card with the fill still between 0.2 and 0.8. The event loop then
    // runs for 400 ms, so that anything left of the animation or the timers would fire now, within
    // this test.
    world.reset();
    runUntil([] { return false; }, 400ms);
}

// A mood's emoji is drawn only where a font has it: a desktop without an emoji font shows no empty boxes.
TEST(PlanUsageCardScreen, OnlyTextTheFontsHaveCountsAsDrawable) {
    const QFont font = QApplication::font();
    struct Case {
        const char* name;
        QString text;
        bool drawn;
    };
    const QList<Case> cases = {
        {"letters", QStringLiteral("Usage"), true},
        {"a character no font has", QString::fromUcs4(U"\U0010FFFD"), false},
        {"letters around it", QStringLiteral("a") + QString::fromUcs4(U"\U0010FFFD") + QStringLiteral("b"), false},
        {"nothing", QString(), false},
    };
    // A single character without a glyph makes the whole text undrawable, even between letters
    // that have one, and empty text does not count as drawable either.
    for (const Case& c : cases)
        EXPECT_EQ(PlanUsageCard::fontsDraw(c.text, font), c.drawn) << c.name;
}

TEST(PlanUsageCardScreen, BadFiguresAndLongNamesDrawAsPlainText) {
    CardWorld world(240);
    // The same string serves as a model's name and as the plan's name, so markup and extreme
    // length reach both places where such text is drawn.
    const QString name = QStringLiteral("**bold** <b>html</b> ") + QString(10000, u'x');
    const Date past = world.now().addingSeconds(-5);
    world.show({world.reading({Limit{Window::session(), std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt},
                               Limit{Window::weekly(), -5, std::nullopt, std::nullopt},
                               Limit{Window::weeklyModel(name), 1e308, std::nullopt, std::nullopt},
                               Limit{Window::other(QStringLiteral("burst"), std::nullopt), 250, past, std::nullopt}},
                              ProviderID::claudeCode, name),
                world.reading({Limit{Window::session(), 3, std::nullopt, std::nullopt}}, ProviderID::codex)});
    ASSERT_TRUE(world.card->isVisible());
    const QImage image = grabWindow(&world.window);
    keepImages(QStringLiteral("plan-usage-bad-input"), {{QStringLiteral("card"), image}});
    // A figure that is not a number is written as a dash and gives an empty bar. Of the others, -5
    // is held at 0 and 1e308 at a full bar.
    EXPECT_EQ(world.place(QStringLiteral("session"))->details.first(), QStringLiteral("\u2013 used"));
    EXPECT_EQ(world.place(QStringLiteral("session"))->fraction, 0);
    EXPECT_EQ(world.place(QStringLiteral("weekly"))->fraction, 0);
    // The limit's id carries the model's name at its full length, however much of it fits in the
    // row.
    EXPECT_EQ(world.place(QStringLiteral("weekly:") + name)->fraction, 1);
    EXPECT_EQ(world.card->shown().readings.size(), 2) << "the other agent's reading stays";
    EXPECT_LE(world.card->width(), 240);
}

// Walk: an agent's format notice and the launcher's count, on a session bus of the walk's own, each claim
// with what shows it:
// - a transcript the agent garbles shows, within 15 s, the banner naming Claude Code (its words among the
//   window's visible labels, and its orange ground drawn in the grab where the banner is);
// - Dismiss takes the banner away (the words go from the screen);
// - a session waiting for a permission sends the launcher entry "count" 1, and answered "count-visible" false
//   (the Update signals a listener on the bus received);
// - the program started again shows no banner, and its defaults file keeps the notice and its dismissal;
// - a session stopped while the next tab's session has ended with an error: the "Stopped" capsule stands
//   below that tab's banner, not over it (their places on the screen, and the grab).
#include "Walks/support/Walk.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"
#include "CorvaneUI/Workspace/EndedBanner.h"
#include "CorvaneUI/Workspace/StopNoticeView.h"

#include "support/LauncherUpdates.h"
#include "support/PrivateBus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QPointer>

namespace corvane::test {
namespace {

class Notices : public Walk {
public:
    static QWidget* banner() {
        for (QWidget* widget : visibleWidgets())
            if (qobject_cast<FormatNoticeBanner*>(widget)) return widget;
        return nullptr;
    }
    // How many pixels of the rectangle are tinted towards orange (red well above blue) over the window's
    // ground.
    static int orangePixels(const QImage& grab, const QRect& box) {
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); y += 2)
            for (int x = box.left(); x <= box.right(); x += 2) {
                if (!grab.rect().contains(x, y)) continue;
                const QColor pixel = grab.pixelColor(x, y);
                if (pixel.red() - pixel.blue() > 12) ++count;
            }
        return count;
    }
};

TEST_F(Notices, AGarbledTranscriptAndAWaitingSession) {
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    LauncherUpdates launcher(bus.connect(QStringLiteral("dock")));
    ASSERT_TRUE(launcher.isListening());
    launcherBus = bus.connect(QStringLiteral("program"));

    makeHome(WalkHome::Agents::both).placeTranscripts();
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(startProgram());
    // The sheet offers the folders the index knows: a person waits for them to show.
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    EXPECT_FALSE(banner()) << "no notice at first";

    // A session of Claude Code from the New Session sheet.
    ASSERT_TRUE(startWithNewSession(QStringLiteral("orchard"), QStringLiteral("Claude Code")));
    ASSERT_TRUE(waitFor(
        [&] { return terminal() && home().capturePane(folder, false).contains(QStringLiteral("Scripted")); },
        std::chrono::seconds(20)));
    ASSERT_TRUE(waitFor([this] { return !window()->windowTitle().contains(QStringLiteral("starting")); },
                        std::chrono::seconds(15)));

    person.click(terminal());
    person.type(QStringLiteral("garble\n"));
    ASSERT_TRUE(waitFor([&] {
        return home().capturePane(folder, false).contains(QStringLiteral("said: garble"));
    })) << home().capturePane(folder, false).toStdString();
    ASSERT_TRUE(waitFor([] { return banner() != nullptr; }, std::chrono::seconds(15)))
        << "no banner within 15 s: " << visibleText().toStdString();
    EXPECT_TRUE(showing(QStringLiteral("Corvane can\u2019t make sense of part of Claude Code"), true))
        << visibleText().toStdString();
    EXPECT_TRUE(
        showing(QStringLiteral("3 of the prompts and replies in a transcript could not be read"), true))
        << visibleText().toStdString();
    QWidget* shown = banner();
    const QRect place = inWindow(QRect(shown->mapToGlobal(QPoint(0, 0)), shown->size()));
    const QImage grab = look(QStringLiteral("format-banner"));
    EXPECT_GT(orangePixels(grab, place), place.width() * place.height() / 8)
        << "the banner's ground is drawn where it stands";

    person.click(button(QStringLiteral("Dismiss")));
    EXPECT_TRUE(waitFor([] { return banner() == nullptr; })) << "Dismiss takes the banner away";
    EXPECT_FALSE(showing(QStringLiteral("make sense of part of Claude Code"), true));

    // The launcher's count follows a session that waits for the person.
    const auto lastUpdate = [&launcher] {
        return launcher.updates().isEmpty() ? std::optional<LauncherUpdates::Update>()
                                            : launcher.updates().last();
    };
    person.click(terminal());
    person.type(QStringLiteral("ask\n"));
    EXPECT_TRUE(waitFor([&] { return lastUpdate() && lastUpdate()->count() == 1; }, std::chrono::seconds(15)))
        << "updates received: " << launcher.updates().size();
    if (lastUpdate()) {
        EXPECT_EQ(lastUpdate()->application, "application://corvane.desktop");
        EXPECT_EQ(lastUpdate()->countVisible(), true);
    }
    person.type(QStringLiteral("answer\n"));
    EXPECT_TRUE(waitFor([&] { return lastUpdate() && lastUpdate()->countVisible() == false; },
                        std::chrono::seconds(15)))
        << "updates received: " << launcher.updates().size();

    // Started again: the dismissed notice stays away, and the defaults file holds both.
    endProgram();
    ASSERT_TRUE(startProgram());
    EXPECT_FALSE(banner()) << visibleText().toStdString();
    QFile file(UserDefaults::standardPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonObject defaults = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray notices = defaults.value(QStringLiteral("formatNotices")).toArray();
    ASSERT_EQ(notices.size(), 1) << QJsonDocument(defaults).toJson().toStdString();
    EXPECT_EQ(notices.first().toObject().value(QStringLiteral("source")), "transcripts");
    EXPECT_EQ(defaults.value(QStringLiteral("formatNoticesDismissed")).toArray(),
              QJsonArray{QStringLiteral("claude.transcripts@2.1.3")});
    EXPECT_TRUE(waitFor([] { return terminal() != nullptr; }, std::chrono::seconds(20)));
    EXPECT_FALSE(banner()) << "the health loop's first look raises nothing new";
}

TEST_F(Notices, TheStopNoticeStandsBelowTheNextTabsBanner) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(waitForSteadyLine(QStringLiteral("orchard")));
    const QString orchard = home().folder(QStringLiteral("work/orchard"));
    for (const QString& folder : {QStringLiteral("orchard"), QStringLiteral("ledger")}) {
        ASSERT_TRUE(startWithNewSession(folder, QStringLiteral("Claude Code")));
        ASSERT_TRUE(waitFor(
            [&] {
                return terminal() && home()
                                         .capturePane(home().folder(QStringLiteral("work/") + folder), false)
                                         .contains(QStringLiteral("Scripted"));
            },
            std::chrono::seconds(20)));
    }
    const auto shown = [](auto* none) -> decltype(none) {
        for (QWidget* widget : visibleWidgets())
            if (auto* found = qobject_cast<decltype(none)>(widget)) return found;
        return nullptr;
    };
    // Ledger's agent fails: its tab shows the banner that says how it ended.
    person.click(terminal());
    person.type(QStringLiteral("fail\n"));
    ASSERT_TRUE(waitFor([&] { return shown(static_cast<EndedBanner*>(nullptr)) != nullptr; },
                        std::chrono::seconds(15)))
        << visibleText().toStdString();

    // Orchard's tab in front, its session stopped: ledger's tab comes in front with its banner.
    person.press(QStringLiteral("ctrl+shift+Page_Up"));
    ASSERT_TRUE(waitFor([&] { return !shown(static_cast<EndedBanner*>(nullptr)) && terminal(); }))
        << visibleText().toStdString();
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return button(QStringLiteral("Stop Process")) != nullptr; }));
    person.click(button(QStringLiteral("Stop Process")));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(orchard).isEmpty(); }, std::chrono::seconds(10)));
    QPointer<StopNoticeView> notice;
    ASSERT_TRUE(waitFor([&] { return (notice = shown(static_cast<StopNoticeView*>(nullptr))) != nullptr; }))
        << visibleText().toStdString();
    QPointer<EndedBanner> banner;
    ASSERT_TRUE(waitFor([&] { return (banner = shown(static_cast<EndedBanner*>(nullptr))) != nullptr; }))
        << "the next tab is not in front: " << visibleText().toStdString();
    pause(std::chrono::milliseconds(300));
    look(QStringLiteral("stopped-over-banner"));
    ASSERT_TRUE(notice && banner) << "the notice or the banner went: " << visibleText().toStdString();
    const QRect capsule(notice->mapToGlobal(QPoint(0, 0)), notice->size());
    const QRect ended(banner->mapToGlobal(QPoint(0, 0)), banner->size());
    EXPECT_FALSE(capsule.intersects(ended)) << "the capsule covers the banner";
    EXPECT_GE(capsule.top(), ended.bottom()) << "the capsule stands below the banner";
}

} // namespace
} // namespace corvane::test

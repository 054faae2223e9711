// The windows' notice columns over one format watch: a banner per notice in the watch's order, and a
// dismissal in one window taking the banner from every window.
#include "../Window/AppModelSupport.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/Root/NoticeColumn.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// Both transcripts in this test share the path "/t"; their notices differ by agent, and the
// problem text is what tells the banners apart.
UnreadTranscript unreadAt(double modifiedAt, const QString& problem) {
    return UnreadTranscript{.path = QStringLiteral("/t"), .modifiedAt = Date(modifiedAt), .problem = problem};
}

// Walks the layout by index, so the texts come back in the order the banners stand in the column.
// An item whose widget is not a FormatNoticeBanner is skipped.
QStringList bannerDetails(NoticeColumn& column) {
    QStringList details;
    for (int i = 0; i < column.layout()->count(); ++i)
        if (auto* banner = qobject_cast<FormatNoticeBanner*>(column.layout()->itemAt(i)->widget()))
            details.append(banner->findChild<QLabel*>(QStringLiteral("detail"))->text());
    return details;
}

} // namespace

TEST_F(WindowModelTest, EveryWindowShowsTheWatchsNoticesAndADismissalTakesThemFromAll) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    FormatWatch watch(defaults, Date(1000), QStringLiteral("b"), clock);
    // Both models get a pointer to the same watch. It is declared before them and before the
    // columns, so it is destroyed after all of them.
    const auto withWatch = [&watch](AppModel::Services& services) { services.formatWatch = &watch; };
    auto first = makeAdjusted(withWatch);
    auto second =
        makeAdjusted(withWatch, WindowID::openingOnto(SessionKey::session(
                                    ProviderID::claudeCode, ProviderSessionID(QStringLiteral("x")))));
    NoticeColumn one(workspaceModel(*first), standardRootParts(*first).notices);
    NoticeColumn other(workspaceModel(*second), standardRootParts(*second).notices);
    EXPECT_TRUE(one.shown().isEmpty());

    // The Codex trouble arrives first but carries the later sighting, 3000 against 2000, so a
    // column in order of arrival would put "later" on top and fail below.
    watch.observe({{ProviderInstance::local(ProviderID::codex),
                    ParseHealth{.notUnderstood = {unreadAt(1500, "later")}}}},
                  Date(3000));
    watch.observe({{ProviderInstance::local(ProviderID::claudeCode),
                    ParseHealth{.notUnderstood = {unreadAt(1500, "earlier")}}}},
                  Date(2000));
    EXPECT_EQ(bannerDetails(one).size(), 2) << "refreshed on the watch's change";
    // An ASSERT, because first() below needs a list that is not empty.
    ASSERT_EQ(bannerDetails(other).size(), 2);
    EXPECT_TRUE(bannerDetails(other).first().startsWith("Earlier. ")) << "in the watch's order";

    auto* banner = qobject_cast<FormatNoticeBanner*>(one.layout()->itemAt(0)->widget());
    banner->dismissButton()->click();
    // Neither the transcript nor an installation gave a version, so nothing follows the @ in the
    // key.
    EXPECT_EQ(watch.dismissed(), QSet<QString>{QStringLiteral("claude.transcripts@")});
    ASSERT_EQ(bannerDetails(one).size(), 1);
    EXPECT_TRUE(bannerDetails(one).first().startsWith("Later. "));
    EXPECT_EQ(bannerDetails(other), bannerDetails(one));
}

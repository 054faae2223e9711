// The tab strip in a real window: key hints on the first tabs, a pinned tab's pin and an idle tab faded.

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/SessionTab.h"
#include "CorvaneUI/Workspace/TabStrip.h"
#include "support/screen/Screenshots.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Gives these tests a suite name of their own on top of the shared fixture.
class TabStripScreenTest : public WindowModelTest {};

// The key must be a valid raw key, as the result of fromRaw is dereferenced unchecked.
SessionSummary stripScreenSession(const QString& key, const QString& name, bool pinned, Date lastActivity) {
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(key)};
    fields.provider = ProviderID::codex;
    fields.displayName = name;
    fields.isPinned = pinned;
    fields.lastActivityAt = lastActivity;
    return SessionSummary(std::move(fields));
}

TEST_F(TabStripScreenTest, HintsAPinnedTabAndAFadedOne) {
    // Keeps the settings file apart from the user's own. Declared first, so the folder is removed
    // last, after the defaults and settings that use it; the model holds a pointer to `settings`
    // and is likewise declared after it.
    QTemporaryDir defaultsFolder;
    UserDefaults defaults(defaultsFolder.filePath(QStringLiteral("defaults.json")));
    AppSettings settings(defaults, QDir::homePath());
    settings.setFadesIdleOpenSessions(true);
    auto model = makeAdjusted([&](AppModel::Services& s) { s.settings = &settings; });
    const Date now = clock->now();
    // All ages derive from one reading of the clock. The first two sessions were active just now,
    // the third 3 * 86400 = 259200 seconds ago, three days, enough for the deep fade.
    open.list({stripScreenSession("codex:pinned", "Pinned work", true, now),
               stripScreenSession("codex:fresh", "Fresh work", false, now),
               stripScreenSession("codex:old", "Old work", false, now.addingSeconds(-3 * 86400))});

    QWidget window;
    // The darkness checks below compare against fixed levels, so they need a known light ground.
    paintWhite(window);
    auto* column = new QVBoxLayout(&window);
    auto* strip = new TabStrip(workspaceModel(*model), &window);
    column->addWidget(strip);
    window.resize(640, 60);
    window.show();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const qreal ratio = window.devicePixelRatioF();
    // Turns a widget's box into device pixels of the grab. At a ratio of 1.5, a box at (10, 4) of
    // 20 by 10 becomes one at (15, 6) of 30 by 15.
    const auto onScreen = [&](QWidget* widget) {
        const QRect box(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        return QRect((QPointF(box.topLeft()) * ratio).toPoint(), (QSizeF(box.size()) * ratio).toSize());
    };

    // Fatal, because the loop below indexes the tabs 0 to 2.
    ASSERT_EQ(strip->tabs().size(), 3);
    EXPECT_TRUE(strip->rebuildsEveryMinute());
    for (int i = 0; i < 3; ++i) {
        auto* hint = strip->tabs()[i]->findChild<QLabel*>();
        ASSERT_TRUE(hint && hint->isVisible());
        EXPECT_EQ(hint->text(), QStringLiteral("Alt+%1").arg(i + 1));
        // A visible label could still be blank on screen; a pixel darker than 200 shows that its
        // text was drawn. The image is kept only on failure, since the message is evaluated only
        // then.
        EXPECT_LT(darkest(grab, onScreen(hint)), 200) << keepImages("StripHint", {{"grab", grab}}).toStdString();
    }
    SessionTab* pinned = strip->tab(*SessionKey::fromRaw("codex:pinned"));
    SessionTab* fresh = strip->tab(*SessionKey::fromRaw("codex:fresh"));
    SessionTab* old = strip->tab(*SessionKey::fromRaw("codex:old"));
    ASSERT_TRUE(pinned && fresh && old);
    EXPECT_EQ(fresh->inputs().state.fade, IdleFade::none);
    EXPECT_EQ(old->inputs().state.fade, IdleFade::deep);

    // The faded tab's title is drawn lighter than the fresh one's (the face comes first in a tab's row).
    QWidget* freshFace = fresh->layout()->itemAt(0)->widget();
    QWidget* oldFace = old->layout()->itemAt(0)->widget();
    ASSERT_TRUE(freshFace && oldFace);
    // The margin of 40 keeps small differences in text smoothing from passing as a fade: if the
    // fresh title's darkest pixel is 30, the old one's has to be above 70.
    EXPECT_GT(darkest(grab, onScreen(oldFace)), darkest(grab, onScreen(freshFace)) + 40)
        << keepImages("StripFade", {{"grab", grab}}).toStdString();

    // Only the pinned tab draws a pin; the others hold nothing between the title and the hint.
    QWidget* pin = nullptr;
    // The pin is recognised by its size of 8 by 10 alone, so a change of that size has to be made
    // here too. Only direct children are searched, which leaves out anything inside the face.
    for (QWidget* child : pinned->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->size() == QSize(8, 10)) pin = child;
    ASSERT_TRUE(pin && pin->isVisible());
    EXPECT_LT(darkest(grab, onScreen(pin)), 230) << keepImages("StripPin", {{"grab", grab}}).toStdString();
    for (SessionTab* unpinned : {fresh, old})
        for (QWidget* child : unpinned->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->size() == QSize(8, 10)) {
                // An unpinned tab may hold a hidden pin or none at all; both pass.
                EXPECT_FALSE(child->isVisible());
            }
    // Kept on success too, unlike the images above, so that the strip can be looked at after any
    // full run.
    keepImages("TabStrip", {{"strip", grab}});
}

} // namespace

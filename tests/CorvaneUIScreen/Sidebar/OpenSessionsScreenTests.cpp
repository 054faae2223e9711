// The Open Sessions rows as a real window system shows them: the front session's bar in the theme's accent
// raised to contrast, and an idle row fainter than a fresh one.
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/Sidebar/OpenSessionsSection.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "support/screen/Screenshots.h"

#include <QDir>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// Three open sessions are given to a window model, drawn in a real window and measured in one
// grab. The fixture adds settings with the idle fade switched on, and the test hands them over
// among the services the model is made from, so they are in place before a row is built. Each
// row's state is asserted before its pixels are compared, which tells a wrong state apart from
// wrong drawing.
class OpenSessionsScreenTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        defaults = std::make_unique<UserDefaults>(QDir(defaultsFolder.path()).filePath("defaults.json"));
        settings = std::make_unique<AppSettings>(*defaults, QStringLiteral("/home/p"));
        settings->setFadesIdleOpenSessions(true);
    }
    // The base teardown runs while the settings are still alive. They then go before the defaults
    // they were built on, which are destroyed with the fixture.
    void TearDown() override {
        WindowModelTest::TearDown();
        settings.reset();
    }

    QTemporaryDir defaultsFolder;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
};

} // namespace

TEST_F(OpenSessionsScreenTest, TheFrontBarAndAFadedRow) {
    const double now = 1'000'000;
    clock->setNow(Date(now));
    auto model = makeAdjusted([&](AppModel::Services& s) { s.settings = settings.get(); });
    const auto tab = [&](const QString& key, double activity) {
        return summary(SummaryRow{.key = key,
                                  .project = corvane::test::folder(QStringLiteral("/work/site")),
                                  .activity = activity,
                                  .name = QStringLiteral("Mend the parser")});
    };
    // Apart from their keys the three differ in age alone: 0, 60 and 172,800 seconds before now,
    // the last old enough for the deep fade asserted below.
    open.add(tab("claude:front", now));
    open.add(tab("claude:fresh", now - 60));
    open.add(tab("claude:idle", now - 2 * 86400));
    model->tabs().reveal(tab("claude:front", now));

    QWidget window;
    window.setFixedSize(320, 200);
    paintWhite(window);
    auto* section = new OpenSessionsSection(sidebarModel(*model), {}, &window);
    section->setGeometry(window.rect());
    window.show();
    section->refresh();
    const QImage grab = grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const QString kept = keepImages("OpenSessionsRows", {{"grab", grab}});
    const qreal ratio = window.devicePixelRatioF();

    OpenSessionRow* front = section->row(key("claude:front"));
    ASSERT_TRUE(front->inputs().state.isInFront);
    ASSERT_TRUE(front->inputs().state.frontTheme);
    const QRectF bar =
        InFrontHighlight::barRect(QRectF(front->rect()), InFrontHighlight::Edge::leading, 6, Qt::LeftToRight);
    // The bar's rectangle is in the row's own coordinates, so its centre is mapped to the window
    // and then scaled to the device pixels the grab is read in.
    const QPoint barCentre = front->mapTo(&window, bar.center().toPoint()) * ratio;
    const ThemeColor expected = InFrontHighlight::barColor(front->inputs().state.frontTheme->accent(),
                                                           Appearance::isDark(window.palette()));
    EXPECT_TRUE(sameColor(colorAt(grab, barCentre), QColor(expected.red, expected.green, expected.blue), 12))
        << kept.toStdString();

    OpenSessionRow* fresh = section->row(key("claude:fresh"));
    OpenSessionRow* idle = section->row(key("claude:idle"));
    ASSERT_EQ(idle->inputs().state.fade, IdleFade::deep);
    const auto textBox = [&](OpenSessionRow* row) {
        const QRect box(row->mapTo(&window, QPoint(40, 2)), QSize(140, row->height() - 4));
        return QRect(box.topLeft() * ratio, box.size() * ratio);
    };
    // A higher value is a lighter pixel. Both rows draw the same name in the same box, so the
    // difference of more than 40 comes from the fade and not from the letters.
    EXPECT_GT(darkest(grab, textBox(idle)), darkest(grab, textBox(fresh)) + 40) << kept.toStdString();
}

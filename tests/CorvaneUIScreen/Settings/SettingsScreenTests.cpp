// The settings window in a real window system: each page at its size, the orange lines drawn orange, and
// the General page worked from the keyboard alone.
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/AppStatus/UpdatesTestSupport.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/GeneralSettingsView.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "CorvaneUI/Settings/UpdateSettings.h"
#include "support/screen/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace corvane::test::updates {
namespace {

// The order of the members matters: settings and planUsage are built from the world's defaults,
// home and clock, so the world comes first and is destroyed last.
struct SettingsScreen {
    UpdatesWorld world;
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(*world.defaults, world.home.path());
    std::unique_ptr<PlanUsageWatch> planUsage =
        std::make_unique<PlanUsageWatch>(*world.defaults, world.clock);

    // The models are plain pointers into this struct, which must therefore outlive the view given
    // them. The updates' model is left unset; the first test adds it later.
    SettingsView::Models models() {
        return {.settings = settings.get(), .planUsage = planUsage.get(), .home = world.home.path()};
    }
};

// The share of the widget's pixels in the grab that are near `color`.
double shareNear(const QImage& grab, QWidget* widget, const QColor& color) {
    // The grab counts device pixels while the widget measures in logical ones. At a ratio of 2, a
    // label of 100 by 20 at (10, 30) is cut out as 200 by 40 at (20, 60).
    const qreal ratio = widget->devicePixelRatioF();
    const QRect box(widget->mapTo(widget->window(), QPoint(0, 0)) * ratio, widget->size() * ratio);
    const QImage part = grab.copy(box);
    int near = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            const QColor seen = part.pixelColor(x, y);
            // The differences of the three channels are added up. Against (250, 150, 0), a pixel
            // of (240, 170, 10) is 40 away and counts; one of (250, 190, 20) is 60 away and
            // doesn't.
            if (std::abs(seen.red() - color.red()) + std::abs(seen.green() - color.green()) +
                    std::abs(seen.blue() - color.blue()) <
                60)
                ++near;
        }
    // An empty cut gives 0 and avoids a division by zero.
    return part.isNull() ? 0 : double(near) / (part.width() * part.height());
}

TEST(SettingsScreens, EachPageShowsAtItsOwnSizeAndFillsInWithoutReopening) {
    SettingsScreen screen;
    SettingsView view(screen.models());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.windowTitle(), "Settings");
    EXPECT_EQ(view.tabs(),
              (QList<SettingsTab>{SettingsTab::general, SettingsTab::agents, SettingsTab::claudeApp,
                                  SettingsTab::themes}))
        << "no Remote Computers tab without a machines model";
    EXPECT_EQ(view.tabButton(SettingsTab::agents)->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    struct Case {
        SettingsTab tab;
        int width;
    };
    // The order matters: General comes first because the window opens on it, and the grabs are
    // later picked out by their position in this list.
    const QList<Case> cases{{SettingsTab::general, GeneralSettingsView::pageWidth},
                            {SettingsTab::agents, AgentSettingsView::pageWidth},
                            {SettingsTab::claudeApp, PhoneSettingsView::pageWidth}};
    QList<std::pair<QString, QImage>> grabs;
    // Both start out unset and are filled in on the General page; the later pages are compared
    // with what was measured there.
    QSize size;
    QPoint tabAt;
    for (const Case& given : cases) {
        SCOPED_TRACE(SettingsView::title(given.tab).toStdString());
        // Before its tab is clicked, General is the one page that exists; the other two must still
        // be null.
        EXPECT_EQ(view.page(given.tab) != nullptr, given.tab == SettingsTab::general)
            << "built when first shown";
        view.tabButton(given.tab)->click();
        ASSERT_NE(view.page(given.tab), nullptr);
        ASSERT_TRUE(runUntil([&] { return view.page(given.tab)->isVisible(); }));
        // The condition is never true, so this simply runs the event loop for 50 ms and lets the
        // page finish its layout and painting before the grab.
        runUntil([] { return false; }, std::chrono::milliseconds(50));
        const QImage grab = grabWindow(&view);
        grabs.append({SettingsView::title(given.tab), grab});
        // Each page at its own width, in a window of one width for every tab, the widest tab's beside a
        // scroll bar, whose tabs stay where they are; the window is as high as the page, which fills it.
        EXPECT_EQ(view.page(given.tab)->width(), given.width);
        // A scroll area holds its page inside a viewport, so the area itself is two parents up.
        const auto* frame = qobject_cast<QScrollArea*>(view.page(given.tab)->parentWidget()->parentWidget());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(view.width(),
                  ThemeSettingsView::tabSize.width() + frame->verticalScrollBar()->sizeHint().width());
        if (!size.isValid()) size = view.size();
        EXPECT_EQ(view.width(), size.width());
        // The page's bottom edge, in the window's coordinates, must lie at or below the window's
        // own, so that no bare strip is left under the page.
        EXPECT_GE(view.page(given.tab)->mapTo(&view, QPoint(0, view.page(given.tab)->height())).y(),
                  view.height());
        if (tabAt.isNull()) tabAt = view.tabButton(SettingsTab::general)->mapTo(&view, QPoint(0, 0));
        EXPECT_EQ(view.tabButton(SettingsTab::general)->mapTo(&view, QPoint(0, 0)), tabAt);
        EXPECT_TRUE(view.tabButton(given.tab)->isChecked());
        // The page's content reaches down into the window, whatever the fonts' heights.
        EXPECT_GT(view.page(given.tab)->height(), view.tabButton(given.tab)->height() * 2);
    }
    // The Claude App tab is in front now, so isVisible would be false for everything on the Agents
    // page. isHidden asks whether the widget itself was hidden, whichever tab is showing.
    EXPECT_FALSE(view.agents()->section(ProviderID::claudeCode).checking->isHidden());
    EXPECT_FALSE(view.agents()->section(ProviderID::codex).checking->isHidden());
    EXPECT_TRUE(view.agents()->section(ProviderID::codex).updateRow->isHidden()) << "no update model yet";
    EXPECT_TRUE(view.claudeApp()->logEmpty()->isVisible());

    // Start-up hands over the updates' model while the window is open.
    view.showTab(SettingsTab::general);
    EXPECT_EQ(view.general()->updateSettings(), nullptr);
    // The updates' model doesn't exist until this call, so the models are put together afresh and
    // handed to the view that is already open.
    screen.world.make();
    SettingsView::Models later = screen.models();
    later.appUpdates = screen.world.updates.get();
    view.setModels(later);
    // The General page was built without this part and must gain it in place, with no reopening.
    ASSERT_NE(view.general()->updateSettings(), nullptr);
    EXPECT_TRUE(runUntil([&] { return view.general()->updateSettings()->isVisible(); }));
    const QImage filled = grabWindow(&view);
    EXPECT_EQ(view.general()->width(), GeneralSettingsView::pageWidth);
    keepImages("SettingsPages", {{"General", grabs[0].second},
                                 {"Agents", grabs[1].second},
                                 {"Claude App", grabs[2].second},
                                 {"General with updates", filled}});
}

TEST(SettingsScreens, TheOrangeLinesAreDrawnInOrange) {
    SettingsScreen screen;
    // Two separate faults are set before the view is built: a path with no program at its end for
    // Claude, and an argument with an unclosed quote for Codex.
    screen.settings->setExecutable(screen.world.home.filePath("nothing/here/claude"), ProviderID::claudeCode);
    screen.settings->setExtraArguments("--model 'x", ProviderID::codex);
    SettingsView view(screen.models());
    view.show();
    // Pages are built when first shown, so the tab has to be opened before agents() is
    // dereferenced below.
    view.showTab(SettingsTab::agents);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    AgentSettingsView& agents = *view.agents();
    const AgentSettingsView::Section& claude = agents.section(ProviderID::claudeCode);
    const AgentSettingsView::Section& codex = agents.section(ProviderID::codex);
    // Whether the program can be run may be known only after a while, so that line is waited for;
    // the warning about the quote is expected to be there already.
    ASSERT_TRUE(runUntil([&] { return claude.notRunnable->isVisible(); }));
    ASSERT_TRUE(codex.argumentsWarning->isVisible());
    EXPECT_FALSE(codex.argumentsHelp->isVisible());
    EXPECT_FALSE(codex.notRunnable->isVisible());
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    const QImage grab = grabWindow(&view);
    const QString kept = keepImages("SettingsOrange", {{"agents", grab}});
    const QColor orange = NamedColor::orange().resolved(view.palette());
    // Letters cover little of their label, so a small share is enough: in a label of 300 by 20,
    // more than 60 of the 6000 pixels.
    EXPECT_GT(shareNear(grab, claude.notRunnable, orange), 0.01) << kept.toStdString();
    EXPECT_GT(shareNear(grab, codex.argumentsWarning, orange), 0.01) << kept.toStdString();
    EXPECT_LT(shareNear(grab, codex.arguments, orange), 0.001) << "the field itself is not orange";

    // Closing the quote brings the help back.
    codex.arguments->setFocus();
    // The cursor goes to the end with nothing selected, so the apostrophe is added after "--model
    // 'x" and neither replaces the text nor lands inside it.
    codex.arguments->end(false);
    QTest::keyClick(codex.arguments, Qt::Key_Apostrophe);
    EXPECT_EQ(screen.settings->extraArgumentsText().value(ProviderID::codex), "--model 'x'");
    EXPECT_TRUE(codex.argumentsHelp->isVisible());
    EXPECT_FALSE(codex.argumentsWarning->isVisible());
}

TEST(SettingsScreens, TheGeneralPageIsWorkedFromTheKeyboard) {
    SettingsScreen screen;
    int copyCallbacks = 0;
    screen.settings->onProgramsMayCopyChange = [&](bool) { ++copyCallbacks; };
    SettingsView view(screen.models());
    view.show();
    view.activateWindow();
    // QApplication::focusWidget gives null while no window of the program is active, so the focus
    // checks below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    GeneralSettingsView& general = *view.general();
    general.metaChoice(OptionAsMeta::left)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(
        runUntil([&] { return QApplication::focusWidget() == general.metaChoice(OptionAsMeta::left); }));

    // Tab goes from the picker through the switches in their order.
    const QList<QWidget*> expected{general.copySwitch(),
                                   general.foldSwitch(),
                                   general.orderSwitch(),
                                   general.fadeSwitch(),
                                   general.planSwitch(ProviderID::claudeCode),
                                   general.planSwitch(ProviderID::codex)};
    // Each Tab goes to whichever widget has the focus by then, so the walk follows the real chain.
    // The first Tab must leave the picker altogether and not stop at its next choice.
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << qPrintable(next->property("text").toString());
    }

    // Space flips the focused switch, once.
    general.copySwitch()->setFocus(Qt::TabFocusReason);
    // The switch has to start out on for this to turn it off. The count of 1 shows that one key
    // press doesn't report the change twice.
    QTest::keyClick(general.copySwitch(), Qt::Key_Space);
    EXPECT_FALSE(screen.settings->programsMayCopy());
    EXPECT_EQ(copyCallbacks, 1);
    screen.world.defaults->flush();
    // A stored false is asked for, which a missing value would not equal, so the choice must
    // really have been written.
    EXPECT_EQ(screen.world.defaults->value("ProgramsMayCopy"), QJsonValue(false));

    // Down moves the picker's choice and writes it.
    general.metaChoice(OptionAsMeta::left)->setFocus(Qt::TabFocusReason);
    // The arrow key both moves the focus within the picker and selects, so left becomes right
    // without a Space.
    QTest::keyClick(general.metaChoice(OptionAsMeta::left), Qt::Key_Down);
    EXPECT_EQ(screen.settings->optionAsMeta(), OptionAsMeta::right);
}

} // namespace
} // namespace corvane::test::updates

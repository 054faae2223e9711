// A window model over the real runner, with its own settings, and open tabs made from keys.
#pragma once

#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"

#include <QDir>

namespace corvane::test {

// Tests get windows from here that share one runner world and one settings object, both owned by
// the fixture. The windows only borrow them, so a window must be gone before TearDown.
class OpenListFixture : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        world = std::make_unique<runner::RunnerWorld>();
        // The defaults file lies in the world's support folder, so the world has to be made first.
        // The settings then take the defaults by reference.
        defaults = std::make_unique<UserDefaults>(
            QDir(world->support.path()).filePath(QStringLiteral("open-list-defaults.json")));
        settings = std::make_unique<AppSettings>(*defaults, QStringLiteral("/home/p"));
    }
    void TearDown() override {
        WindowModelTest::TearDown();
        settings.reset();
        world.reset();
    }

    std::unique_ptr<AppModel> window(WindowID id = WindowID::primary(), bool withRunner = true) {
        return makeAdjusted(
            [&](AppModel::Services& s) {
                // Without a runner the service is a null pointer and the rest of the window is
                // unchanged. The settings are passed either way.
                s.runner = withRunner ? world->runner.get() : nullptr;
                s.settings = settings.get();
            },
            std::move(id));
    }
    static SessionSummary openTab(const QString& key, double activity = 0,
                                  std::optional<QString> conversation = std::nullopt) {
        return summary(SummaryRow{.key = key, .activity = activity, .conversation = std::move(conversation)});
    }
    // The tabs are added to the open sessions in the order of the keys, with no activity and no
    // row in the store.
    void openAll(const QStringList& keys) {
        for (const QString& each : keys)
            open.add(openTab(each));
    }

    std::unique_ptr<runner::RunnerWorld> world;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppSettings> settings;
};

} // namespace corvane::test

/*
 * Drives an AppUpdates model end to end against a loopback HTTP server, a defaults file in a
 * temporary home and a virtual clock. A test stores the feed and other keys first, then calls
 * make, which builds the model over those defaults and wires its signals to the counters and the
 * window list. checkNow and the tests wait on these counters by running the event loop, while the
 * file helpers read the stored JSON back from disk.
 */
#pragma once

// A home with its defaults file, an update site on 127.0.0.1 and the updates' model over them.

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "support/Coroutines.h"
#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimeZone>

#include <memory>

namespace corvane::test::updates {

inline const QString thisRevision = QStringLiteral("0123456789ab");

inline UsageSystem debian() {
    return UsageSystem{.osMajor = 12,
                       .osName = QStringLiteral("Debian GNU/Linux"),
                       .architecture = UsageReport::Architecture::x86_64};
}

struct UpdatesWorld {
    TemporaryHome home;
    QString defaultsPath = home.filePath(QStringLiteral("config/Corvane/defaults.json"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(defaultsPath);
    LocalHttpServer site;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(800000000));
    // Declared after the defaults, site and clock, so it is destroyed before them.
    std::unique_ptr<AppUpdates> updates;
    QList<QPointer<QMessageBox>> windows;
    int ended = 0;
    int loaded = 0;

    // The site starts out announcing the same version and revision that make gives the build by
    // default.
    UpdatesWorld() { site.answerWith(LocalHttpServer::release("1.0", thisRevision.toUtf8())); }

    void setFeed(const QString& path = QStringLiteral("/feed")) {
        defaults->setValue(AppUpdates::feedKey, site.url(path));
    }
    void make(AppUpdates::Build build = {QStringLiteral("1.0"), thisRevision, QStringLiteral("/src/corvane")},
              LaunchLocation location = LaunchLocation::settled, UsageSystem system = debian()) {
        updates = std::make_unique<AppUpdates>(AppUpdates::Setup{.defaults = *defaults,
                                                                 .build = std::move(build),
                                                                 .location = location,
                                                                 .clock = clock,
                                                                 .calendar = Calendar(QTimeZone::utc()),
                                                                 .system = std::move(system)});
        updates->frontWindow = [] { return nullptr; };
        // The model is also the context object, so a second make drops these connections with the
        // old model, while the counters and window list carry on.
        QObject::connect(updates.get(), &AppUpdates::windowShown, updates.get(),
                         [this](QMessageBox* box) { windows.append(box); });
        QObject::connect(updates.get(), &AppUpdates::checkEnded, updates.get(), [this](bool wasLoaded) {
            ++ended;
            loaded += wasLoaded ? 1 : 0;
        });
    }
    // Checks as the person does and waits for the end.
    bool checkNow() {
        // Taken before the call, so a check that ends inside checkNow itself still counts. False
        // means 40 seconds passed with no end.
        const int before = ended;
        updates->checkNow();
        return runUntil([&] { return ended > before; }, std::chrono::seconds(40));
    }
    QMessageBox* openWindow() const {
        // Shown windows are never taken out of the list, so deleted ones (null pointers) and
        // hidden ones are skipped.
        for (const QPointer<QMessageBox>& box : windows)
            if (box && box->isVisible()) return box;
        return nullptr;
    }
    void closeWindows() {
        for (const QPointer<QMessageBox>& box : windows)
            if (box) box->done(0);
        // The condition is never true: this just runs the event loop for 20 ms so that work queued
        // by closing gets done.
        runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    QByteArray fileBytes() {
        // Pending changes have to reach the disk before the file is read.
        defaults->flush();
        return fileContents(defaultsPath);
    }
    QStringList usageKeys() const {
        QStringList keys;
        // Content that is not a JSON object gives an empty object here, and so an empty list.
        const QJsonObject stored = QJsonDocument::fromJson(fileContents(defaultsPath)).object();
        for (const QString& key : stored.keys())
            if (key.startsWith(u"Usage.")) keys.append(key);
        return keys;
    }
};

} // namespace corvane::test::updates

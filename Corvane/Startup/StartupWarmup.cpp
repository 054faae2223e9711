#include "Corvane/Startup/StartupWarmup.h"

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneUI/AppStatus/UsageSystem.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <dlfcn.h>
#include <thread>
#include <utility>

namespace corvane::StartupWarmup {

void beginBeforeApplication() {
    static std::atomic_flag begun = ATOMIC_FLAG_INIT;
    if (begun.test_and_set()) return;
    // Through the font library that Qt's font database loads anyway, looked up at run time like the display
    // rules' X library. Its loading may run on any thread; should Qt's own start meanwhile, it loads its own
    // copy, no slower than without this one.
    std::thread([] {
        void* library = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!library) return;
        using Init = int (*)();
        if (const auto init = reinterpret_cast<Init>(::dlsym(library, "FcInit"))) init();
        ::dlclose(library);
    }).detach();
    // The local time zone and the system's description, which the start-up object reads as it is made, before
    // the first window: Qt keeps the parsed zone, and the description's patterns stay compiled.
    std::thread([] {
        Calendar::current();
        UsageSystem::current();
    }).detach();
}

void begin() {
    static std::atomic_flag begun = ATOMIC_FLAG_INIT;
    if (begun.test_and_set()) return;
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->start([] { QFontDatabase::families(); });
    pool->start([] { QImageReader::supportedImageFormats(); });
    pool->start([] { QDBusConnection::sessionBus(); });
}

void readIconThemeSoon() {
    static bool asked = false;
    if (std::exchange(asked, true) || !QCoreApplication::instance()) return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        // The first look-up reads the theme's index and those it inherits; later ones find them read.
        if (const std::optional<QString> name = SymbolIcons::themeName(QStringLiteral("folder")))
            QIcon::hasThemeIcon(*name);
    });
}

} // namespace corvane::StartupWarmup

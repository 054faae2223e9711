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
#include <malloc.h>
#include <thread>
#include <utility>

namespace corvane::StartupWarmup {

namespace {

constexpr int heapRoom = 16 << 20;

} // namespace

void beginBeforeApplication() {
    static std::atomic_flag begun = ATOMIC_FLAG_INIT;
    if (begun.test_and_set()) return;
    // Before any thread allocates: a thread's heap is made with this much room. Without it, the readers that
    // map the first list's rows side by side grew theirs a page at a time, and each growth takes the lock on
    // the address space that every thread's page faults and heap growth wait on: the main thread, taking back
    // the held sessions meanwhile, waited on it for 10-20 ms. Room never touched costs no memory; a heap keeps
    // up to that much of what it frees for its next allocations.
    ::mallopt(M_TOP_PAD, heapRoom);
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

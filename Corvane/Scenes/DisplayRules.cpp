#include "Corvane/Scenes/DisplayRules.h"

#include <QtGlobal>

#include <cstdio>
#include <dlfcn.h>

namespace corvane::DisplayRules {

namespace {

using Disconnect = void (*)(void*);

// The connection that found the server answering, until `releaseProbe()`.
struct Probe {
    void* library = nullptr;
    void* connection = nullptr;
    Disconnect disconnect = nullptr;
} probe;

// Whether an X server answers on `display`, through the X client library that Qt's X platform loads
// anyway (looked up at run time, so the program needs no headers or link of its own for it). A connection
// that answered is held: an X server whose last client leaves resets itself, and the application's own
// connection would wait for that.
bool answers(const QByteArray& display) {
    void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library) return true; // Qt's X platform will say what is missing.
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
    bool reached = true;
    if (connect && hasError && disconnect) {
        void* connection = connect(display.constData(), nullptr);
        reached = connection && hasError(connection) == 0;
        if (reached && !probe.connection) {
            probe = {library, connection, disconnect};
            return true;
        }
        if (connection) disconnect(connection);
    }
    ::dlclose(library);
    return reached;
}

} // namespace

std::optional<QByteArray> platform(const QByteArray& requested, const QByteArray& display) {
    if (!requested.isEmpty()) return requested;
    if (!display.isEmpty()) return QByteArrayLiteral("xcb");
    return std::nullopt;
}

std::optional<std::string> refusal(const QByteArray& platform, const QByteArray& display) {
    // Only the X platform is refused here; another one that is asked for by name reports its own trouble.
    if (!platform.isEmpty() && !platform.startsWith("xcb")) return std::nullopt;
    if (display.isEmpty())
        return "corvane needs an X display, and DISPLAY is not set (under Wayland, XWayland provides one)";
    if (!answers(display)) return "corvane cannot reach the X display " + display.toStdString();
    return std::nullopt;
}

std::optional<int> apply() {
    const QByteArray display = qgetenv("DISPLAY");
    const std::optional<QByteArray> chosen = platform(qgetenv("QT_QPA_PLATFORM"), display);
    if (const auto why = refusal(chosen.value_or(QByteArray()), display)) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 2;
    }
    if (chosen) qputenv("QT_QPA_PLATFORM", *chosen);
    return std::nullopt;
}

void releaseProbe() {
    if (!probe.connection) return;
    probe.disconnect(probe.connection);
    ::dlclose(probe.library);
    probe = {};
}

} // namespace corvane::DisplayRules

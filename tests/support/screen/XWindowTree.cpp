/*
 * Answers questions about the X server's top-level windows, meaning the direct children of the
 * root. The search by name runs the external xwininfo program and parses its text, while the other
 * lookups ask the server through Xlib on a short-lived connection. The search by box builds on the
 * stacked list and relies on its order.
 */
#include "support/screen/XWindowTree.h"

#include <QProcess>
#include <QRegularExpression>

#include <X11/Xlib.h>

namespace corvane::test {

std::optional<WId> findTopLevelWindow(const QString& name, const QString& display) {
    QStringList arguments = {QStringLiteral("-root"), QStringLiteral("-children")};
    if (!display.isEmpty()) arguments << QStringLiteral("-display") << display;
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), arguments);
    // Covers a program that can't start, one still running after ten seconds, and one that reports
    // failure.
    if (!xwininfo.waitForFinished(10000) || xwininfo.exitCode() != 0) return std::nullopt;
    // One line per child of the root:     0x200030 "Name": ("class" "Class")  62x52+0+0  +0+0
    static const QRegularExpression child(QString::fromLatin1(R"re(^\s+(0x[0-9a-fA-F]+) "(.*)": \()re"));
    std::optional<WId> found;
    for (const auto& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const auto match = child.match(line);
        if (!match.hasMatch() || match.captured(2) != name) continue;
        // A second window of the same name makes the answer ambiguous, so the first match is
        // dropped too.
        if (found) return std::nullopt;
        found = static_cast<WId>(match.captured(1).toULongLong(nullptr, 16));
    }
    return found;
}

namespace {

// A connection of its own for one question, so that no toolkit's queue sees its replies.
struct Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

} // namespace

QList<WId> stackedTopLevelWindows() {
    QList<WId> stacked;
    Connection x;
    if (!x.display) return stacked;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &count)) return stacked;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Unmapped children are skipped; the rest keep XQueryTree's bottom-to-top order.
        if (XGetWindowAttributes(x.display, children[i], &attributes) && attributes.map_state == IsViewable)
            stacked.append(static_cast<WId>(children[i]));
    }
    if (children) XFree(children);
    return stacked;
}

std::optional<WId> topLevelWindowAt(const QRect& box) {
    Connection x;
    if (!x.display) return std::nullopt;
    std::optional<WId> found;
    // No break on a match: later windows are higher in the stack, so the last one to overwrite
    // `found` is the topmost.
    for (const WId window : stackedTopLevelWindows()) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(x.display, window, &attributes) &&
            QRect(attributes.x, attributes.y, attributes.width, attributes.height) == box)
            found = window;
    }
    return found;
}

std::optional<WId> focusedTopLevelWindow() {
    Connection x;
    if (!x.display) return std::nullopt;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.display, &focus, &revert);
    const Window rootWindow = DefaultRootWindow(x.display);
    // None and PointerRoot are not real windows, and the root has no parent to climb to.
    if (focus == None || focus == PointerRoot || focus == rootWindow) return std::nullopt;
    // Up the tree to the root's child that holds it.
    for (Window at = focus;;) {
        // With focus in C, inside B, inside A, inside the root, the climb goes C, B, A and returns
        // A.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x.display, at, &root, &parent, &children, &count)) return std::nullopt;
        // Only the parent matters here, but Xlib allocates the child list at each level.
        if (children) XFree(children);
        if (parent == rootWindow) return static_cast<WId>(at);
        at = parent;
    }
}

} // namespace corvane::test

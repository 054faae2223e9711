/*
 * Checks the terminal view in real windows on an X display, once for what it paints and once for
 * what it sends when keys are typed. The painting test feeds bytes to the view, grabs the window
 * and compares pixels with the theme and the menu bar's palette. The typing test sends key events
 * through the X server, so they pass through the platform's input handling, and reads the result
 * from a RecordingExecution. Typing changes the server's key mapping, so the test puts the key's
 * symbols back before it compares the texts.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "support/Coroutines.h"
#include "support/screen/Screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include <dlfcn.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Output that never comes (the test feeds the view itself); what is typed is kept.
class RecordingExecution final : public ExecutionIO {
public:
    QCoro::AsyncGenerator<QByteArray> output() override { co_return; }
    QCoro::Task<void> send(QByteArray bytes) override {
        // Pieces are joined in the order sent and nothing clears them, so a character split over
        // two calls still decodes as a whole.
        sent += bytes;
        co_return;
    }
    QCoro::Task<void> resize(int, int, CellPixels) override { co_return; }
    QByteArray sent;
};

// Gives the middle of a cell in the window's coordinates, which are also the grab's. The casts cut
// fractions off: with cells 9 wide, column 1 gives 13.5 and so 13 from the viewport's left edge.
QPoint cellCentre(const CorvaneTerminalView& view, int column, int row) {
    const QPoint origin = view.viewport()->mapTo(view.window(), QPoint(0, 0));
    return origin + QPoint(static_cast<int>((column + 0.5) * view.cellSize().width()),
                           static_cast<int>((row + 0.5) * view.cellSize().height()));
}

QColor rgbOf(const ThemeColor& color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace

// Under Xvfb the system's OpenGL is Mesa's software one: a window that composited the terminal with it
// once showed the terminal black and blanked its menu bar. With the default renderer, whether the view
// comes before the window shows or after, the cells are drawn and the menu bar keeps its colour.
TEST(TerminalScreen, TheTerminalDrawsAndLeavesTheMenuBarAloneWithTheDefaultRenderer) {
    // The test below speaks for the default renderer, so a change of that default stops it here
    // rather than letting it pass for another one.
    ASSERT_EQ(TerminalViewRegistry::defaultRenderer, TerminalViewRegistry::Renderer::raster);
    // Both rounds build their own registry, window and view, so the second starts with nothing
    // drawn by the first.
    for (const bool addedWhileShown : {false, true}) {
        const QString name = addedWhileShown ? QStringLiteral("added-while-shown") : QStringLiteral("before-shown");
        VirtualClock clock;
        TerminalViewRegistry registry(TerminalViewRegistry::defaultRenderer, QApplication::clipboard(), clock);
        QMainWindow window;
        window.menuBar()->addMenu(QStringLiteral("File"));
        window.resize(900, 500);
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        window.setCentralWidget(central);
        CorvaneTerminalView* view =
            registry.view(ExecutionID(), std::make_shared<RecordingExecution>(), std::nullopt, false);
        if (!addedWhileShown) layout->addWidget(view);
        window.show();
        if (addedWhileShown) {
            // The grab makes sure the window has been shown without the terminal before the view
            // joins it.
            ASSERT_FALSE(grabWindow(&window).isNull());
            layout->addWidget(view);
            // Giving a widget a visible parent does not show it at once, so it is shown
            // explicitly.
            view->show();
        }
        // Red fills columns 0 to 3, a plain space follows at 4, and the letters take 5 to 8.
        view->feed("\x1b[41m    \x1b[0m HHHH");
        // Frames come at most once a frame interval.
        runUntil([] { return false; }, std::chrono::milliseconds(200));
        const QImage image = grabWindow(&window);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        auto kept = [&] { return keepImages(name, {{QStringLiteral("window"), image}}).toStdString(); };
        const TerminalTheme& theme = registry.defaultTheme();
        // Sequence 41 selects background 41 - 40 = 1, hence entry 1 of the theme. Column 1 has red
        // cells on both sides.
        EXPECT_TRUE(sameColor(colorAt(image, cellCentre(*view, 1, 0)), rgbOf(theme.ansi()[1])))
            << name.toStdString() << " " << kept();
        const QPoint origin = view->viewport()->mapTo(&window, QPoint(0, 0));
        const QSizeF cell = view->cellSize();
        const QRect letters(origin.x() + static_cast<int>(5 * cell.width()), origin.y(),
                            static_cast<int>(4 * cell.width()), static_cast<int>(cell.height()));
        EXPECT_FALSE(drawnBox(image.copy(letters), rgbOf(theme.background())).isEmpty())
            << name.toStdString() << " " << kept();
        // The bar is a direct child of the window, so its geometry is already in the grab's
        // coordinates. The sample lies 10 pixels from the right end, well away from the single
        // menu at the left, where only the bar's own background shows.
        const QRect bar = window.menuBar()->geometry();
        EXPECT_TRUE(sameColor(colorAt(image, QPoint(bar.right() - 10, bar.center().y())),
                              window.menuBar()->palette().color(QPalette::Window)))
            << name.toStdString() << " " << kept();
        window.hide();
    }
}

namespace {

// Keys typed through the X server (the XTest extension), as a keyboard types them, with one key's symbols
// changed for the test's span. Loaded at run time: the test program links no X library of its own.
class XKeyboard {
public:
    // The display is opened only once both libraries are loaded and all six functions are found. A
    // set m_display therefore means that the function pointers are usable too; after a failure it
    // stays null and the object tests false.
    XKeyboard() {
        m_x11 = dlopen("libX11.so.6", RTLD_NOW);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!m_x11 || !m_xtst) return;
        // The casts write X's types by hand: void* for a Display pointer, unsigned char for a
        // KeyCode, unsigned long for a KeySym. The compiler cannot compare them with the library,
        // so a changed signature must be matched here.
        m_open = reinterpret_cast<void* (*)(const char*)>(dlsym(m_x11, "XOpenDisplay"));
        m_close = reinterpret_cast<int (*)(void*)>(dlsym(m_x11, "XCloseDisplay"));
        m_flush = reinterpret_cast<int (*)(void*)>(dlsym(m_x11, "XFlush"));
        m_keycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(m_x11, "XKeysymToKeycode"));
        m_change =
            reinterpret_cast<int (*)(void*, int, int, unsigned long*, int)>(dlsym(m_x11, "XChangeKeyboardMapping"));
        m_fake = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(m_xtst, "XTestFakeKeyEvent"));
        if (m_open && m_close && m_flush && m_keycode && m_change && m_fake) m_display = m_open(nullptr);
    }
    ~XKeyboard() {
        // The connection closes first because m_close points into libX11, which must still be
        // loaded. libXtst goes before the libX11 it builds on.
        if (m_display) m_close(m_display);
        if (m_xtst) dlclose(m_xtst);
        if (m_x11) dlclose(m_x11);
    }
    // Must be checked before map, keycode or type, which use the display and the function pointers
    // without a test of their own.
    explicit operator bool() const { return m_display != nullptr; }

    // Gives a key its two symbols, plain and shifted.
    void map(unsigned keycode, unsigned long plain, unsigned long shifted) {
        unsigned long symbols[2] = {plain, shifted};
        // Two symbols per key and one key, so the array holds exactly 2 × 1 entries. The new
        // mapping applies to the whole server, not just to this connection.
        m_change(m_display, static_cast<int>(keycode), 2, symbols, 1);
        // Xlib buffers requests; without the flush the change could wait in this process while the
        // test goes on.
        m_flush(m_display);
    }
    // Gives 0 when no key carries the symbol.
    unsigned keycode(unsigned long symbol) const { return m_keycode(m_display, symbol); }
    void type(unsigned keycode) {
        // Press, then release, both without delay; the flush sends the pair together.
        m_fake(m_display, keycode, 1, 0);
        m_fake(m_display, keycode, 0, 0);
        m_flush(m_display);
    }

private:
    void* m_x11 = nullptr;
    void* m_xtst = nullptr;
    void* m_display = nullptr;
    void* (*m_open)(const char*) = nullptr;
    int (*m_close)(void*) = nullptr;
    int (*m_flush)(void*) = nullptr;
    unsigned char (*m_keycode)(void*, unsigned long) = nullptr;
    int (*m_change)(void*, int, int, unsigned long*, int) = nullptr;
    int (*m_fake)(void*, unsigned, int, unsigned long) = nullptr;
};

// X key symbols for Latin-1 characters equal their character codes, so 0x65 is "e". The dead
// accent has no such character and a value outside that range.
constexpr unsigned long apostrophe = 0x27;
constexpr unsigned long quotedbl = 0x22;
constexpr unsigned long deadAcute = 0xfe51;
constexpr unsigned long letterE = 0x65;

} // namespace

// The US-international layout's acute: ´ then e types é in a terminal, as it does in a line edit of the
// same window.
TEST(TerminalScreen, ADeadKeyComposesIntoTheTerminal) {
    XKeyboard keyboard;
    ASSERT_TRUE(keyboard) << "no X keyboard to type with";
    // Looked up while the key still carries the apostrophe. The keycode stays the same when its
    // symbols change, so it also serves to type the accent and to put the mapping back.
    const unsigned quote = keyboard.keycode(apostrophe);
    ASSERT_NE(quote, 0u);
    keyboard.map(quote, deadAcute, quotedbl);
    const unsigned e = keyboard.keycode(letterE);

    VirtualClock clock;
    TerminalViewRegistry registry(TerminalViewRegistry::defaultRenderer, QApplication::clipboard(), clock);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit;
    layout->addWidget(edit);
    // The test keeps its own pointer to read what the view sent.
    auto io = std::make_shared<RecordingExecution>();
    CorvaneTerminalView* view = registry.view(ExecutionID(), io, std::nullopt, false);
    layout->addWidget(view);
    window.resize(600, 300);
    window.show();
    window.activateWindow();
    // The server delivers typed keys to whichever window has the keyboard, so nothing is typed
    // before this one is active.
    ASSERT_TRUE(runUntil([&] { return QApplication::activeWindow() == &window; }, std::chrono::seconds(5)));
    auto typeAcuteE = [&](QWidget* into) {
        into->setFocus();
        // The outcome of the wait is not used; focus that never came shows up in the text
        // comparisons at the end.
        runUntil([&] { return into->hasFocus(); }, std::chrono::seconds(2));
        keyboard.type(quote);
        keyboard.type(e);
    };
    typeAcuteE(edit);
    // Waiting for the composed letter keeps the focus on the line edit until it has arrived;
    // moving on earlier could send it to the terminal.
    runUntil([&] { return !edit->text().isEmpty(); }, std::chrono::seconds(5));
    typeAcuteE(view);
    runUntil([&] { return !io->sent.isEmpty(); }, std::chrono::seconds(5));
    // Restores the key before the comparisons, so a mismatch in them leaves the mapping as it was.
    keyboard.map(quote, apostrophe, quotedbl);
    EXPECT_EQ(edit->text(), QStringLiteral("é"));
    // The terminal sends UTF-8, where é is the two bytes C3 A9, so the bytes are decoded before
    // they are compared.
    EXPECT_EQ(QString::fromUtf8(io->sent), QStringLiteral("é"));
}

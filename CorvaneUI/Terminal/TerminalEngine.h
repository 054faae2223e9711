#pragma once

#include "CorvaneUI/Terminal/TerminalCell.h"
#include "CorvaneUI/Terminal/KeyStroke.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QRect>
#include <QString>
#include <QtGui/QRgb>

#include <functional>
#include <memory>

namespace corvane {

class TerminalScrollback;

// The terminal emulator's state: a screen of cells that a program's output changes, in grid cells,
// without any drawing. It parses with libvterm (UTF-8, with an alternate screen) behind a scanner of
// its own that keeps strings whole across writes and takes the sequences libvterm drops: the kitty
// keyboard flags, colour queries, synchronized output and key modifier options. It keeps the modes
// of synchronized output, bracketed paste and focus reports itself, answering requests for them and
// sending the paste markers and focus reports; libvterm never sees those. Everything it wants
// to tell leaves through the callbacks; bytes meant for the program (answers, keys, pastes) leave
// through `output`.
//
// Not thread-safe: used on one thread (the main thread).
class TerminalEngine {
public:
    struct Callbacks {
        // Bytes for the program's input, in order.
        std::function<void(QByteArrayView)> output;
        // Cells that changed: x and width in columns, y and height in rows.
        std::function<void(QRect)> damage;
        std::function<void()> bell;
        // The payload of an OSC 52 (what follows "52;").
        std::function<void(QByteArray)> clipboardWrite;
        // Synchronized output began (true) or ended.
        std::function<void(bool)> synchronizedOutput;
    };

    struct Cursor {
        int row = 0;
        int column = 0;
        bool visible = true;
    };

    // libvterm 0.1.4 crashes on a wide character in a screen of one column.
    static constexpr int minimumColumns = 2;

    // `scrollbackLines` 0 keeps no scrollback (the history lives elsewhere). The size is kept as
    // `resize` keeps it.
    TerminalEngine(int rows, int columns, int scrollbackLines);
    ~TerminalEngine();
    TerminalEngine(const TerminalEngine&) = delete;
    TerminalEngine& operator=(const TerminalEngine&) = delete;

    void setCallbacks(Callbacks callbacks);

    // Program output.
    void write(QByteArrayView bytes);
    // At least 1 row and `minimumColumns` columns.
    void resize(int rows, int columns);
    int rows() const;
    int columns() const;

    // The colours that OSC 10 and 11 report and that reverse video of default cells uses.
    void setDefaultColors(QRgb foreground, QRgb background);
    QRgb defaultForeground() const;
    QRgb defaultBackground() const;

    // A screen cell; a negative row reads the scrollback (-1 the newest line). Cells outside come blank.
    TerminalCell cell(int row, int column) const;
    // Whether a row continues the one above it: the row above holds a character other than a space
    // in its last column.
    bool rowContinues(int row) const;
    // The text of a row, one string per cell as `cellTexts`: cell text, "" for a covered cell, " "
    // for a blank one.
    QStringList cellTexts(int row) const;
    QString rowText(int row) const;

    int scrollbackSize() const;
    // The scrollback, whose numbering of lines views keep their place and selection in.
    const TerminalScrollback& scrollback() const;
    // 0 keeps no scrollback; a smaller capacity drops the oldest lines.
    void setScrollbackCapacity(int lines);
    void clearScrollback();

    Cursor cursor() const;
    bool isAlternateScreen() const;
    // The program asked for mouse reports.
    bool tracksMouse() const;
    // The kitty keyboard flags of the current screen; 0 when none were pushed.
    int keyboardFlags() const;
    // The program holds painting (synchronized output) until it resets mode 2026.
    bool holdsPainting() const;
    // Bracketed paste (mode 2004) is on.
    bool bracketsPaste() const;
    // The program asked to be told of focus changes (mode 1004).
    bool reportsFocus() const;

    // Input: keys, pasted text (already made safe: see `safeTerminalText`), mouse and focus.
    void sendKey(const KeyStroke& key);
    void paste(const QString& text);
    // The bytes `paste` sends: the text, bracketed while the program asks for it as far as this engine knows.
    QByteArray pasteBytes(const QString& text) const;
    // Button 1 to 3, or 4 and 5 for the wheel.
    void mouseMove(int row, int column, bool shift, bool control, bool meta);
    void mouseButton(int button, bool pressed, bool shift, bool control, bool meta);
    void focusChanged(bool focused);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace corvane

#pragma once

#include "CorvaneCore/Platform/CellPixels.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Terminal/OptionAsMeta.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"
#include "CorvaneUI/Terminal/TerminalPainter.h"
#include "CorvaneUI/Terminal/TerminalPalette.h"
#include "CorvaneUI/Terminal/TerminalSelection.h"
#include "CorvaneUI/Terminal/WheelInput.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QPainter;

namespace corvane {

class CorvaneTerminalView;
class HostedScroll;
class WallClock;

// What joins a view to its program; the view holds it weakly and calls it on the main thread.
class TerminalViewDelegate {
public:
    virtual ~TerminalViewDelegate();
    // The view's placed viewport now holds `columns` x `rows`, and its engine has that size. A viewport
    // smaller than a cell or not placed yet is never passed on: a screen that small would lose for good
    // the rows of a program that keeps its size and redraws only what changes.
    virtual void sizeChanged(CorvaneTerminalView& source, int columns, int rows) = 0;
    // Bytes for the program: typed keys, pastes and the engine's answers.
    virtual void send(CorvaneTerminalView& source, QByteArrayView bytes) = 0;
    // A paste of the text (made safe), which `asTyped` holds as the view's engine brackets it: in order with
    // what was sent, through the host where it knows whether the program asked for brackets, else as typed.
    virtual void paste(CorvaneTerminalView& source, const QString& text, QByteArrayView asTyped);
    virtual void requestOpenLink(CorvaneTerminalView& source, const QString& link) = 0;
    virtual void bell(CorvaneTerminalView& source) = 0;
    // The payload of an OSC 52 the program wrote.
    virtual void clipboardWrite(CorvaneTerminalView& source, const QByteArray& payload) = 0;
};

// The application's terminal: an engine drawn in a scroll area whose viewport is a plain widget, or
// an OpenGL widget when asked for and one can be made. It adds to a plain terminal Ctrl+click on file
// names, refusing input and keys, dropped files typed as escaped paths, and the per-window settings
// its container gives it. Built in code only, by the terminal view registry.
class CorvaneTerminalView : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr int scrollbackLines = 10000;
    // The longest time a program may hold painting with synchronized output.
    static constexpr int synchronizedOutputLimitMs = 150;
    // Output paints at most once in this time: a program writing fast is drawn once a frame. A frame
    // that costs more (software OpenGL) spaces the next ones out, so that drawing takes at most a
    // quarter of the main thread's time and feeding the rest.
    static constexpr int frameIntervalMs = 16;
    static constexpr int longestFrameIntervalMs = 100;
    // A frame followed by this long without another settles the view for the next echo. Longer than a
    // frame, so that steady output does not settle after each one.
    static constexpr int settleAfterQuietMs = 25;

    // Drawn in the system's fixed-pitch font unless given one.
    explicit CorvaneTerminalView(QWidget* parent = nullptr);
    explicit CorvaneTerminalView(const QFont& font, QWidget* parent = nullptr);
    ~CorvaneTerminalView() override;

    // Settings given by the registry.
    OptionAsMeta optionAsMeta() const { return m_optionAsMeta; }
    void setOptionAsMeta(OptionAsMeta value) { m_optionAsMeta = value; }
    // Asks for the OpenGL renderer, taken when the view is next shown. Where no OpenGL context can be
    // made, or the view cannot paint on it, the view draws raster from then on and logs it once.
    bool wantsOpenGL() const { return m_wantsOpenGL; }
    void setWantsOpenGL(bool wants) { m_wantsOpenGL = wants; }
    bool isHosted() const { return m_isHosted; }
    // A hosted view keeps no scrollback of its own: the history lives in tmux.
    void setHosted(bool hosted);
    bool encodesModifiedReturn() const { return m_encodesModifiedReturn; }
    void setEncodesModifiedReturn(bool encodes) { m_encodesModifiedReturn = encodes; }
    HostedScroll* hostedScroll() const { return m_hostedScroll.get(); }
    void setHostedScroll(std::unique_ptr<HostedScroll> scroll);
    // The clock that limits how long synchronized output may hold painting; the system's unless set.
    void setClock(WallClock& clock) { m_clock = &clock; }

    // Settings given by the container that shows the view.
    std::function<bool(const QString&)> openLink;
    std::function<void()> refuseDrop;
    std::optional<MachineID> machine;
    bool refusesInput() const { return m_refusesInput; }
    // Back to false redraws the view.
    void setRefusesInput(bool refuses);
    bool refusesKeys() const { return m_refusesKeys; }
    void setRefusesKeys(bool refuses) { m_refusesKeys = refuses; }

    // Set by the connection while the engine asks to open a link during a click.
    bool linkWasRequested = false;
    bool draggedSincePress() const { return m_draggedSincePress; }
    // Whether Alt sends Meta for the key being handled (decided by the key filter).
    void setOptionIsMetaForKey(bool meta) { m_optionIsMetaForKey = meta; }

    TerminalViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TerminalViewDelegate* delegate) { m_delegate = delegate; }

    // The engine's operations.
    TerminalEngine& engine() { return m_engine; }
    const TerminalEngine& engine() const { return m_engine; }
    // Program output, on the main thread. A frame a short feed makes due is painted before this returns,
    // a typed key's echo among them; one after a feed of `bulkFeed` bytes or more waits for the next turn
    // of the event loop or for `paintDueFrame`, so that the parsing and the painting are apart.
    void feed(QByteArrayView bytes);
    static constexpr qsizetype bulkFeed = 8192;
    // Paints the frame a bulk feed left due, at once; false when none was.
    bool paintDueFrame();
    // Bytes sent as if typed.
    void send(QByteArrayView bytes);
    // Text for the program as a paste: made safe, bracketed while the program asks for it (as the host tells
    // it where it can, else as the engine knows). No check of the refusals here; the connection drops it while
    // input is refused.
    void paste(const QString& text);
    // The person's paste (Ctrl+Shift+V, a menu): refused with the beep while input or keys are refused.
    void pasteFromClipboard();
    // Puts the selection, as plain text, on the clipboard.
    void copySelection();
    QString selectedText() const;
    void selectCells(QPoint from, QPoint to);
    void clearScrollback();
    int scrollbackLength() const { return m_engine.scrollbackSize(); }
    int columns() const { return m_engine.columns(); }
    int rows() const { return m_engine.rows(); }
    // Gives the engine this size (the view does so for its viewport; a delegate may for the size it
    // passes on).
    void fitEngine(int columns, int rows);
    // How many times the engine changed size: a delegate that sees it change while the program kept
    // its size asks the program for a redraw, since the engine dropped what a smaller screen lost.
    int engineResizes() const { return m_engineResizes; }

    // Colours, painted by the registry from a theme.
    const TerminalPalette& palette() const { return m_palette; }
    void setPalette(const TerminalPalette& palette);
    QColor foregroundColor() const { return m_palette.foreground; }
    QColor backgroundColor() const { return m_palette.background; }

    QFont terminalFont() const { return m_metrics.font; }
    void setTerminalFont(const QFont& font);

    bool isUsingOpenGL() const { return m_usingOpenGL; }

    // The text an input method is composing, drawn at the caret until it is committed.
    QString preeditText() const { return m_preedit; }
    // The caret's rectangle and the font, for the input method's window.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // One cell: the advance of "W" rounded at the device pixel ratio, the line height raised to
    // whole pixels, kept within 1 … 8192.
    QSizeF cellSize() const { return m_metrics.cell; }
    CellPixels cellPixels() const;
    // The cell under a point of the viewport, clamped to the screen.
    QPoint cell(QPointF at) const;
    // The word under a point, a word wrapped over rows found whole.
    std::optional<QString> word(QPointF at) const;

    struct VisibleLine {
        int row = 0;
        QString text;
        bool softWrapped = false; // continues the row above
        QList<int> widths;
    };
    QList<VisibleLine> visibleLines() const;

    // One string per cell for a line's text and its cells' widths (2 wide, 0 covered, 1 otherwise).
    static QStringList columns(const QString& text, const QList<int>& widths);
    // A path escaped for a shell command line: a backslash before each of 24 characters.
    static QString shellEscaped(const QString& path);
    // The text a drop types, or none when the drop is refused (see `drop`).
    enum class DropOutcome { typed, refusedWithBeep, refusedByOwner, notTaken };
    DropOutcome drop(const QMimeData& data);

    // The view's own wheel handling: mouse reports to a program that tracks the mouse (unless Shift
    // is held), else its own scrollback.
    void scrollWheel(const WheelInput& wheel);

    // Whether the drawing is held for synchronized output right now.
    bool holdsPainting() const { return m_holdingPainting; }
    // How many times the view painted (for checks of held painting).
    int paintCount() const { return m_paintCount; }

    // Tells the delegate the size again with the current cell pixels (the window moved to a screen
    // of another pixel ratio).
    void backingChanged();

public Q_SLOTS:
    // Edit › Copy and Paste while the terminal holds the keyboard: its own Ctrl+Shift+C and Ctrl+Shift+V.
    void copy() { copySelection(); }
    void paste() { pasteFromClipboard(); }

Q_SIGNALS:
    void outputFed();
    // The colours changed (a theme was painted).
    void paletteInstalled();

protected:
    // The scale of the view's window, else of the primary screen, else 1.
    virtual qreal backingScale() const;

    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void engineDamaged(QRect cells);
    // Paints `area` of the viewport at the next frame.
    void requestFrame(const QRect& area);
    // `now`: painted and shown before this returns, rather than at the event loop's next turn.
    void paintFrame(bool now = false);
    int frameInterval() const;
    // Qt's X11 backing store makes a round trip to the X server before it paints over an area it has
    // sent there since the last one, so a typed key's echo would wait for one. Repainting one pixel that
    // the echo is unlikely to touch makes that wait at another time: once the view has been quiet a while
    // after a frame, else when a key is typed, while it travels to the program and back.
    void settleForEcho();
    // For a typed key, after its bytes have gone.
    void prepareForEcho();
    // Draws `character` as the caret's cell would show it into an image of its own, so that the echo's
    // paint finds the glyph code and cache warm: cold after a quiet spell, they are most of its drawing.
    void warmEchoGlyph(char32_t character);
    // Repaints, as no frame, the corner pixel farthest from the caret and the last echo, `besides` aside;
    // the one painted, or none.
    std::optional<QPoint> paintSparePixel(std::optional<QPoint> besides);
    void synchronizedOutputChanged(bool holding);
    QCoro::Task<void> releaseHoldAtLimit(CancellationToken token);
    // The fonts and cell for `font` at the current scale, without laying out.
    void takeFont(const QFont& font);
    void updateMetrics();
    // Fits the engine to the viewport and tells the delegate; true when told. `again` tells it even the
    // size told last. Nothing changes while the viewport is smaller than a cell or not placed yet.
    bool layoutCells(bool again = false);
    // Whether the view and the widgets around it have been given their sizes (a widget shown before
    // its layout or its owner places it has only a provisional one).
    bool isPlaced() const;
    void updateScrollBar();
    void tryOpenGL();
    // Draws raster from now on, logging why once.
    void fallBackToRaster(const char* reason);
    void adoptViewport(QWidget* viewport);
    // The engine row drawn at the top: 0 following the output, negative while scrolled back.
    int topRow() const;
    // The caret's cell in the view's coordinates.
    QRectF caretRect() const;
    void paintPreedit(QPainter& painter) const;
    // Scrolls to `offset` lines back from the screen (0 follows the output again).
    void scrollBackTo(int offset);
    QPoint engineCell(QPointF at) const;
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    void connectScreenChanges();

    // Before the engine, which is made at the size the font fits: resizing it costs as much as making it.
    TerminalMetrics m_metrics;
    TerminalEngine m_engine;
    TerminalPalette m_palette;
    TerminalSelection m_selection;
    // What the output being fed changed, in cells.
    QRect m_fedDamage;
    TerminalViewDelegate* m_delegate = nullptr;
    std::unique_ptr<HostedScroll> m_hostedScroll;
    OptionAsMeta m_optionAsMeta = OptionAsMeta::left;
    bool m_wantsOpenGL = false;
    bool m_usingOpenGL = false;
    bool m_openGLFailed = false;
    bool m_isHosted = false;
    bool m_encodesModifiedReturn = true;
    bool m_refusesInput = false;
    bool m_refusesKeys = false;
    bool m_draggedSincePress = false;
    bool m_optionIsMetaForKey = false;
    bool m_selecting = false;
    bool m_reportingPress = false;
    int m_clickCount = 0;
    // The line at the top while scrolled back, in the scrollback's numbering; none follows the output.
    std::optional<qint64> m_topLine;
    bool m_wasAlternateScreen = false;
    // The size last asked for, in columns and rows.
    QSize m_askedSize;
    int m_engineResizes = 0;
    QString m_preedit;
    int m_preeditCursor = 0; // in UTF-16 units of the preedit
    TerminalEngine::Cursor m_lastCursor;
    bool m_holdingPainting = false;
    WallClock* m_clock;
    // Cancelled when the program ends its hold in time, and when the view goes.
    CancellationSource m_holdLimit;
    int m_paintCount = 0;
    // Damage waiting for its frame, in viewport pixels.
    QRect m_frameArea;
    // The area of the last frame painted as output came in.
    QRect m_lastEcho;
    // The pixel being repainted to settle, while it is.
    std::optional<QRect> m_settling;
    // The pixel of the last settling, while no frame has been painted since.
    std::optional<QPoint> m_settledAt;
    // The character a typed key is likely to echo, until the echo is prepared for.
    char32_t m_typedCharacter = 0;
    QImage m_echoWarmth;
    QImage::Format m_paintedFormat = QImage::Format_RGB32;
    QTimer m_settleTimer;
    // Inside `feed`: a frame due now waits for the write's end, then is painted at once, or after a bulk
    // feed in a turn of its own.
    bool m_feeding = false;
    bool m_frameDue = false;
    QTimer m_frameTimer;
    QElapsedTimer m_sincePaint;
    // What the last frame cost, from its paint to its showing.
    qint64 m_frameCostMs = 0;
    qreal m_lastScale = 0;
    double m_wheelRemainder = 0;
    QPointer<QWindow> m_watchedWindow;
    LifetimeGuard m_lifetime;
};

} // namespace corvane

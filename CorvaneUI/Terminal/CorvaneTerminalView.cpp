#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"
#include "CorvaneUI/Terminal/SafeText.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Terminal/TerminalFonts.h"
#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include <QApplication>
#include <QClipboard>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

// The size a view is made at, until a layout gives it its own.
constexpr QSize madeSize(800, 480);

qreal primaryScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1;
}

int fitting(int length, qreal cell) {
    return std::max(1, static_cast<int>(length / cell));
}

} // namespace

TerminalViewDelegate::~TerminalViewDelegate() = default;

void TerminalViewDelegate::paste(CorvaneTerminalView& source, const QString&, QByteArrayView asTyped) {
    send(source, asTyped);
}

CorvaneTerminalView::CorvaneTerminalView(QWidget* parent)
    : CorvaneTerminalView(MonospacedFont::preferred(), parent) {}

CorvaneTerminalView::CorvaneTerminalView(const QFont& font, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_metrics(TerminalFonts::metrics(font, primaryScale()))
    , m_engine(fitting(madeSize.height(), m_metrics.cell.height()),
               fitting(madeSize.width(), m_metrics.cell.width()), scrollbackLines)
    , m_selection(m_engine.scrollback())
    , m_clock(&SystemWallClock::shared()) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Dead keys and composing input methods (IBus, fcitx, the compose table) commit through it.
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // The view scrolls its own scrollback; a scroll bar coming and going would change the columns.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAcceptDrops(true);
    adoptViewport(viewport());
    m_engine.setCallbacks(TerminalEngine::Callbacks{
        .output =
            [this](QByteArrayView bytes) {
                if (m_delegate) m_delegate->send(*this, bytes);
            },
        .damage = [this](QRect cells) { engineDamaged(cells); },
        .bell =
            [this] {
                if (m_delegate) m_delegate->bell(*this);
            },
        .clipboardWrite =
            [this](QByteArray payload) {
                if (m_delegate) m_delegate->clipboardWrite(*this, payload);
            },
        .synchronizedOutput = [this](bool holding) { synchronizedOutputChanged(holding); },
    });
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { paintFrame(std::exchange(m_frameDue, false)); });
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(settleAfterQuietMs);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        // A frame painted since the wait began: the quiet is counted from it.
        const qint64 quiet = m_sincePaint.isValid() ? m_sincePaint.elapsed() : settleAfterQuietMs;
        if (quiet < settleAfterQuietMs) {
            m_settleTimer.start(static_cast<int>(settleAfterQuietMs - quiet));
            return;
        }
        // Output still coming: its next frame starts the wait again.
        if (!m_frameTimer.isActive() && m_frameArea.isEmpty()) settleForEcho();
    });
    updateMetrics(); // at the window's scale, should it not be the primary screen's
    resize(madeSize);
    m_askedSize = QSize(m_engine.columns(), m_engine.rows());
    // The size it is made at is its engine's, though nobody placed it yet.
    const QSize area = maximumViewportSize();
    fitEngine(static_cast<int>(area.width() / m_metrics.cell.width()),
              static_cast<int>(area.height() / m_metrics.cell.height()));
    m_askedSize = QSize(m_engine.columns(), m_engine.rows());
}

CorvaneTerminalView::~CorvaneTerminalView() = default;

void CorvaneTerminalView::adoptViewport(QWidget* port) {
    port->setAttribute(Qt::WA_OpaquePaintEvent);
    port->setMouseTracking(true);
    port->setAcceptDrops(true);
    port->setCursor(Qt::IBeamCursor);
    port->setFocusProxy(this);
}

void CorvaneTerminalView::setHosted(bool hosted) {
    m_isHosted = hosted;
    m_engine.setScrollbackCapacity(hosted ? 0 : scrollbackLines);
    m_topLine.reset();
}

void CorvaneTerminalView::setHostedScroll(std::unique_ptr<HostedScroll> scroll) {
    m_hostedScroll = std::move(scroll);
}

void CorvaneTerminalView::setRefusesInput(bool refuses) {
    if (m_refusesInput == refuses) return;
    m_refusesInput = refuses;
    if (!refuses) viewport()->update();
}

void CorvaneTerminalView::feed(QByteArrayView bytes) {
    const qint64 firstLine = m_engine.scrollback().firstLine();
    m_selection.remember(m_engine);
    m_fedDamage = QRect();
    m_feeding = true;
    m_engine.write(bytes);
    m_feeding = false;
    m_selection.followOutput(m_engine, std::exchange(m_fedDamage, QRect()));
    // A view scrolled back stays on its lines; one whose lines were dropped shows the oldest kept.
    if (m_topLine && m_engine.scrollback().firstLine() != firstLine) requestFrame(viewport()->rect());
    // The other screen holds other text under the same rows.
    if (m_engine.isAlternateScreen() != std::exchange(m_wasAlternateScreen, m_engine.isAlternateScreen()))
        m_selection.clear();
    // The preedit follows the caret, in the same frame.
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    const bool caretMoved = cursor.row != m_lastCursor.row || cursor.column != m_lastCursor.column;
    m_lastCursor = cursor;
    if (caretMoved && !m_preedit.isEmpty()) viewport()->update();
    // A typed key's echo is shown from here, without waiting for another turn of the event loop. After
    // output pouring in, the frame is painted at the next turn, apart from this parsing and the next.
    if (m_frameDue && bytes.size() >= bulkFeed)
        m_frameTimer.start(0);
    else if (std::exchange(m_frameDue, false))
        paintFrame(true);
    // Then the input method places its window at the caret: it may ask over D-Bus.
    if (caretMoved && hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
    Q_EMIT outputFed();
}

bool CorvaneTerminalView::paintDueFrame() {
    if (!std::exchange(m_frameDue, false)) return false;
    paintFrame(true);
    return true;
}

void CorvaneTerminalView::send(QByteArrayView bytes) {
    if (m_delegate) m_delegate->send(*this, bytes);
}

void CorvaneTerminalView::paste(const QString& text) {
    const QString safe = safeTerminalText(text);
    if (m_delegate)
        m_delegate->paste(*this, safe, m_engine.pasteBytes(safe));
    else
        m_engine.paste(safe);
}

void CorvaneTerminalView::pasteFromClipboard() {
    if (m_refusesInput || m_refusesKeys) {
        beep::play();
        return;
    }
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) paste(text);
}

void CorvaneTerminalView::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

QString CorvaneTerminalView::selectedText() const {
    return m_selection.text(m_engine);
}

void CorvaneTerminalView::selectCells(QPoint from, QPoint to) {
    m_selection.begin(from);
    m_selection.extend(to);
    viewport()->update();
}

void CorvaneTerminalView::clearScrollback() {
    m_engine.clearScrollback();
    m_topLine.reset();
    viewport()->update();
}

void CorvaneTerminalView::setPalette(const TerminalPalette& palette) {
    m_palette = palette;
    m_engine.setDefaultColors(palette.foreground.rgb(), palette.background.rgb());
    viewport()->update();
    Q_EMIT paletteInstalled();
}

void CorvaneTerminalView::setTerminalFont(const QFont& font) {
    takeFont(font);
    layoutCells();
    viewport()->update();
}

void CorvaneTerminalView::takeFont(const QFont& font) {
    m_metrics.font = font;
    updateMetrics();
}

qreal CorvaneTerminalView::backingScale() const {
    if (const QWidget* top = window(); top && top->windowHandle())
        return top->windowHandle()->devicePixelRatio();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
    return 1;
}

void CorvaneTerminalView::updateMetrics() {
    const qreal scale = backingScale() > 0 ? backingScale() : 1;
    m_metrics = TerminalFonts::metrics(m_metrics.font, scale);
    m_lastScale = scale;
}

CellPixels CorvaneTerminalView::cellPixels() const {
    const qreal scale = m_lastScale > 0 ? m_lastScale : 1;
    return CellPixels(static_cast<int>(std::lround(m_metrics.cell.width() * scale)),
                      static_cast<int>(std::lround(m_metrics.cell.height() * scale)));
}

bool CorvaneTerminalView::isPlaced() const {
    // Qt clears WA_Resized on a widget it gave its own size when shown (no layout placed it), and a
    // widget nobody resized has none; a window's size is the window system's.
    for (const QWidget* widget = this; widget && !widget->isWindow(); widget = widget->parentWidget())
        if (!widget->testAttribute(Qt::WA_Resized)) return false;
    return true;
}

bool CorvaneTerminalView::layoutCells(bool again) {
    // A viewport of less than a cell, or one not placed yet (a box shown before its layout has a size
    // of its own), is no size for the program: a screen that small would lose every row it cannot hold.
    const QSize area = maximumViewportSize();
    const QSizeF cell = m_metrics.cell;
    if (area.width() < cell.width() || area.height() < cell.height() || !isPlaced()) return false;
    const QSize fit(static_cast<int>(area.width() / cell.width()), static_cast<int>(area.height() / cell.height()));
    if (fit == m_askedSize && !again) return false;
    m_askedSize = fit;
    // A placed viewport's size is the person's: the engine takes it now, and a delegate that sees the
    // program keep its size while the engine changed asks the program for its whole screen again.
    fitEngine(fit.width(), fit.height());
    if (m_delegate) m_delegate->sizeChanged(*this, fit.width(), fit.height());
    return true;
}

void CorvaneTerminalView::fitEngine(int columns, int rows) {
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    if (columns == m_engine.columns() && rows == m_engine.rows()) return;
    m_engine.resize(rows, columns);
    ++m_engineResizes;
    // A taller screen may take the lines the view was scrolled back to.
    if (m_topLine && topRow() == 0) m_topLine.reset();
    viewport()->update();
}

void CorvaneTerminalView::backingChanged() {
    updateMetrics();
    if (!layoutCells(true) && m_delegate) m_delegate->sizeChanged(*this, m_askedSize.width(), m_askedSize.height());
    viewport()->update();
}

void CorvaneTerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutCells();
}

void CorvaneTerminalView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    connectScreenChanges();
    if (backingScale() != m_lastScale) backingChanged();
    tryOpenGL();
}

void CorvaneTerminalView::connectScreenChanges() {
    QWindow* handle = window() ? window()->windowHandle() : nullptr;
    if (handle == m_watchedWindow) return;
    if (m_watchedWindow) disconnect(m_watchedWindow, nullptr, this, nullptr);
    m_watchedWindow = handle;
    if (!handle) return;
    connect(handle, &QWindow::screenChanged, this, [this] {
        if (backingScale() != m_lastScale) backingChanged();
    });
}

void CorvaneTerminalView::tryOpenGL() {
    if (!m_wantsOpenGL || m_usingOpenGL || m_openGLFailed) return;
    QOpenGLContext probe;
    if (!probe.create() || !probe.isValid()) {
        fallBackToRaster("no OpenGL context could be made");
        return;
    }
    auto* port = new QOpenGLWidget;
    connect(port, &QOpenGLWidget::frameSwapped, this, [this] { m_frameCostMs = m_sincePaint.elapsed(); });
    setViewport(port);
    adoptViewport(port);
    m_usingOpenGL = true;
    viewport()->update();
}

void CorvaneTerminalView::fallBackToRaster(const char* reason) {
    if (!m_openGLFailed)
        qCCritical(Log::ui(), "the OpenGL renderer would not start; falling back to raster drawing: %s",
                   reason);
    m_openGLFailed = true;
    if (!m_usingOpenGL) return;
    m_usingOpenGL = false;
    m_frameCostMs = 0;
    // Not from inside the OpenGL widget's own paint: it is deleted with the swap.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_usingOpenGL || !qobject_cast<QOpenGLWidget*>(viewport())) return;
            auto* port = new QWidget;
            setViewport(port);
            adoptViewport(port);
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void CorvaneTerminalView::engineDamaged(QRect cells) {
    m_fedDamage = m_fedDamage.united(cells);
    const QSizeF cell = m_metrics.cell;
    const QRectF area(cells.x() * cell.width(), (cells.y() - topRow()) * cell.height(),
                      cells.width() * cell.width(), cells.height() * cell.height());
    // Kept for the hold's end: tmux wraps every redraw in one, a typed key's echo among them.
    if (m_holdingPainting)
        m_frameArea = m_frameArea.united(area.toAlignedRect());
    else
        requestFrame(area.toAlignedRect());
}

void CorvaneTerminalView::requestFrame(const QRect& area) {
    m_frameArea = m_frameArea.united(area);
    if (m_frameTimer.isActive()) return;
    const int interval = frameInterval();
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : interval;
    if (since >= interval && m_feeding)
        m_frameDue = true;
    else if (since >= interval)
        paintFrame();
    else
        m_frameTimer.start(static_cast<int>(interval - since));
}

int CorvaneTerminalView::frameInterval() const {
    return static_cast<int>(std::clamp<qint64>(4 * m_frameCostMs, frameIntervalMs, longestFrameIntervalMs));
}

void CorvaneTerminalView::paintFrame(bool now) {
    m_frameTimer.stop();
    m_frameDue = false;
    // A hold that began since asks for the whole view when it ends.
    if (m_frameArea.isEmpty() || m_holdingPainting) return;
    const QRect area = std::exchange(m_frameArea, QRect());
    // An OpenGL viewport draws at its own swap.
    if (now && !m_usingOpenGL && viewport()->isVisible()) {
        m_lastEcho = area;
        viewport()->repaint(area);
    } else
        viewport()->update(area);
}

std::optional<QPoint> CorvaneTerminalView::paintSparePixel(std::optional<QPoint> besides) {
    if (m_usingOpenGL || m_holdingPainting || !viewport()->isVisible()) return std::nullopt;
    const QRect whole = viewport()->rect();
    if (whole.width() < 2 || whole.height() < 2) return std::nullopt;
    // The corner farthest from where the echo is likely drawn: the caret and the last echo.
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    const QSizeF cell = m_metrics.cell;
    const QRect caret = QRectF(cursor.column * cell.width(), (cursor.row - topRow()) * cell.height(),
                               cell.width(), cell.height())
                            .toAlignedRect();
    const auto distance = [](const QRect& area, QPoint point) {
        if (area.isEmpty()) return std::numeric_limits<int>::max();
        const int across = std::max({area.left() - point.x(), point.x() - area.right(), 0});
        const int down = std::max({area.top() - point.y(), point.y() - area.bottom(), 0});
        return across + down;
    };
    std::optional<QPoint> spare;
    int farthest = -1;
    for (const QPoint corner : {whole.topLeft(), whole.topRight(), whole.bottomLeft(), whole.bottomRight()}) {
        if (corner == besides) continue;
        const int away = std::min(distance(caret, corner), distance(m_lastEcho, corner));
        if (away > farthest) {
            farthest = away;
            spare = corner;
        }
    }
    m_settling = QRect(*spare, QSize(1, 1));
    viewport()->repaint(*m_settling);
    m_settling.reset();
    return spare;
}

void CorvaneTerminalView::settleForEcho() {
    m_settleTimer.stop();
    if (!m_settledAt) m_settledAt = paintSparePixel(std::nullopt);
}

void CorvaneTerminalView::warmEchoGlyph(char32_t character) {
    if (m_usingOpenGL || !viewport()->isVisible()) return;
    const QImage::Format format = m_paintedFormat;
    const qreal scale = m_lastScale > 0 ? m_lastScale : 1;
    constexpr int cells = 3;
    const QSize size =
        QSizeF(m_metrics.cell.width() * cells * scale, m_metrics.cell.height() * scale).toSize();
    if (m_echoWarmth.size() != size || m_echoWarmth.format() != format) {
        m_echoWarmth = QImage(size, format);
        m_echoWarmth.setDevicePixelRatio(scale);
    }
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    TerminalCell cell = m_engine.cell(cursor.row, cursor.column);
    cell.characters = {};
    cell.characters[0] = character;
    cell.count = 1;
    cell.width = 1;
    QPainter painter(&m_echoWarmth);
    const TerminalPainter::Frame frame{
        .cellAt = [&cell](int, int) { return cell; },
        .rows = 1,
        .columns = cells,
        .fromLine = 0,
        .toLine = 1,
        .fromColumn = 0,
        .toColumn = cells,
    };
    TerminalPainter::paint(painter, frame, m_metrics, m_palette);
}

void CorvaneTerminalView::prepareForEcho() {
    if (!m_settledAt) {
        settleForEcho();
    } else {
        // Settled already: another pixel, sent nowhere since, costs no wait, and the echo finds the code
        // that paints and shows it warm.
        paintSparePixel(m_settledAt);
        m_settledAt.reset();
    }
    // Last, nearest the echo: the spare pixel draws no glyph.
    if (const char32_t typed = std::exchange(m_typedCharacter, 0)) warmEchoGlyph(typed);
}

void CorvaneTerminalView::synchronizedOutputChanged(bool holding) {
    if (holding) {
        m_holdingPainting = true;
        m_holdLimit = CancellationSource();
        releaseHoldAtLimit(m_holdLimit.token());
        return;
    }
    m_holdLimit.cancel();
    if (!m_holdingPainting) return;
    m_holdingPainting = false;
    // What changed while held, at the next frame.
    requestFrame(QRect());
}

QCoro::Task<void> CorvaneTerminalView::releaseHoldAtLimit(CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(std::chrono::milliseconds(synchronizedOutputLimitMs), token);
    const bool elapsed = co_await std::move(sleeping);
    if (alive.isGone() || !elapsed || token.isCancelled() || !m_holdingPainting) co_return;
    // A program that never ends its hold must not freeze the view.
    m_holdingPainting = false;
    requestFrame(viewport()->rect());
}

int CorvaneTerminalView::topRow() const {
    if (!m_topLine) return 0;
    const TerminalScrollback& lines = m_engine.scrollback();
    return std::clamp(lines.rowOfLine(std::max(*m_topLine, lines.firstLine())), -lines.size(), 0);
}

void CorvaneTerminalView::scrollBackTo(int offset) {
    offset = std::clamp(offset, 0, m_engine.scrollbackSize());
    if (offset == -topRow()) return;
    if (offset == 0)
        m_topLine.reset();
    else
        m_topLine = m_engine.scrollback().lineOfRow(-offset);
    viewport()->update();
}

void CorvaneTerminalView::scrollContentsBy(int, int) {
    viewport()->update();
}

void CorvaneTerminalView::paintEvent(QPaintEvent* event) {
    // A settling paint is no frame: it neither counts nor delays the next. One that takes in an update
    // waiting is one.
    const bool counted = !m_settling || event->region() != QRegion(*m_settling);
    if (counted) {
        ++m_paintCount;
        m_sincePaint.start();
        m_settledAt.reset();
        // Not restarted for each frame, which would cost a typed key's echo the timer's bookkeeping: the
        // timer measures the quiet from the last frame when it fires.
        if (!m_settleTimer.isActive()) m_settleTimer.start(settleAfterQuietMs);
    }
    QPainter painter(viewport());
    if (!painter.isActive()) {
        // An OpenGL widget whose context cannot be made current paints nothing, ever.
        if (m_usingOpenGL) fallBackToRaster("the OpenGL context could not be made current");
        return;
    }
    // What the window's pixels are, for the echo's warm-up to blend and cache glyphs as this does.
    if (const auto* image = dynamic_cast<const QImage*>(painter.paintEngine()->paintDevice()))
        m_paintedFormat = image->format();
    const QRect area = event->rect();
    const QSizeF cell = m_metrics.cell;
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    TerminalPainter::Frame frame{
        .cellAt = [this](int row, int column) { return m_engine.cell(row, column); },
        .firstRow = topRow(),
        .rows = m_engine.rows(),
        .columns = m_engine.columns(),
        .fromLine = static_cast<int>(area.top() / cell.height()),
        .toLine = static_cast<int>(std::ceil((area.bottom() + 1) / cell.height())),
        // Two columns either side: a wide glyph begun left of the area, or one that overhangs its cell.
        .fromColumn = static_cast<int>(area.left() / cell.width()) - 2,
        .toColumn = static_cast<int>(std::ceil((area.right() + 1) / cell.width())) + 2,
        .selection = &m_selection,
        .caretRow = cursor.row,
        .caretColumn = cursor.column,
        .caretVisible = cursor.visible && topRow() == 0,
        .focused = hasFocus(),
    };
    TerminalPainter::paint(painter, frame, m_metrics, m_palette);
    if (!m_preedit.isEmpty()) paintPreedit(painter);
    // The strips right of the last column and below the last row.
    const qreal right = m_engine.columns() * cell.width();
    const qreal bottom = m_engine.rows() * cell.height();
    const QRectF whole(viewport()->rect());
    if (right < whole.width() && area.right() + 1 > right)
        painter.fillRect(QRectF(right, 0, whole.width() - right, whole.height()), m_palette.background);
    if (bottom < whole.height() && area.bottom() + 1 > bottom)
        painter.fillRect(QRectF(0, bottom, whole.width(), whole.height() - bottom), m_palette.background);
    // An OpenGL frame costs most after this, until it is swapped.
    if (!m_usingOpenGL && counted) m_frameCostMs = m_sincePaint.elapsed();
}

bool CorvaneTerminalView::viewportEvent(QEvent* event) {
    return QAbstractScrollArea::viewportEvent(event);
}

QList<CorvaneTerminalView::VisibleLine> CorvaneTerminalView::visibleLines() const {
    QList<VisibleLine> lines;
    for (int line = 0; line < m_engine.rows(); ++line) {
        const int row = topRow() + line;
        VisibleLine visible{.row = line, .softWrapped = m_engine.rowContinues(row)};
        for (int column = 0; column < m_engine.columns(); ++column) {
            const TerminalCell cell = m_engine.cell(row, column);
            visible.widths.append(cell.width);
            if (cell.width != 0) visible.text += cell.count == 0 ? QStringLiteral(" ") : cell.text();
        }
        lines.append(visible);
    }
    return lines;
}

} // namespace corvane

/*
 * Builds, keeps and removes the terminal view of each execution, and feeds it that execution's
 * output. The connection and its pump outlive the view: when a window deletes a view, the next
 * call to view makes another, attaches it to the same connection and wakes the pump, which has
 * been holding its bytes. Only discard ends all of them. Font size, Alt handling and theme are
 * kept here too, so that they reach both existing views and those made later.
 */
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include "CorvaneCore/Concurrency/NextTurn.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/HostedScroll.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"
#include "CorvaneUI/Terminal/TerminalConnection.h"
#include "CorvaneUI/Terminal/TerminalKeyFilter.h"

#include <QCoreApplication>
#include <QFontDatabase>

#include <cmath>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds hostedCommandInterval{16};

QColor colorOf(ThemeColor color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace

QString toRaw(TerminalViewRegistry::Renderer renderer) {
    return renderer == TerminalViewRegistry::Renderer::opengl ? QStringLiteral("opengl") : QStringLiteral("raster");
}

// An unknown name gives no value, leaving the choice of a fallback to the caller.
std::optional<TerminalViewRegistry::Renderer> rendererFromRaw(const QString& raw) {
    if (raw == u"opengl") return TerminalViewRegistry::Renderer::opengl;
    if (raw == u"raster") return TerminalViewRegistry::Renderer::raster;
    return std::nullopt;
}

TerminalViewRegistry::TerminalViewRegistry(Renderer renderer, QClipboard* clipboard, WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_renderer(renderer)
    , m_clipboard(clipboard)
    , m_clock(clock)
    , m_fontSize(defaultFontSize())
    , m_programCopies(new ProgramCopies(clock, this))
    , m_defaultTheme(TerminalTheme::corvaneDark()) {
    installEventFilter();
}

TerminalViewRegistry::~TerminalViewRegistry() {
    // A copy of the keys, because discard removes entries from the map while this loop runs.
    const auto ids = m_views.keys();
    for (const ExecutionID& id : ids)
        discard(id);
}

int TerminalViewRegistry::defaultFontSize() {
    static const int size = [] {
        const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Qt reports a size of -1 for a font set in pixels; 12 points stands in for it. The result
        // is worked out once per process.
        const double points = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
        return std::clamp(static_cast<int>(std::round(points)), minimumFontSize, maximumFontSize);
    }();
    return size;
}

QFont TerminalViewRegistry::terminalFont(int points) {
    QFont font = MonospacedFont::preferred();
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    return font;
}

void TerminalViewRegistry::installEventFilter() {
    static bool installed = false;
    // The flag is shared by all registries, so the application gets one filter and no key is
    // handled twice. Without an application it stays unset, and a later registry can still install
    // the filter, which the application then owns.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new TerminalKeyFilter(QCoreApplication::instance()));
}

CorvaneTerminalView* TerminalViewRegistry::view(const ExecutionID& id, std::shared_ptr<ExecutionIO> io,
                                                const std::optional<TerminalTheme>& theme, bool shell) {
    if (auto* existing = existingView(id)) return existing;
    // A connection without a view means an earlier view was deleted but not discarded. Its own
    // channel replaces the one passed in, since the running pump already reads from that one.
    TerminalConnection* connection = m_connections.value(id, nullptr);
    if (connection) io = connection->io();
    auto* view = new CorvaneTerminalView(terminalFont(m_fontSize));
    view->setEncodesModifiedReturn(!shell);
    view->setWantsOpenGL(m_renderer == Renderer::opengl);
    view->setOptionAsMeta(m_optionAsMeta);
    view->setClock(m_clock);
    const auto painted = m_themes.constFind(id);
    // The theme last recorded for this execution wins over the caller's, and the default comes
    // last; a view made anew thus looks as its predecessor did.
    const TerminalTheme effective = painted != m_themes.cend() ? *painted : theme.value_or(m_defaultTheme);
    m_themes.insert(id, effective);
    install(effective, *view);
    const bool hosted = io->historyIsHosted();
    view->setHosted(hosted);
    if (hosted) view->setHostedScroll(std::make_unique<HostedScroll>(io, view, hostedCommandInterval, m_clock));
    m_views.insert(id, view);
    if (connection) {
        connection->attach(view);
        // Sent after attaching, so the pump finds the view when it wakes.
        if (const auto pumpState = m_pumps.value(id)) pumpState->viewAttached.send(true);
        return view;
    }
    // The callbacks hold the registry weakly: once it is gone, copying is refused and nothing is
    // noted.
    QPointer<TerminalViewRegistry> registry(this);
    connection = new TerminalConnection(
        io, m_clipboard, [registry] { return registry && registry->m_programsMayCopy; },
        [registry, id](int characters) {
            if (registry) registry->m_programCopies->note(id, characters);
        },
        m_clock, this);
    connection->attach(view);
    m_connections.insert(id, connection);
    auto pumpState = std::make_shared<Pump>();
    // One pending wake is enough, as the pump looks at the connection again each time and does not
    // count the attachments.
    Channel<bool> viewAttached(ChannelBuffering::newestOnly);
    pumpState->viewAttached = viewAttached.sender();
    pumpState->task =
        pump(io->output(), connection, std::move(viewAttached), id.description(), pumpState->running);
    m_pumps.insert(id, pumpState);
    return view;
}

CorvaneTerminalView* TerminalViewRegistry::existingView(const ExecutionID& id) const {
    // An entry may hold a null pointer after its view was deleted elsewhere; that reads the same
    // as no entry, and view then replaces it.
    const auto found = m_views.find(id);
    return found == m_views.end() ? nullptr : found->data();
}

TerminalConnection* TerminalViewRegistry::connection(const ExecutionID& id) const {
    return m_connections.value(id, nullptr);
}

// Feeding stops first, then the connection is finished, and the view goes last. Each entry is
// taken out of its map before its object is destroyed, so a lookup made meanwhile does not find
// it. An unknown execution changes nothing.
void TerminalViewRegistry::discard(const ExecutionID& id) {
    if (const auto pumpState = m_pumps.take(id)) {
        // A pump cannot be destroyed from inside its own feeding; it goes at the next turn.
        if (*pumpState->running)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [pumpState] { pumpState->task.reset(); },
                                      Qt::QueuedConnection);
        else
            pumpState->task.reset();
    }
    if (TerminalConnection* connection = m_connections.take(id)) {
        connection->finish();
        delete connection;
    }
    if (QPointer<CorvaneTerminalView> view = m_views.take(id)) delete view.data();
    m_themes.remove(id);
}

// Everything is taken by value because the coroutine outlives the call that starts it; references
// would dangle after the first suspension. The connection is weak, and `running` is shared with
// discard, which reads it to learn whether it was called from within a feed.
OwnedTask TerminalViewRegistry::pump(QCoro::AsyncGenerator<QByteArray> output, QPointer<TerminalConnection> connection,
                                     Channel<bool> viewAttached, QString id, std::shared_ptr<bool> running) {
    auto chunk = co_await output.begin();
    while (chunk != output.end()) {
        const QByteArray bytes = std::move(*chunk);
        // Large chunks go in slices so that one burst of output does not hold up the main thread;
        // the last slice is whatever remains.
        for (qsizetype at = 0; at < bytes.size(); at += feedSlice) {
            // Held rather than dropped while the window that deleted the view makes the next one.
            while (!connection || !connection->view()) {
                if (!connection) co_return;
                auto attached = viewAttached.next();
                // While it waits here no further output is asked for. A closed channel means no
                // view will come, and the pump ends.
                const std::optional<bool> another = co_await attached;
                if (!another) co_return;
            }
            *running = true;
            // No suspension lies between the check above and this call, so the view is still
            // there.
            connection->view()->feed(QByteArrayView(bytes).sliced(at, std::min(feedSlice, bytes.size() - at)));
            *running = false;
            // The event loop gets its turn (input, painting) between slices, and a frame the slice left due
            // has one of its own: parsing and painting in one turn would add up.
            NextTurn turn;
            co_await turn;
            // Checked afresh, since either object may have been deleted during the turn just given
            // away.
            if (connection && connection->view() && connection->view()->paintDueFrame()) {
                NextTurn painted;
                co_await painted;
            }
        }
        // The next chunk is requested only after the whole of this one has been fed.
        co_await ++chunk;
    }
    qCDebug(Log::ui(), "terminal output ended for %s", qPrintable(id));
}

bool TerminalViewRegistry::paste(const QString& text, const ExecutionID& id) {
    CorvaneTerminalView* view = existingView(id);
    if (!view) return false;
    view->paste(text);
    return true;
}

void TerminalViewRegistry::clearScrollback(const ExecutionID& id) {
    if (CorvaneTerminalView* view = existingView(id)) view->clearScrollback();
}

void TerminalViewRegistry::apply(const TerminalTheme& theme, const ExecutionID& id) {
    CorvaneTerminalView* view = existingView(id);
    // Without a view the theme is not recorded either, so a view made later does not pick it up.
    if (!view) return;
    const auto found = m_themes.find(id);
    const std::optional<TerminalTheme> previous =
        found == m_themes.end() ? std::nullopt : std::optional<TerminalTheme>(*found);
    // Recorded even when it paints the same, so that theme returns the latest one; only the
    // repaint is spared.
    m_themes.insert(id, theme);
    if (previous && previous->paintsTheSameAs(theme)) return;
    install(theme, *view);
}

std::optional<TerminalTheme> TerminalViewRegistry::theme(const std::optional<ExecutionID>& id) const {
    if (!id) return std::nullopt;
    const auto found = m_themes.find(*id);
    if (found == m_themes.end()) return std::nullopt;
    return *found;
}

TerminalAppearance TerminalViewRegistry::terminalAppearance(const std::optional<ExecutionID>& id,
                                                            const TerminalTheme& theme) const {
    TerminalAppearance appearance{.background = colorOf(theme.background()),
                                  .foreground = colorOf(theme.foreground()),
                                  .font = terminalFont(m_fontSize)};
    if (id) {
        // An existing view's colours win over the given theme, as they are what is on screen; the
        // font comes from the current size either way.
        if (const CorvaneTerminalView* view = existingView(*id)) {
            appearance.background = view->backgroundColor();
            appearance.foreground = view->foregroundColor();
        }
    }
    return appearance;
}

void TerminalViewRegistry::install(const TerminalTheme& theme, CorvaneTerminalView& view) {
    TerminalPalette palette;
    const QList<ThemeColor>& ansi = theme.ansi();
    // A theme with fewer than 16 colours leaves the remaining entries at the palette's defaults,
    // and extra ones are ignored.
    for (qsizetype i = 0; i < std::min<qsizetype>(ansi.size(), 16); ++i)
        palette.ansi[static_cast<size_t>(i)] = colorOf(ansi[i]);
    palette.foreground = colorOf(theme.foreground());
    palette.background = colorOf(theme.background());
    // A theme without a cursor colour gets a caret in its text colour.
    palette.caret = colorOf(theme.cursor().value_or(theme.foreground()));
    palette.caretText = colorOf(theme.background());
    const ThemeColor selection = theme.selection();
    palette.selectionBackground = colorOf(selection);
    // Selected text is black on a light selection and white on a dark one, whatever the cell's own
    // colour.
    palette.selectedText = colorOf(selection.relativeLuminance() > 0.45 ? ThemeColor::black : ThemeColor::white);
    view.setPalette(palette);
}

void TerminalViewRegistry::setFontSize(double points) {
    // Compared after rounding and clamping, so a change from 13 to 13.4 leaves the views alone.
    const int size = std::clamp(static_cast<int>(std::round(points)), minimumFontSize, maximumFontSize);
    if (size == m_fontSize) return;
    m_fontSize = size;
    const QFont font = terminalFont(size);
    // Deleted views leave null entries behind, hence the test.
    for (const auto& view : std::as_const(m_views)) {
        if (view) view->setTerminalFont(font);
    }
}

void TerminalViewRegistry::setOptionAsMeta(OptionAsMeta value) {
    if (value == m_optionAsMeta) return;
    // Stored as well as passed on, because view reads it for each new terminal.
    m_optionAsMeta = value;
    for (const auto& view : std::as_const(m_views)) {
        if (view) view->setOptionAsMeta(value);
    }
}

} // namespace corvane

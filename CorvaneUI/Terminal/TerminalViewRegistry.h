#pragma once

#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Terminal/OptionAsMeta.h"
#include "CorvaneUI/Terminal/OwnedTask.h"
#include "CorvaneUI/Terminal/ProgramCopies.h"
#include "CorvaneUI/Terminal/TerminalAppearance.h"

#include <QHash>
#include <QCoro/QCoroAsyncGenerator>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QClipboard;

namespace corvane {

class CorvaneTerminalView;
class ExecutionIO;
class TerminalConnection;
class WallClock;

// One terminal view per execution, with its connection, its output pump and the theme painted on it,
// kept until the owner discards it; and the settings every terminal shares (font size, Alt as Meta,
// whether programs may copy, the renderer). The first registry installs the application's key and
// wheel filter for terminals.
class TerminalViewRegistry final : public QObject {
    Q_OBJECT

public:
    enum class Renderer { opengl, raster };
    // Terminals draw with the raster renderer unless a setting asks for OpenGL: a window composited with
    // OpenGL can go blank where the system's OpenGL fails, and with it every widget of the window.
    static constexpr Renderer defaultRenderer = Renderer::raster;

    static constexpr int minimumFontSize = 8;
    static constexpr int maximumFontSize = 32;
    // Bytes fed to the engine before the event loop gets a turn.
    static constexpr qsizetype feedSlice = 32 * 1024;

    TerminalViewRegistry(Renderer renderer, QClipboard* clipboard, WallClock& clock, QObject* parent = nullptr);
    ~TerminalViewRegistry() override;

    // The point size of the system's fixed font, to the nearest whole point, within 8 … 32; read once.
    static int defaultFontSize();

    int fontSize() const { return m_fontSize; }
    OptionAsMeta optionAsMeta() const { return m_optionAsMeta; }
    bool programsMayCopy() const { return m_programsMayCopy; }
    ProgramCopies& programCopies() { return *m_programCopies; }
    const TerminalTheme& defaultTheme() const { return m_defaultTheme; }
    void setDefaultTheme(const TerminalTheme& theme) { m_defaultTheme = theme; }
    Renderer renderer() const { return m_renderer; }

    // The execution's view; an identity that has one gets it back unchanged, whatever the other
    // arguments. `shell` is true for a login shell beside a session. When the view was deleted by
    // its window, a new one takes its place on the same connection and output, with the same theme.
    CorvaneTerminalView* view(const ExecutionID& id, std::shared_ptr<ExecutionIO> io,
                              const std::optional<TerminalTheme>& theme, bool shell);
    CorvaneTerminalView* existingView(const ExecutionID& id) const;
    TerminalConnection* connection(const ExecutionID& id) const;
    // Drops the view, its connection and its pump; nothing for an unknown identity.
    void discard(const ExecutionID& id);
    // Types text into the execution's view as a paste; false when it has none.
    bool paste(const QString& text, const ExecutionID& id);
    void clearScrollback(const ExecutionID& id);
    // Records the theme and paints it, unless the earlier theme paints the same.
    void apply(const TerminalTheme& theme, const ExecutionID& id);
    std::optional<TerminalTheme> theme(const std::optional<ExecutionID>& id) const;
    TerminalAppearance terminalAppearance(const std::optional<ExecutionID>& id, const TerminalTheme& theme) const;
    // Paints a theme's colours on a view.
    static void install(const TerminalTheme& theme, CorvaneTerminalView& view);
    // The system's fixed font at `points`.
    static QFont terminalFont(int points);

    // Rounded to the nearest whole point (halves away from zero) and kept within 8 … 32.
    void setFontSize(double points);
    void setOptionAsMeta(OptionAsMeta value);
    void setProgramsMayCopy(bool may) { m_programsMayCopy = may; }

    int liveViewCount() const { return static_cast<int>(m_views.size()); }

private:
    // Feeds the connection's view; while it has none, the output waits for the next one attached.
    static OwnedTask pump(QCoro::AsyncGenerator<QByteArray> output, QPointer<TerminalConnection> connection,
                          Channel<bool> viewAttached, QString id, std::shared_ptr<bool> running);
    static void installEventFilter();

    struct Pump {
        ChannelSender<bool> viewAttached;
        OwnedTask task;
        std::shared_ptr<bool> running = std::make_shared<bool>(false);
    };

    Renderer m_renderer;
    QClipboard* m_clipboard;
    WallClock& m_clock;
    int m_fontSize;
    OptionAsMeta m_optionAsMeta = OptionAsMeta::left;
    bool m_programsMayCopy = true;
    ProgramCopies* m_programCopies;
    TerminalTheme m_defaultTheme;
    QHash<ExecutionID, QPointer<CorvaneTerminalView>> m_views;
    QHash<ExecutionID, TerminalTheme> m_themes;
    QHash<ExecutionID, std::shared_ptr<Pump>> m_pumps;
    QHash<ExecutionID, TerminalConnection*> m_connections;
};

QString toRaw(TerminalViewRegistry::Renderer renderer);
std::optional<TerminalViewRegistry::Renderer> rendererFromRaw(const QString& raw);

} // namespace corvane

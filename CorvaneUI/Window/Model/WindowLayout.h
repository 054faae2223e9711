#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Window/Model/PanePlacement.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"

#include <QJsonObject>
#include <QObject>
#include <QProperty>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace corvane {

// A window's panes and frames: the sidebar and its width, where the shells sit and their share, the
// overview's card size, the frames asked of and reported by the window, and the arrangement notice. Pure
// state: what the person changes asks for a save through `saveAsked`. Main thread; fields notify only when
// their value changes.
class WindowLayout : public QObject {
    Q_OBJECT

public:
    // Sizes of the overview's cards; the raw value is the saved index.
    enum class OverviewCardSize { small = 0, medium = 1, large = 2, larger = 3, largest = 4 };
    static std::optional<OverviewCardSize> overviewCardSize(qint64 rawValue);
    static OverviewCardSize stepped(OverviewCardSize size, int steps);

    // Where the shell terminals sit beside the session's own terminal.
    using Placement = PanePlacement;
    static QString toRaw(Placement placement);
    static std::optional<Placement> placementFromRaw(const QString& text);

    using FrameRequest = corvane::FrameRequest;

    using ShellLayout = corvane::ShellLayout;

    // What the layout needs of the window's files controller: its panel and where its editor sits.
    class FilePanes {
    public:
        virtual ~FilePanes() = default;
        virtual bool isPanelVisible() const = 0;
        virtual void setPanelVisible(bool visible) = 0;
        virtual Placement placement() const = 0;
        virtual void setPlacement(Placement placement) = 0;
        // An editor tab is selected.
        virtual bool hasEditor() const = 0;
    };

    // Which panes show and where, as an arrangement's undo puts it back.
    struct PaneLayout {
        bool showsList = true;
        bool showsFilePanel = false;
        Placement editorPlacement = Placement::below;
        Placement shellPlacement = Placement::below;
        bool operator==(const PaneLayout&) const = default;
    };

    // The layout's slice of the window's saved record.
    struct Saved {
        bool sidebarVisible = true;
        std::optional<double> sidebarWidth;
        std::optional<qint64> overviewCardSize;
        std::optional<QJsonObject> files;
        std::optional<ShellLayout> shells;
        bool operator==(const Saved&) const = default;
    };

    static constexpr double defaultSidebarWidth = 320;
    static constexpr double minimumSidebarWidth = 220;
    static constexpr double maximumSidebarWidth = 720;
    static constexpr double defaultShellFraction = 0.4;
    static constexpr double minimumShellFraction = 0.15;
    static constexpr double maximumShellFraction = 0.85;
    static constexpr double workspaceMinimumWidth = 480;
    static constexpr double windowMinimumHeight = 400;
    static constexpr std::chrono::seconds arrangementNoticeLife{12};

    // Whether shells show beside the front session now; asked only while they sit beside. Answered by the
    // window from the runner's shells and the tabs' front, which sit above the layout.
    using FrontShowsShells = std::function<bool()>;

    WindowLayout(WallClock& clock, FrontShowsShells frontShowsShells, QObject* parent = nullptr);
    ~WindowLayout() override;

    // -- the saved slice --
    Saved saved() const;
    // A width or size the person chose since is kept; the files record and the shells pane are taken whole.
    void apply(const Saved& saved);

    // -- the sidebar --
    bool sidebarVisible() const { return m_sidebarVisible; }
    // Saves nothing.
    void setSidebarVisible(bool visible) { m_sidebarVisible = visible; }
    void toggleSidebar();
    double sidebarWidth() const { return m_sidebarWidth; }
    // The stored width, but no wider than the room the other panes leave in a window of that width.
    double sidebarWidthInWindowOf(double windowWidth) const;
    // Limited to the room, then to 220…720; a different width marks it as the person's and saves.
    void setSidebarWidth(double width, double windowWidth = std::numeric_limits<double>::infinity());
    bool sidebarWidthTouched() const { return m_sidebarWidthTouched; }

    // -- the overview's cards --
    OverviewCardSize overviewCardSize() const { return m_overviewCardSize; }
    // A different size marks the choice as the person's and saves.
    void setOverviewCardSize(OverviewCardSize size);
    bool overviewCardSizeTouched() const { return m_overviewCardSizeTouched; }

    // -- the shells pane --
    Placement shellPlacement() const { return m_shellPlacement; }
    void setShellPlacement(Placement placement);
    void toggleShellPlacement();
    double shellFraction() const { return m_shellFraction; }
    // Kept within 0.15 to 0.85; a move of a thousandth or less changes and saves nothing.
    void setShellFraction(double fraction);
    // Applies a saved layout of the shells pane; saves nothing.
    void restoreShellLayout(const std::optional<ShellLayout>& layout);

    // -- panes --
    // The window's own panes keep the panel and placement in the files record the window state carries,
    // and never hold an editor.
    FilePanes& filePanes() const;
    // None gives the window's own back.
    void setFilePanes(FilePanes* panes);
    // The workspace files' own record, carried whole in the window's.
    std::optional<QJsonObject> filesRecord() const { return m_files; }
    PaneLayout paneLayout() const;
    // The least window width at which the visible panes fit.
    double minimumWindowWidth() const;

    // -- frames --
    // Asks the window to take the frame. Without a layout the panes make way for a narrow frame: the file
    // panel goes, the list unless `showingList` says, then the editor and the shells move below; with one,
    // the layout is put back as it was.
    void arrange(const QRect& frame, std::optional<bool> showingList = std::nullopt,
                 std::optional<PaneLayout> restoring = std::nullopt);
    std::optional<FrameRequest> frameToArrange() const { return m_frameToArrange; }
    int frameRequests() const { return m_frameRequests; }
    // The window applied the request with this serial; an older serial leaves a newer request in place.
    void frameArranged(int serial);
    // A saved frame becomes the one to restore and the window's known frame.
    void restoreFrame(const std::optional<QString>& frame);
    std::optional<QString> frameToRestore() const { return m_frameToRestore; }
    void frameRestored();
    // The window's place is settled: restored, or known to have none.
    void markPlacementKnown() { m_placementKnown = true; }
    bool placementKnown() const { return m_placementKnown; }
    std::optional<QString> frame() const { return m_frame; }
    void windowFrameChanged(const QString& frame);

    // -- the arrangement notice --
    std::optional<QString> arrangementNotice() const { return m_arrangementNotice; }
    // Shown for 12 s from its latest showing; none clears it at once.
    void showArrangementNotice(const std::optional<QString>& text);
    void dismissArrangementNotice() { showArrangementNotice(std::nullopt); }

Q_SIGNALS:
    void sidebarVisibleChanged();
    void sidebarWidthChanged();
    void overviewCardSizeChanged();
    void shellPlacementChanged();
    void shellFractionChanged();
    void frameToArrangeChanged();
    void frameToRestoreChanged();
    void placementKnownChanged();
    void frameChanged();
    void arrangementNoticeChanged();
    void touchedChanged();
    // A change the window's record keeps.
    void saveAsked();

private:
    class OwnFilePanes;
    bool shellsShowBesideFront() const;
    void writeFiles(const QString& key, const QJsonValue& value);

    WallClock& m_clock;
    FrontShowsShells m_frontShowsShells;
    std::optional<QJsonObject> m_files;
    mutable std::unique_ptr<FilePanes> m_ownFilePanes;
    FilePanes* m_filePanes = nullptr;
    std::shared_ptr<CancellationSource> m_noticeExpiry;
    int m_frameRequests = 0;

    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowLayout, bool, m_sidebarVisible, true,
                                         &WindowLayout::sidebarVisibleChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowLayout, double, m_sidebarWidth, defaultSidebarWidth,
                                         &WindowLayout::sidebarWidthChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowLayout, OverviewCardSize, m_overviewCardSize,
                                         OverviewCardSize::medium, &WindowLayout::overviewCardSizeChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowLayout, Placement, m_shellPlacement, Placement::below,
                                         &WindowLayout::shellPlacementChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(WindowLayout, double, m_shellFraction, defaultShellFraction,
                                         &WindowLayout::shellFractionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, std::optional<FrameRequest>, m_frameToArrange,
                               &WindowLayout::frameToArrangeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, std::optional<QString>, m_frameToRestore,
                               &WindowLayout::frameToRestoreChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, bool, m_placementKnown, &WindowLayout::placementKnownChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, std::optional<QString>, m_frame, &WindowLayout::frameChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, std::optional<QString>, m_arrangementNotice,
                               &WindowLayout::arrangementNoticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, bool, m_sidebarWidthTouched, &WindowLayout::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowLayout, bool, m_overviewCardSizeTouched, &WindowLayout::touchedChanged)
};

} // namespace corvane

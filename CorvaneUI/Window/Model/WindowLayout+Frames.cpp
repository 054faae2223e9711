/*
 * Works out how much width the visible panes need and makes them give way when a narrower frame is
 * requested. The file panel and the editor's placement are reached through filePanes(), which
 * returns either the object set from outside or a fallback that keeps both in m_files.
 * minimumWindowWidth() sums the panes showing at that moment; the sidebar limits and arrange()
 * build on it, so its result drops while arrange() hides panes. Requested frames carry a serial
 * for frameArranged() to match, and saved frames take a separate path through restoreFrame() and
 * frameRestored().
 */
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QJsonValue>
#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {
constexpr double filePanelWidth = 160;
constexpr double besidePaneWidth = 280;

// What a window of that width leaves for the sidebar once every other visible pane has its least width.
double sidebarRoom(double windowWidth, double minimumWidth, bool sidebarVisible) {
    // The minimum already contains the sidebar's 220 when it is visible, so that share is given
    // back and the room is the same with the sidebar shown or hidden. In a window 1000 wide with
    // sidebar and file panel showing, the minimum is 860 and the room 1000 - (860 - 220) = 360.
    return windowWidth - (sidebarVisible ? minimumWidth - WindowLayout::minimumSidebarWidth : minimumWidth);
}
} // namespace

// Until the window has a files controller of its own, the panel and the editor's place live in the files
// record the window state carries, so that they are saved and restored with it.
class WindowLayout::OwnFilePanes final : public WindowLayout::FilePanes {
public:
    explicit OwnFilePanes(WindowLayout& layout)
        : m_layout(layout) {}

    bool isPanelVisible() const override {
        return m_layout.m_files.value_or(QJsonObject()).value(QLatin1String("panelVisible")).toBool(false);
    }
    void setPanelVisible(bool visible) override {
        if (visible == isPanelVisible()) return;
        m_layout.writeFiles(QStringLiteral("panelVisible"), visible);
    }
    Placement placement() const override {
        const QString raw =
            m_layout.m_files.value_or(QJsonObject()).value(QLatin1String("placement")).toString();
        // A missing key reads as an empty string, which placementFromRaw rejects, so absent and
        // unknown values both mean below.
        return placementFromRaw(raw).value_or(Placement::below);
    }
    void setPlacement(Placement placement) override {
        if (placement == this->placement()) return;
        m_layout.writeFiles(QStringLiteral("placement"), toRaw(placement));
    }
    bool hasEditor() const override { return false; }

private:
    WindowLayout& m_layout;
};

// One key is replaced in a copy, so the record's other keys survive. m_files is a plain field: no
// change signal is raised, just saveAsked.
void WindowLayout::writeFiles(const QString& key, const QJsonValue& value) {
    QJsonObject files = m_files.value_or(QJsonObject());
    files.insert(key, value);
    m_files = files;
    Q_EMIT saveAsked();
}

WindowLayout::FilePanes& WindowLayout::filePanes() const {
    if (m_filePanes) return *m_filePanes;
    // Made on first need, also from const callers such as paneLayout(); the cast is needed because
    // the fallback's setters write to the layout.
    if (!m_ownFilePanes) m_ownFilePanes = std::make_unique<OwnFilePanes>(const_cast<WindowLayout&>(*this));
    return *m_ownFilePanes;
}

// The pointer is not owned: it must be replaced or set to null before the panes are destroyed,
// since later width and layout calls go through it.
void WindowLayout::setFilePanes(FilePanes* panes) {
    m_filePanes = panes;
}

bool WindowLayout::shellsShowBesideFront() const {
    if (m_shellPlacement.value() != Placement::beside) return false;
    return m_frontShowsShells && m_frontShowsShells();
}

double WindowLayout::minimumWindowWidth() const {
    const FilePanes& files = filePanes();
    double width =
        m_sidebarVisible.value() ? workspaceMinimumWidth + minimumSidebarWidth : workspaceMinimumWidth;
    if (files.isPanelVisible()) width += filePanelWidth;
    if (files.placement() == Placement::beside && files.hasEditor()) width += besidePaneWidth;
    if (shellsShowBesideFront()) width += besidePaneWidth;
    return width;
}

double WindowLayout::sidebarWidthInWindowOf(double windowWidth) const {
    const double room = sidebarRoom(windowWidth, minimumWindowWidth(), m_sidebarVisible.value());
    // The floor is applied to the room, so a window that is too narrow still yields 220. The
    // stored width stays as it is: 400 with a room of 360 gives 360, and 400 again once the window
    // is wide enough.
    return std::min(m_sidebarWidth.value(), std::max(room, minimumSidebarWidth));
}

void WindowLayout::setSidebarWidth(double width, double windowWidth) {
    const double room = sidebarRoom(windowWidth, minimumWindowWidth(), m_sidebarVisible.value());
    const double limited =
        std::min(std::max(std::min(width, room), minimumSidebarWidth), maximumSidebarWidth);
    if (limited == m_sidebarWidth.value()) return;
    m_sidebarWidthTouched = true;
    m_sidebarWidth = limited;
    Q_EMIT saveAsked();
}

WindowLayout::PaneLayout WindowLayout::paneLayout() const {
    const FilePanes& files = filePanes();
    return {.showsList = m_sidebarVisible.value(),
            .showsFilePanel = files.isPanelVisible(),
            .editorPlacement = files.placement(),
            .shellPlacement = m_shellPlacement.value()};
}

void WindowLayout::arrange(const QRect& frame, std::optional<bool> showingList,
                           std::optional<PaneLayout> restoring) {
    FilePanes& files = filePanes();
    if (restoring) {
        if (restoring->showsList != m_sidebarVisible.value()) {
            m_sidebarVisible = restoring->showsList;
            Q_EMIT saveAsked();
        }
        files.setPanelVisible(restoring->showsFilePanel);
        files.setPlacement(restoring->editorPlacement);
        setShellPlacement(restoring->shellPlacement);
    } else {
        // The order matters, as each step lowers the minimum the next one tests. For a frame 1000
        // wide with the sidebar showing and editor and shells beside, 1260 is too much, so the
        // sidebar goes; 1040 still is, so the editor moves below; 760 fits, and the shells stay
        // beside.
        if (files.isPanelVisible()) files.setPanelVisible(false);
        const bool showsList =
            showingList.value_or(m_sidebarVisible.value() && minimumWindowWidth() <= frame.width());
        if (showsList != m_sidebarVisible.value()) {
            m_sidebarVisible = showsList;
            Q_EMIT saveAsked();
        }
        if (minimumWindowWidth() > frame.width() && files.placement() == Placement::beside &&
            files.hasEditor())
            files.setPlacement(Placement::below);
        if (minimumWindowWidth() > frame.width() && shellsShowBesideFront())
            setShellPlacement(Placement::below);
    }
    // A fresh serial lets a late answer to request 1 leave request 2 pending, even when both ask
    // for the same frame.
    ++m_frameRequests;
    m_frameToArrange = FrameRequest{.frame = frame, .serial = m_frameRequests};
}

void WindowLayout::frameArranged(int serial) {
    if (m_frameToArrange.value() && m_frameToArrange.value()->serial == serial)
        m_frameToArrange = std::nullopt;
}

void WindowLayout::restoreFrame(const std::optional<QString>& frame) {
    if (!frame) return;
    m_frameToRestore = frame;
    // Recorded as the known frame too, so the window reporting this same frame back asks for no
    // save.
    m_frame = frame;
}

void WindowLayout::frameRestored() {
    m_frameToRestore = std::nullopt;
}

void WindowLayout::windowFrameChanged(const QString& frame) {
    if (m_frame.value() == frame) return;
    m_frame = frame;
    Q_EMIT saveAsked();
}

void WindowLayout::showArrangementNotice(const std::optional<QString>& text) {
    // The earlier wait is cancelled first, or it could clear a newer notice with the same text
    // before its time.
    if (m_noticeExpiry) m_noticeExpiry->cancel();
    m_noticeExpiry.reset();
    if (!text) {
        m_arrangementNotice = std::nullopt;
        return;
    }
    m_arrangementNotice = text;
    m_noticeExpiry = std::make_shared<CancellationSource>();
    // The lambda captures nothing because captures would die with the temporary lambda, while
    // parameters live in the coroutine across the wait. The layout may be destroyed meanwhile,
    // hence the QPointer tested after it.
    [](QPointer<WindowLayout> self, WallClock& clock, QString text,
       CancellationToken cancelled) -> QCoro::Task<> {
        auto sleeping = clock.sleep(arrangementNoticeLife, cancelled);
        const bool slept = co_await std::move(sleeping);
        if (!slept || cancelled.isCancelled() || !self) co_return;
        if (self->m_arrangementNotice.value() == text) self->m_arrangementNotice = std::nullopt;
    }(QPointer<WindowLayout>(this), m_clock, *text, m_noticeExpiry->token());
}

} // namespace corvane

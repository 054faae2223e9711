/*
 * Works out how wide the window must be for the panes it shows, and hides or moves panes to fit a
 * frame. The sidebar limits and arrange both rest on minimumWindowWidth, which adds up the visible
 * panes at each call. The state of the file panes goes through FilePanes: the object given to
 * setFilePanes, or else a fallback that keeps it in m_files. arrange settles the panes first and
 * then leaves a numbered frame request, which stays until frameArranged names the same number.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"

#include <QJsonValue>

#include <algorithm>

namespace corvane {

namespace {
constexpr double filePanelWidth = 160;
constexpr double besidePaneWidth = 280;
} // namespace

// Until the window has a files controller of its own, the panel and the editor's place live in the files
// record the window state carries, so that they are saved and restored with it.
class AppModel::OwnFilePanes final : public AppModel::FilePanes {
public:
    explicit OwnFilePanes(AppModel& model)
        : m_model(model) {}

    bool isPanelVisible() const override {
        // A missing record, a missing key or a value that is not a boolean all read as a hidden
        // panel.
        return m_model.m_files.value_or(QJsonObject()).value(QLatin1String("panelVisible")).toBool(false);
    }
    void setPanelVisible(bool visible) override {
        // An unchanged value returns before the write, so it causes no save.
        if (visible == isPanelVisible()) return;
        write(QStringLiteral("panelVisible"), visible);
    }
    Placement placement() const override {
        const QString raw =
            m_model.m_files.value_or(QJsonObject()).value(QLatin1String("placement")).toString();
        // Missing or unknown text falls back to below.
        return placementFromRaw(raw).value_or(Placement::below);
    }
    void setPlacement(Placement placement) override {
        if (placement == this->placement()) return;
        write(QStringLiteral("placement"), toRaw(placement));
    }
    bool hasEditor() const override { return false; }

private:
    void write(const QString& key, const QJsonValue& value) {
        // The record is copied, changed in one key and put back whole, so its other keys survive.
        QJsonObject files = m_model.m_files.value_or(QJsonObject());
        files.insert(key, value);
        m_model.m_files = files;
        m_model.saveWindowState();
    }

    AppModel& m_model;
};

AppModel::FilePanes& AppModel::filePanes() const {
    if (m_filePanes) return *m_filePanes;
    // The fallback is built on first use and then kept. It writes to the model, hence the
    // const_cast in a const method.
    if (!m_ownFilePanes) m_ownFilePanes = std::make_unique<OwnFilePanes>(const_cast<AppModel&>(*this));
    return *m_ownFilePanes;
}

void AppModel::setFilePanes(FilePanes* panes) {
    // The window does not own the panes; null brings back its own record.
    m_filePanes = panes;
}

bool AppModel::shellsShowBesideFront() const {
    if (m_shellPlacement.value() != Placement::beside) return false;
    const SessionRunner* runner = this->runner();
    const std::optional<SessionSummary>& front = m_openSession.value();
    if (!runner || !front) return false;
    return runner->shells().isShowing(front->key());
}

// With the file panel visible, an editor beside and shells beside, this adds 160 + 280 + 280 = 720
// to the workspace and sidebar minimum.
double AppModel::minimumWindowWidth() const {
    const FilePanes& files = filePanes();
    double width =
        m_sidebarVisible.value() ? workspaceMinimumWidth + minimumSidebarWidth : workspaceMinimumWidth;
    if (files.isPanelVisible()) width += filePanelWidth;
    // A placement of beside costs no width until there is an editor to show.
    if (files.placement() == Placement::beside && files.hasEditor()) width += besidePaneWidth;
    if (shellsShowBesideFront()) width += besidePaneWidth;
    return width;
}

namespace {
// What a window of that width leaves for the sidebar once every other visible pane has its least width.
double sidebarRoom(double windowWidth, double minimumWidth, bool sidebarVisible) {
    // The minimum already counts the sidebar at its least width, so that part is taken out again
    // when the sidebar is visible.
    return windowWidth - (sidebarVisible ? minimumWidth - AppModel::minimumSidebarWidth : minimumWidth);
}
} // namespace

double AppModel::sidebarWidthInWindowOf(double windowWidth) const {
    const double room = sidebarRoom(windowWidth, minimumWindowWidth(), m_sidebarVisible.value());
    // Narrows only the width returned; the stored width stays, and applies again once the window
    // is wide enough.
    return std::min(m_sidebarWidth.value(), std::max(room, minimumSidebarWidth));
}

void AppModel::setSidebarWidth(double width, double windowWidth) {
    const double room = sidebarRoom(windowWidth, minimumWindowWidth(), m_sidebarVisible.value());
    // The room is applied before the least width, so a window that is too narrow still yields
    // minimumSidebarWidth.
    const double limited =
        std::min(std::max(std::min(width, room), minimumSidebarWidth), maximumSidebarWidth);
    if (limited == m_sidebarWidth.value()) return;
    m_sidebarWidthTouched = true;
    m_sidebarWidth = limited;
    saveWindowState();
}

AppModel::PaneLayout AppModel::paneLayout() const {
    const FilePanes& files = filePanes();
    return {.showsList = m_sidebarVisible.value(),
            .showsFilePanel = files.isPanelVisible(),
            .editorPlacement = files.placement(),
            .shellPlacement = m_shellPlacement.value()};
}

void AppModel::arrange(const QRect& frame, std::optional<bool> showingList,
                       std::optional<PaneLayout> restoring) {
    FilePanes& files = filePanes();
    // Restoring puts back all four recorded settings without measuring the frame, and showingList
    // is ignored.
    if (restoring) {
        if (restoring->showsList != m_sidebarVisible.value()) {
            m_sidebarVisible = restoring->showsList;
            saveWindowState();
        }
        files.setPanelVisible(restoring->showsFilePanel);
        files.setPlacement(restoring->editorPlacement);
        setShellPlacement(restoring->shellPlacement);
    } else {
        // The panel goes first, so that the measurements below no longer count its 160.
        if (files.isPanelVisible()) files.setPanelVisible(false);
        // An explicit showingList wins. Without one, the sidebar can only stay or go: a hidden one
        // is never opened here.
        const bool showsList =
            showingList.value_or(m_sidebarVisible.value() && minimumWindowWidth() <= frame.width());
        if (showsList != m_sidebarVisible.value()) {
            m_sidebarVisible = showsList;
            saveWindowState();
        }
        // The width is measured again after each step, so the shells move below only if moving the
        // editor did not free enough.
        if (minimumWindowWidth() > frame.width() && files.placement() == Placement::beside &&
            files.hasEditor())
            files.setPlacement(Placement::below);
        if (minimumWindowWidth() > frame.width() && shellsShowBesideFront())
            setShellPlacement(Placement::below);
    }
    // A new serial makes a second request for the same frame distinct from the first.
    ++m_frameRequests;
    m_frameToArrange = FrameRequest{.frame = frame, .serial = m_frameRequests};
}

void AppModel::frameArranged(int serial) {
    // A late answer for serial 1 leaves request 2 in place.
    if (m_frameToArrange.value() && m_frameToArrange.value()->serial == serial)
        m_frameToArrange = std::nullopt;
}

void AppModel::frameRestored() {
    m_frameToRestore = std::nullopt;
}

void AppModel::windowFrameChanged(const QString& frame) {
    if (m_frame.value() == frame) return;
    m_frame = frame;
    saveWindowState();
}

void AppModel::showArrangementNotice(const std::optional<QString>& text) {
    // The earlier timer is cancelled first, or it could remove a new notice that has the same
    // text.
    if (m_noticeExpiry) m_noticeExpiry->cancel();
    m_noticeExpiry.reset();
    if (!text) {
        m_arrangementNotice = std::nullopt;
        return;
    }
    m_arrangementNotice = text;
    m_noticeExpiry = std::make_shared<CancellationSource>();
    // Everything is passed as a parameter, not captured: the lambda is a temporary that is gone
    // while the coroutine still sleeps, but parameters live in the coroutine's frame.
    [](QPointer<AppModel> self, WallClock& clock, QString text,
       CancellationToken cancelled) -> QCoro::Task<> {
        auto sleeping = clock.sleep(arrangementNoticeLife, cancelled);
        const bool slept = co_await std::move(sleeping);
        if (!slept || cancelled.isCancelled() || !self) co_return;
        if (self->m_arrangementNotice.value() == text) self->m_arrangementNotice = std::nullopt;
    }(QPointer<AppModel>(this), m_clock, *text, m_noticeExpiry->token());
}

} // namespace corvane

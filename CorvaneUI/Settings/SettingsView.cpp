/*
 * Shows the settings tabs as a bar of buttons above a stack of scrolling pages, and fits the
 * window to them. showTab builds a page when it is first shown and keeps it, with its scroll area,
 * in maps keyed by tab. Pages built later read m_models, but those already built must be told of
 * new models, which setModels does. Size changes come together in fitWindow, called after a change
 * of tab, models or saving notice, and through the event loop when the page in front asks for a
 * new layout.
 */
#include "CorvaneUI/Settings/SettingsView.h"

#include "CorvaneUI/AppServices/SettingsSaving.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/GeneralSettingsView.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// fitWindow gives every tab the same height, so a page of another fixed height would leave a gap
// or scroll.
static_assert(SettingsView::pageHeight == ThemeSettingsView::tabSize.height() &&
                  SettingsView::pageHeight == SettingsView::remoteComputersSize.height(),
              "the pages of a fixed size fill the window");

// Sets the order of the buttons in the bar and of the list that tabs() returns.
constexpr SettingsTab allSettingsTabs[] = {SettingsTab::general, SettingsTab::agents,
                                           SettingsTab::remoteComputers, SettingsTab::claudeApp,
                                           SettingsTab::themes};

// The Themes tab before start-up has built the theme model.
QWidget* openingThemes() {
    // Made without a parent, like the other pages: the scroll area it is put into takes ownership.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("openingThemes"));
    page->setFixedSize(ThemeSettingsView::tabSize);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* busy = new Spinner(16, page);
    busy->setObjectName(QStringLiteral("openingThemesSpinner"));
    column->addWidget(busy, 0, Qt::AlignHCenter);
    auto* text = new QLabel(QStringLiteral("Opening your sessions…"), page);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace

QString SettingsView::title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("General");
    case SettingsTab::agents:
        return QStringLiteral("Agents");
    case SettingsTab::remoteComputers:
        return QStringLiteral("Remote Computers");
    case SettingsTab::claudeApp:
        return QStringLiteral("Claude App");
    case SettingsTab::themes:
        return QStringLiteral("Themes");
    }
    return {};
}

QString SettingsView::symbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::agents:
        return QStringLiteral("terminal");
    case SettingsTab::remoteComputers:
        return QStringLiteral("server.rack");
    case SettingsTab::claudeApp:
        return QStringLiteral("laptopcomputer.and.iphone");
    case SettingsTab::themes:
        return QStringLiteral("paintpalette");
    }
    return {};
}

SettingsView::SettingsView(Models models, QWidget* parent)
    : QWidget(parent)
    , m_models(std::move(models)) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar = new QWidget(this);
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    row->addStretch(1);
    m_group = new QButtonGroup(this);
    // Checking one button unchecks the others, so showTab only has to check its own.
    m_group->setExclusive(true);
    const QColor ink = palette().color(QPalette::WindowText);
    for (SettingsTab tab : allSettingsTabs) {
        auto* button = new QToolButton(m_bar);
        button->setText(title(tab));
        button->setIcon(SymbolIcons::icon(symbol(tab), ink, 24));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        m_group->addButton(button);
        row->addWidget(button);
        // Every tab gets a button here, even one not offered now. followTabs only shows or hides
        // them, so a tab can appear later without rebuilding the bar.
        m_buttons.insert(tab, button);
        connect(button, &QToolButton::clicked, this, [this, tab] { showTab(tab); });
    }
    row->addStretch(1);
    column->addWidget(m_bar);
    column->addWidget(new Divider(this));
    m_savingNotice = new QLabel(this);
    m_savingNotice->setObjectName(QStringLiteral("settingsSavingNotice"));
    m_savingNotice->setTextFormat(Qt::PlainText);
    m_savingNotice->setWordWrap(true);
    m_savingNotice->setContentsMargins(12, 6, 12, 6);
    m_savingNotice->hide();
    column->addWidget(m_savingNotice);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    // These calls come last because they lead to fitWindow and showTab, which use the bar, the
    // notice and the stack made above.
    followTabs();
    showTab(SettingsTab::general);
    followSaving();
}

SettingsView::~SettingsView() = default;

QList<SettingsTab> SettingsView::tabs() const {
    QList<SettingsTab> shown;
    // Remote Computers is offered only with a machines model. build relies on this, as it
    // dereferences that model without a check of its own.
    for (SettingsTab tab : allSettingsTabs)
        if (tab != SettingsTab::remoteComputers || m_models.machines)
            shown.append(tab);
    return shown;
}

void SettingsView::followTabs() {
    const QList<SettingsTab> shown = tabs();
    for (auto button = m_buttons.cbegin(); button != m_buttons.cend(); ++button)
        button.value()->setVisible(shown.contains(button.key()));
    // The tab in front may be the one that has just gone. General has no condition in tabs(), so
    // it can stand in for it.
    if (!shown.contains(m_current)) showTab(SettingsTab::general);
}

void SettingsView::setModels(Models models) {
    // Stored first, since the steps below and each page built from now on read m_models.
    m_models = std::move(models);
    // The accessors give null for a page that has not been built; such a page gets these models
    // from build when it is first shown.
    if (GeneralSettingsView* page = general()) page->setAppUpdates(m_models.appUpdates);
    if (AgentSettingsView* page = agents()) page->setRunner(m_models.runner, m_models.updates);
    if (PhoneSettingsView* page = claudeApp()) page->setPhone(m_models.phone);
    // The waiting page is no ThemeSettingsView, so themes() is null while it stands. Once the real
    // tab is in place, this branch is not taken again.
    if (m_models.themes && m_pages.contains(SettingsTab::themes) && !themes()) {
        // The theme model came: the waiting page gives way to the tab itself.
        QWidget* page = build(SettingsTab::themes);
        page->installEventFilter(this);
        // The scroll area deletes its former page here, so the entry in m_pages has to be replaced
        // before fitWindow reads it.
        m_frames.value(SettingsTab::themes)->setWidget(page);
        m_pages.insert(SettingsTab::themes, page);
    }
    followTabs();
    followSaving();
    fitWindow();
}

void SettingsView::followSaving() {
    // This method is also the slot for noticeChanged, so it runs again and again. Dropping the old
    // connection first keeps it at one, and lets go of a saving object that has been replaced.
    disconnect(m_savingFollowed);
    if (m_models.saving)
        m_savingFollowed =
            connect(m_models.saving, &SettingsSaving::noticeChanged, this, &SettingsView::followSaving);
    const std::optional<QString> notice = m_models.saving ? m_models.saving->notice() : std::nullopt;
    m_savingNotice->setText(notice.value_or(QString()));
    // A missing notice hides the row altogether, so it takes no height in fitWindow.
    m_savingNotice->setVisible(notice.has_value());
    fitWindow();
}

// Makes a page without a parent, for the caller to put into a scroll area. The settings and
// planUsage models are dereferenced and must be set; a missing theme model gives the waiting page
// instead.
QWidget* SettingsView::build(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsView(*m_models.settings, *m_models.planUsage, m_models.appUpdates);
    case SettingsTab::agents:
        return new AgentSettingsView(*m_models.settings, m_models.runner, m_models.updates, m_models.home);
    case SettingsTab::remoteComputers: {
        // A page maker supplied with the models goes before the built-in page. Either way the page
        // gets the fixed size that the check at the top compares.
        QWidget* page = m_models.machinesPage ? m_models.machinesPage(*m_models.machines, m_models.runner, nullptr)
                                              : machinesPage();
        page->setFixedSize(remoteComputersSize);
        return page;
    }
    case SettingsTab::claudeApp: {
        auto* page = new PhoneSettingsView(*m_models.settings, m_models.home);
        page->setPhone(m_models.phone);
        return page;
    }
    case SettingsTab::themes:
        if (m_models.themes) return new ThemeSettingsView(*m_models.themes);
        return openingThemes();
    }
    return nullptr;
}

QWidget* SettingsView::machinesPage() {
    // The runner may come after the page: it is asked for when a session is named.
    QPointer<SettingsView> view(this);
    return new MachinesSettingsView(*m_models.machines, [view](const SessionKey& key) -> std::optional<QString> {
        // The page may ask after this view has gone, hence the guarded pointer. The name is also
        // missing when there is no runner or the session is not running.
        if (!view || !view->m_models.runner) return std::nullopt;
        const std::optional<SessionRunner::Running> running = view->m_models.runner->running(key);
        if (!running) return std::nullopt;
        return running->displayName;
    });
}

void SettingsView::showTab(SettingsTab tab) {
    // A caller may ask for a tab that is not offered, such as Remote Computers without machines;
    // General is shown in its place.
    if (!tabs().contains(tab)) tab = SettingsTab::general;
    QScrollArea* frame = m_frames.value(tab);
    if (!frame) {
        frame = new QScrollArea(m_stack);
        frame->setFrameShape(QFrame::NoFrame);
        frame->setWidgetResizable(true);
        frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        frame->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        QWidget* page = build(tab);
        frame->setWidget(page);
        // A page whose rows come and go takes its new size.
        page->installEventFilter(this);
        m_pages.insert(tab, page);
        m_frames.insert(tab, frame);
        m_stack->addWidget(frame);
    }
    // Only the page in front counts for the window's size.
    for (QScrollArea* other : std::as_const(m_frames)) {
        // A stack takes its size from all of its pages, so one large page would keep the window
        // large behind a smaller one. Pages at the back therefore ignore their size hints, and
        // lose the minimum size that fitWindow gave them while they were in front.
        const QSizePolicy::Policy policy = other == frame ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        other->setSizePolicy(policy, policy);
        if (other != frame) other->setMinimumSize(0, 0);
    }
    m_stack->setCurrentWidget(frame);
    m_buttons.value(tab)->setChecked(true);
    // Compared before m_current is overwritten, while fitWindow needs the new value. Clicking the
    // tab already in front fits the window again but emits nothing.
    const bool changed = tab != m_current;
    m_current = tab;
    fitWindow();
    if (changed) Q_EMIT tabShown(tab);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // Rows that come or go make the page post a layout request. The fit is queued, so several
    // requests in a row lead to one fit, run after the current event is done. The event itself is
    // only watched and still reaches the page.
    if (event->type() == QEvent::LayoutRequest && watched == m_pages.value(m_current) && !m_fitQueued) {
        m_fitQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the fit, so that a request arriving during it can queue another.
                m_fitQueued = false;
                fitWindow();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsView::keyPressEvent(QKeyEvent* event) {
    // What the page in front leaves of Escape closes the window, as a dialog's Escape does.
    if (isWindow() && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsView::fitWindow() {
    QScrollArea* frame = m_frames.value(m_current);
    QWidget* page = m_pages.value(m_current);
    // Nothing to measure until the current tab has been built, as can happen during construction.
    if (!frame || !page) return;
    // A page of a fixed width keeps it, whatever its content would prefer.
    const bool fixedWidth = page->minimumWidth() == page->maximumWidth();
    const int pageWidth = fixedWidth ? page->minimumWidth() : page->sizeHint().width();
    // Every tab's page fits across, beside a scroll bar, so that neither the window's width nor its tabs move
    // from one tab to the next.
    static constexpr int widest =
        std::max({GeneralSettingsView::pageWidth, AgentSettingsView::pageWidth, PhoneSettingsView::pageWidth,
                  ThemeSettingsView::tabSize.width(), remoteComputersSize.width()});
    // Room for the scroll bar is added even when none shows, so the width stays the same once a
    // page begins to scroll.
    const int width = std::max(widest, pageWidth) + frame->verticalScrollBar()->sizeHint().width();
    int chrome = m_bar->sizeHint().height() + 1;
    // isVisibleTo also counts the notice before the window itself is shown, when isVisible would
    // still be false. Its text wraps, so its height depends on the width just worked out.
    if (m_savingNotice->isVisibleTo(this)) chrome += m_savingNotice->heightForWidth(width);
    // One height for every tab: that of the pages of a fixed size, which fill it. A page of rows fills it
    // too, and scrolls where it is higher.
    int shownHeight = pageHeight;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    // On a low screen the page shrinks and scrolls. With 700 available and a chrome of 90, it gets
    // at most 700 - 80 - 90 = 530.
    if (screen) shownHeight = std::min(shownHeight, screen->availableGeometry().height() - 80 - chrome);
    frame->setMinimumSize(width, shownHeight);
    const QSize wanted(width, shownHeight + chrome);
    // A window of its own cannot be resized by hand. Inside another widget only the minimum is
    // set, so a surrounding layout may still make it larger.
    if (isWindow()) {
        setFixedSize(wanted);
    } else {
        setMinimumSize(wanted);
        resize(wanted);
    }
}

} // namespace corvane

namespace corvane {

GeneralSettingsView* SettingsView::general() const {
    return qobject_cast<GeneralSettingsView*>(page(SettingsTab::general));
}

AgentSettingsView* SettingsView::agents() const {
    return qobject_cast<AgentSettingsView*>(page(SettingsTab::agents));
}

// Null while the waiting page stands in for the tab, as the cast checks the page's real type;
// setModels depends on this.
ThemeSettingsView* SettingsView::themes() const {
    return qobject_cast<ThemeSettingsView*>(page(SettingsTab::themes));
}

PhoneSettingsView* SettingsView::claudeApp() const {
    return qobject_cast<PhoneSettingsView*>(page(SettingsTab::claudeApp));
}

} // namespace corvane

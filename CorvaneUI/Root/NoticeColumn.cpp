/*
 * Gathers every notice due for a window and stacks the matching bars. Change signals from the
 * model and the services lead to refresh(), which reads all inputs through read(), has notices()
 * turn them into an ordered list, and rebuilds the widgets through make() when that list differs
 * from the one shown. Bars never edit the column: their buttons call back into the model or the
 * sources, and a bar goes when a later refresh() no longer finds its notice.
 */
#include "CorvaneUI/Root/NoticeColumn.h"

#include "CorvaneUI/AppServices/SettingsSaving.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Root/FailureBanner.h"
#include "CorvaneUI/Root/NoticeBar.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/FormatNoticeBanner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"

#include <QFrame>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

// Works from the inputs alone, without touching widgets or the model. The order of the appends is
// the order on screen. make() relies on the failure and format kinds carrying their optional
// value, so these must be filled in here.
QList<NoticeColumn::Notice> NoticeColumn::notices(const Inputs& inputs) {
    QList<Notice> made;
    if (inputs.failure)
        made.append({.kind = Notice::Kind::failure,
                     .text = inputs.failure->userMessage(),
                     .failure = inputs.failure});
    if (inputs.serverEnded) made.append({.kind = Notice::Kind::serverEnded, .text = *inputs.serverEnded});
    if (inputs.settingsSaving)
        made.append({.kind = Notice::Kind::settingsSaving, .text = *inputs.settingsSaving});
    for (const FormatNotice& format : inputs.formats)
        made.append({.kind = Notice::Kind::format, .text = format.problem, .format = format});
    if (inputs.arrangement) made.append({.kind = Notice::Kind::arrangement, .text = *inputs.arrangement});
    // A question of the console's own outranks the note about it.
    if (inputs.phoneQuestionWaits)
        made.append({.kind = Notice::Kind::phoneQuestion, .text = phoneQuestionText});
    else if (inputs.showsPhoneNotice && inputs.phoneNoticeText)
        made.append({.kind = Notice::Kind::phoneNotice, .text = *inputs.phoneNoticeText});
    return made;
}

// The formats, the settings service and the runner are optional, and each is connected only when
// present. Sources that are plain functions send no signal themselves; they are read again
// whenever one of these signals, or a direct call, runs refresh().
NoticeColumn::NoticeColumn(const WorkspaceModel& app, Sources sources, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_sources(std::move(sources)) {
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    app.launchFailureChanged(this, [this] { refresh(); });
    connect(&app.layout, &WindowLayout::arrangementNoticeChanged, this, &NoticeColumn::refresh);
    connect(&app.welcoming, &WindowWelcome::phoneConsoleChanged, this, &NoticeColumn::refresh);
    // "Got it" in any window ends the notice in every window.
    connect(&app.welcoming.welcome(), &WelcomeState::showsPhoneNoticeChanged, this, &NoticeColumn::refresh);
    if (FormatWatch* watch = app.formatWatch)
        connect(watch, &FormatWatch::noticesChanged, this, &NoticeColumn::refresh);
    if (SettingsSaving* saving = m_sources.settingsSaving)
        connect(saving, &SettingsSaving::noticeChanged, this, &NoticeColumn::refresh);
    // The runner is fetched through a function that may itself be unset, hence the check before
    // the call.
    if (SessionRunner* runner = app.runner ? app.runner() : nullptr)
        connect(runner, &SessionRunner::serverEndedNoticeChanged, this, &NoticeColumn::refresh);
    refresh();
}

NoticeColumn::Inputs NoticeColumn::read() const {
    // Calls a source if it is set and otherwise gives the fallback, so an unset function reads as
    // no notice.
    const auto ask = [](const auto& source, auto fallback) { return source ? source() : fallback; };
    return {
        .failure = m_app.launchFailure(),
        .serverEnded = ask(m_sources.serverEndedNotice, std::optional<QString>()),
        .settingsSaving = m_sources.settingsSaving ? m_sources.settingsSaving->notice() : std::nullopt,
        .formats = ask(m_sources.formatNotices, QList<FormatNotice>()),
        .arrangement = m_app.layout.arrangementNotice(),
        .phoneQuestionWaits = ask(m_sources.phoneQuestionWaits, false),
        .showsPhoneNotice = ask(m_sources.showsPhoneNotice, false),
        .phoneNoticeText = ask(m_sources.phoneNoticeText, std::optional<QString>()),
    };
}

void NoticeColumn::refresh() {
    const QList<Notice> wanted = notices(read());
    // An unchanged list keeps its widgets, which spares flicker and the loss of keyboard focus on
    // a button.
    if (wanted == m_shown) return;
    // Taking an item out of the layout hands it over to be deleted here, but not its widget. The
    // widget goes by deleteLater() because refresh() may be running from a click on one of its own
    // buttons, which must outlive the handler.
    while (QLayoutItem* item = m_stack->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // Each notice adds two widgets: a failure and an arrangement notice give banner, divider, bar,
    // divider.
    for (const Notice& notice : wanted) {
        m_stack->addWidget(make(notice));
        m_stack->addWidget(new Divider(this));
    }
    m_shown = wanted;
    setVisible(!wanted.isEmpty());
}

// Returns a new widget owned by the column. Callbacks handed to the bars hold copies or weak
// pointers, never the notice itself, which belongs to a list that the next refresh() may replace.
QWidget* NoticeColumn::make(const Notice& notice) {
    const QPointer<WindowLayout> layout(&m_app.layout);
    switch (notice.kind) {
    case Notice::Kind::failure:
        return new FailureBanner(*notice.failure, this);
    case Notice::Kind::serverEnded:
        // An unset callback becomes one that does nothing, because the bar leaves out the cross
        // for an empty function.
        return NoticeBar::serverEnded(
            notice.text, m_sources.dismissServerEndedNotice ? m_sources.dismissServerEndedNotice : [] {}, this);
    case Notice::Kind::settingsSaving: {
        // Held weakly: a click after the service is gone does nothing.
        const QPointer<SettingsSaving> saving(m_sources.settingsSaving);
        return NoticeBar::settingsSaving(
            notice.text,
            [saving] {
                if (saving) saving->dismiss();
            },
            this);
    }
    case Notice::Kind::format: {
        // Stays empty when the list has no badge for the machine, and the banner is then given no
        // machine name.
        std::optional<QString> machine;
        if (const std::optional<MachineBadge> badge = m_app.list.machineBadge(notice.format->machine))
            machine = badge->name;
        const FormatNotice format = *notice.format;
        return new FormatNoticeBanner(
            format, machine,
            [dismiss = m_sources.dismissFormatNotice, format] {
                if (dismiss) dismiss(format);
            },
            this);
    }
    case Notice::Kind::arrangement:
        return NoticeBar::arrangement(
            notice.text,
            [layout] {
                if (layout) layout->showArrangementNotice(std::nullopt);
            },
            this);
    // The question offers only the way to Settings and no "Got it", so it stays until it no longer
    // waits.
    case Notice::Kind::phoneQuestion:
        return NoticeBar::phoneConsole(
            notice.text, m_sources.openSettings ? m_sources.openSettings : [] {}, {}, this);
    case Notice::Kind::phoneNotice:
        return NoticeBar::phoneConsole(
            notice.text, {}, m_sources.dismissPhoneNotice ? m_sources.dismissPhoneNotice : [] {}, this);
    }
    // Reached only by a value outside the enum, as each kind returns above; the caller still gets
    // a widget to add.
    return new QWidget(this);
}

} // namespace corvane

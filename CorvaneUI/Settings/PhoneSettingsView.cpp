/*
 * Builds the Claude App tab once, then keeps its widgets in step with the settings and with the
 * console it is given. The switch and the chooser only write to the settings; the change signals
 * lead to follow, which reads the values back into the widgets, so a change made elsewhere shows
 * the same way. The console comes separately through setPhone, which replaces the status rows and
 * the log's source; until then the tab has no status rows and an empty log. The chooser opens from
 * a coroutine, after a worker has looked for a folder that exists.
 */
#include "CorvaneUI/Settings/PhoneSettingsView.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Settings/PhoneConsoleViews.h"
#include "CorvaneUI/Settings/SettingsLook.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

PhoneSettingsView::PhoneSettingsView(AppSettings& settings, const QString& home, QWidget* parent)
    : QWidget(parent)
    , m_model(settings, home) {
    setFixedWidth(pageWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* console = new QGroupBox(this);
    auto* consoleColumn = new QVBoxLayout(console);
    // Kept because setPhone adds the console's status rows later, at the end of this column and so
    // below the explanation.
    m_consoleColumn = consoleColumn;
    m_switch = new QCheckBox(QStringLiteral("Reach Corvane from the Claude app"), console);
    consoleColumn->addWidget(m_switch);
    auto* explanation = SettingsLook::help(
        QStringLiteral(
            "Corvane keeps a session in your Claude app\u2019s Code list. Write \u201Clist\u201D to it to "
            "see your sessions, a number to resume one, or \u201Cnew\u201D to start one."),
        console);
    explanation->setContentsMargins(22, 0, 0, 0);
    consoleColumn->addWidget(explanation);
    column->addWidget(console);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.settings.setPhoneConsole(on); });

    auto* folders = new QGroupBox(this);
    auto* foldersColumn = new QVBoxLayout(folders);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new QLabel(QStringLiteral("New folders go in:"), folders));
    m_folder = new ElidedText(QString(), Qt::ElideMiddle, folders);
    row->addWidget(m_folder, 1);
    m_choose = new QPushButton(QStringLiteral("Choose\u2026"), folders);
    row->addWidget(m_choose);
    foldersColumn->addLayout(row);
    column->addWidget(folders);
    column->addWidget(SettingsLook::help(
        QStringLiteral(
            "Folders you make from the Claude app go here. If this folder doesn\u2019t exist yet, Corvane "
            "creates it the first time you make one."),
        this));
    // A slot cannot await, so the task is started on its own and nothing waits for its end.
    connect(m_choose, &QPushButton::clicked, this, [this] { startDetached(chooseParent()); });

    auto* header = new QLabel(QStringLiteral("From the Claude app"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    column->addWidget(header);
    auto* log = new QGroupBox(this);
    auto* logColumn = new QVBoxLayout(log);
    m_log = new PhoneConsoleLogView({}, Calendar::current(), log);
    logColumn->addWidget(m_log);
    column->addWidget(log);
    column->addStretch(1);

    connect(&settings, &AppSettings::phoneConsoleChanged, this, &PhoneSettingsView::follow);
    connect(&settings, &AppSettings::newFoldersParentChanged, this, &PhoneSettingsView::follow);
    // The widgets hold no values yet; this first call fills them in.
    follow();
}

PhoneConsoleStatusView* PhoneSettingsView::status() const {
    return m_status.data();
}

QLabel* PhoneSettingsView::logEmpty() const {
    return m_log->empty();
}

void PhoneSettingsView::setPhone(PhoneConsole* phone) {
    // The same console again keeps its rows, which matters because SettingsView hands over its
    // console at every change of models.
    if (phone == m_phone.data() && (m_status || !phone)) return;
    if (m_status) {
        m_consoleColumn->removeWidget(m_status);
        // Deleted only once control is back in the event loop, so a call that began in one of
        // these rows does not destroy it while it still runs. The pointer is cleared at once, so
        // status() no longer returns the old rows.
        m_status->deleteLater();
        m_status = nullptr;
    }
    // Without this, each change of console would leave one more connection behind, and the old
    // console's changes would still refill the log.
    disconnect(m_logFollow);
    m_phone = phone;
    m_log->setEntries(phone ? phone->log() : QList<PhoneConsoleLog::Entry>());
    if (!phone) return;
    m_status = new PhoneConsoleStatusView(*phone, m_consoleColumn->parentWidget());
    m_consoleColumn->addWidget(m_status);
    m_logFollow = connect(phone, &PhoneConsole::logChanged, this, [this] {
        if (m_phone) m_log->setEntries(m_phone->log());
    });
}

void PhoneSettingsView::follow() {
    {
        // setChecked would otherwise emit toggled, and the value just read would be written back
        // to the settings.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_model.settings.phoneConsole());
    }
    QString shown = m_model.shown();
    // A folder's name may contain line breaks, which would break up the single line. Only the
    // shown copy changes; the tool tip is made from the setting's own path.
    for (QChar& character : shown)
        if (character == u'\n' || character == u'\r') character = u' ';
    m_folder->setText(shown);
    m_folder->setToolTip(PlainText::toolTip(m_model.settings.newFoldersParent()));
}

QCoro::Task<void> PhoneSettingsView::chooseParent() {
    // One chooser at a time; a closed one waits only for its deletion.
    if (m_chooser && m_chooser->isVisible()) {
        m_chooser->raise();
        co_return;
    }
    // Covers the time between the click and the dialog, when m_chooser is not set yet: a second
    // click while the worker still reads would otherwise open a second chooser.
    if (m_opening) co_return;
    m_opening = true;
    auto reading = m_model.chooserFolder();
    // The view may be closed while the worker reads, and what follows uses its members, so the
    // wait goes through the view's lifetime guard.
    const QString start = co_await m_lifetime(std::move(reading));
    m_opening = false;
    auto* dialog =
        new QFileDialog(window(), QStringLiteral("New folders made from the Claude app go here."), start);
    // Once closed, the dialog deletes itself and m_chooser, a QPointer, becomes null on its own.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Choose"));
    dialog->setWindowModality(Qt::WindowModal);
    // Cancelling emits no fileSelected and leaves the setting alone. After a choice, the label
    // changes through the setting's signal and follow, not here.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        if (!folder.isEmpty()) m_model.settings.setNewFoldersParent(folder);
    });
    m_chooser = dialog;
    // Returns at once, unlike exec, so no nested event loop runs inside the coroutine.
    dialog->open();
}

} // namespace corvane

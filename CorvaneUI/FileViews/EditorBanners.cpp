/*
 * Shows one banner for the buffer's present state and rebuilds it whenever the buffer signals a
 * change. Every signal leads to follow(), which asks which() for the state and then sets the row's
 * symbol, statement and buttons afresh. The buttons call the buffer or the functions in Window and
 * do not touch the strip, which changes when the buffer next signals.
 */
#include "CorvaneUI/FileViews/EditorBanners.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/FittingRow.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QKeySequence>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The undo shortcut as this platform writes it, for the help of Reload.
QString undoKey() {
    return QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText);
}

} // namespace

EditorBanners::EditorBanners(EditorBuffer& buffer, Window window, QWidget* parent)
    : QWidget(parent)
    , m_buffer(&buffer)
    , m_window(std::move(window))
    , m_row(new FittingRow(FittingRow::Look{}, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
    const auto refresh = [this] { follow(); };
    m_followed = {
        connect(&buffer, &EditorBuffer::conflictChanged, this, refresh),
        connect(&buffer, &EditorBuffer::conflictKeptChanged, this, refresh),
        connect(&buffer, &EditorBuffer::formatReasonChanged, this, refresh),
        connect(&buffer, &EditorBuffer::protectedReasonChanged, this, refresh),
        connect(&buffer, &EditorBuffer::isProtectedThereChanged, this, refresh),
        connect(&buffer, &EditorBuffer::readOnlyCauseChanged, this, refresh),
        connect(&buffer, &EditorBuffer::urlChanged, this, refresh),
    };
    // The signals tell only of later changes, so the state the buffer already has is read once
    // here.
    follow();
}

// A conflict comes before read-only: a read-only file that was also deleted shows as deleted.
EditorBanners::Which EditorBanners::which(const EditorBuffer& buffer) {
    if (const auto conflict = buffer.conflict()) {
        // Tested before conflictKept(), so a deletion shows even when the person's version was
        // kept.
        if (conflict->kind == EditorBuffer::Conflict::Kind::deleted) return Which::deleted;
        return buffer.conflictKept() ? Which::kept : Which::changed;
    }
    return buffer.readOnlyReason() ? Which::readOnly : Which::none;
}

QString EditorBanners::machineName() const {
    const auto machine = m_buffer->machine();
    if (!machine) return {};
    // The window may give no function, or have no name for this computer; both end in the general
    // words below.
    const std::optional<QString> named = m_window.machineName ? m_window.machineName(*machine) : std::nullopt;
    return named.value_or(QStringLiteral("its computer"));
}

QPushButton* EditorBanners::button(const QString& title) const {
    // Looks through the controls now in the row. follow() makes new buttons each time, so ask
    // again after a change of the buffer. A control that is gone or is not a push button fails the
    // cast and is passed over.
    for (const QPointer<QWidget>& control : m_row->controls())
        if (auto* found = qobject_cast<QPushButton*>(control.data()); found && found->text() == title)
            return found;
    return nullptr;
}

void EditorBanners::follow() {
    // With the buffer gone, the strip keeps what it last showed.
    if (!m_buffer) return;
    const Which now = which(*m_buffer);
    m_which = now;
    setVisible(now != Which::none);
    if (now == Which::none) {
        m_row->setControls({});
        return;
    }
    // None means the file is on this computer, and that chooses between the two wordings in the
    // cases below.
    const std::optional<QString> machine = m_buffer->machine() ? std::optional(machineName()) : std::nullopt;
    const QString name = FilePathText::name(m_buffer->url().path());
    // Copied into the click handlers, which run long after this call: the copy turns null if the
    // buffer is destroyed, and each handler checks it.
    const QPointer<EditorBuffer> buffer = m_buffer;
    // An empty help text leaves the button without a tooltip.
    const auto make = [this](const QString& title, const QString& help,
                             std::function<void()> action) -> QWidget* {
        auto* made = new QPushButton(title);
        // Otherwise Enter could press the button when the strip is inside a dialog.
        made->setAutoDefault(false);
        made->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (!help.isEmpty()) made->setToolTip(PlainText::toolTip(help));
        // With the strip as context, the handler is disconnected when the strip is destroyed.
        connect(made, &QPushButton::clicked, this, std::move(action));
        return made;
    };
    // Captures locals by reference, so it may be called only within follow(); the click handler
    // inside it captures by value.
    const auto compare = [&] {
        return make(QStringLiteral("Compare…"),
                    machine ? MachineWording::compareHelp(*machine)
                            : QStringLiteral("See what differs between your version and the one on disk."),
                    [this, buffer] {
                        if (buffer && m_window.compare) m_window.compare(*buffer);
                    });
    };
    // Help is given in the changed state, where Reload would replace edits, and left out in the
    // kept one.
    const auto reload = [&](bool withHelp) {
        return make(QStringLiteral("Reload"),
                    !withHelp ? QString()
                    : machine ? MachineWording::reloadHelp(*machine)
                              : QStringLiteral("Replace your edits with the version on disk. ") + undoKey() +
                                    QStringLiteral(" brings them back."),
                    [buffer] {
                        // The buffer keeps its own reload alive; the strip follows its members.
                        if (buffer) auto reloading = buffer->reloadFromDisk();
                    });
    };

    const QColor orange = NamedColor::orange().resolved(palette());
    const QColor secondary = NamedColor::secondary().resolved(palette());
    switch (now) {
    // Already returned above; named so that the switch covers every value.
    case Which::none:
        break;
    case Which::deleted:
        m_row->setSymbol(QStringLiteral("trash"), orange);
        m_row->setStatement(machine ? MachineWording::deletedThere(name, *machine)
                                    : u'“' + name + QStringLiteral("” was deleted. Saving writes it again."));
        m_row->setControls({make(QStringLiteral("Close"), QString(), [this] {
            // The tab is looked up at the click, so the one closed is the one selected then. With
            // no tab selected, or a function missing, nothing happens.
            const std::optional<QUuid> tab = m_window.selectedTab ? m_window.selectedTab() : std::nullopt;
            if (tab && m_window.closeTab) m_window.closeTab(*tab);
        })});
        break;
    case Which::kept:
        m_row->setSymbol(QStringLiteral("info.circle"), secondary);
        m_row->setStatement(
            machine ? MachineWording::keepingYours(*machine)
                    : QStringLiteral("Keeping your version. Saving will ask before replacing the file on disk."));
        // Keep Mine is absent, since that choice has been made; Reload is still a way back to the
        // other version.
        m_row->setControls({compare(), reload(false)});
        break;
    case Which::changed:
        m_row->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), orange);
        m_row->setStatement(machine ? MachineWording::changedThere(*machine)
                                    : QStringLiteral("Changed on disk while you were editing."));
        m_row->setControls(
            {compare(), reload(true),
             make(QStringLiteral("Keep Mine"),
                  machine ? MachineWording::keepMineHelp(*machine)
                          : QStringLiteral("Keep editing your version. Saving will ask before replacing the file on "
                                           "disk."),
                  [buffer] {
                      // The handler changes only the buffer; the strip moves to the kept banner
                      // once the buffer signals it.
                      if (buffer) buffer->keepMine();
                  })});
        break;
    case Which::readOnly:
        m_row->setSymbol(QStringLiteral("lock"), secondary);
        // which() has just found a reason, so the empty text is only a fallback.
        m_row->setStatement(m_buffer->readOnlyReason().value_or(QString()));
        m_row->setControls({});
        break;
    }
}

} // namespace corvane

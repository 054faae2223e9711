/*
 * Fills a switcher row for one folder, with texts and symbol chosen by the kind of FolderChoice.
 * The static functions derive them from their arguments alone, and setInputs() puts them into the
 * widgets, both for a new row and for a reused one.
 */
#include "CorvaneUI/Switcher/FolderRowView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <QFileInfo>
#include <QLabel>

namespace corvane {

// The choice's own path is preferred and the displayed one is the fallback. For "/work/site" the
// title is "site", the part after the last slash.
QString FolderRowView::title(const Inputs& inputs) {
    const FolderChoice& folder = inputs.folder;
    if (folder.kind() == FolderChoice::Kind::sessions && folder.hit())
        return folder.hit()->project.displayName();
    return QFileInfo(folder.path().value_or(inputs.path)).fileName();
}

QString FolderRowView::symbol(const FolderChoice& folder) {
    return folder.kind() == FolderChoice::Kind::create ? QStringLiteral("folder.badge.plus")
                                                       : QStringLiteral("folder");
}

QString FolderRowView::trailing(const FolderChoice& folder, Date now, const Calendar& calendar,
                                const QLocale& locale) {
    switch (folder.kind()) {
    case FolderChoice::Kind::sessions:
        // A choice of this kind may come without a hit; it then has no date to show and the text
        // stays empty.
        return folder.hit() ? SessionDate::string(folder.hit()->lastActivityAt, now, calendar, locale)
                            : QString();
    case FolderChoice::Kind::noSessions:
        return QStringLiteral("No sessions");
    case FolderChoice::Kind::create:
        return QStringLiteral("New folder");
    }
    return QString();
}

// Kind and title come first, then the full path, which tells apart folders of the same name. A
// folder to be made reads "New folder docs, /work/docs".
QString FolderRowView::accessibilityLabel(const Inputs& inputs, Date now, const Calendar& calendar,
                                          const QLocale& locale) {
    const FolderChoice::Kind kind = inputs.folder.kind();
    QStringList parts{
        (kind == FolderChoice::Kind::create ? QStringLiteral("New folder ") : QStringLiteral("Folder ")) +
            title(inputs),
        inputs.path};
    if (inputs.machine) parts.append(QStringLiteral("on ") + inputs.machine->name);
    // The same hit check as in trailing(), so that "last used" is not spoken without a date after
    // it.
    if (kind == FolderChoice::Kind::sessions && inputs.folder.hit())
        parts.append(QStringLiteral("last used ") + trailing(inputs.folder, now, calendar, locale));
    if (kind == FolderChoice::Kind::noSessions) parts.append(QStringLiteral("no sessions"));
    return parts.join(QStringLiteral(", "));
}

FolderRowView::FolderRowView(Inputs inputs, Date now, QWidget* parent)
    : SwitcherRow(parent)
    , m_inputs(inputs) {
    buildLines(Qt::ElideMiddle, Qt::ElideLeft);
    setInputs(std::move(inputs), now);
}

void FolderRowView::setInputs(Inputs inputs, Date now) {
    m_inputs = std::move(inputs);
    setSelected(m_inputs.isSelected);
    // The pixmap is drawn again only when the symbol changes. m_symbol starts empty and symbol()
    // does not return an empty text, so the first call draws.
    if (const QString shown = symbol(m_inputs.folder); shown != m_symbol) {
        m_symbol = shown;
        m_icon->setPixmap(
            SymbolIcons::icon(m_symbol, NamedColor::secondary().resolved(palette()), 10).pixmap(10));
    }
    m_title->setText(title(m_inputs));
    showMachine(m_inputs.machine);
    m_trailing->setText(trailing(m_inputs.folder, now));
    m_line->setText(m_inputs.path);
    // `help` replaces the path in the tooltip only; the second line and the accessible name keep
    // the path.
    setToolTip(PlainText::toolTip(m_inputs.help.value_or(m_inputs.path)));
    setAccessibleName(accessibilityLabel(m_inputs, now));
}

} // namespace corvane

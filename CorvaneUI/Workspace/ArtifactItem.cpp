/*
 * Shows a session's artifacts as one elided title with a count, and turns clicks and menu choices
 * into callbacks. setArtifacts stores the list and refresh derives the rest from it: visibility,
 * count, help, accessible name and width. The first entry is taken as the newest throughout, so
 * the order the caller gives decides what is shown and opened. Both callbacks are tested before
 * they are called, so an item without them still shows but does nothing.
 */
#include "CorvaneUI/Workspace/ArtifactItem.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

namespace corvane {

namespace {

// A menu entry reads an ampersand as the mark of a shortcut letter, so titles, which are data,
// come through here; the fixed captions go in directly.
QString actionText(const QString& text) {
    return PlainText::menuText(text);
}

} // namespace

// The open action holds its own copy of the link opener and not the model, so it doesn't depend on
// how long `app` lives.
ArtifactItem::Actions ArtifactItem::Actions::standard(const WorkspaceModel& app) {
    return {
        .open =
            [openLink = app.openLink](const SessionArtifact& artifact) {
                if (ArtifactLink::isClaudePage(artifact.url) && openLink) openLink(artifact.url);
            },
        .copyLink =
            [](const SessionArtifact& artifact) {
                if (!ArtifactLink::isClaudePage(artifact.url)) return;
                QClipboard* clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                // Fully encoded, so a space in the address is copied as %20 and the link stays in
                // one piece where it is pasted.
                clipboard->setText(artifact.url.toString(QUrl::FullyEncoded));
            },
    };
}

// Takes the number of artifacts besides the titled one: three artifacts give 2 and "+2", a single
// one gives 0 and no text.
std::optional<QString> ArtifactItem::countText(int others) {
    if (others < 1) return std::nullopt;
    return QStringLiteral("+") + QString::number(others);
}

QString ArtifactItem::menuTitle(const SessionArtifact& artifact, Date now, const Calendar& calendar,
                                const QLocale& locale) {
    if (!artifact.publishedAt) return artifact.title;
    return artifact.title + QStringLiteral(" — ") +
           SessionDate::string(*artifact.publishedAt, now, calendar, locale);
}

// One artifact gets its title, a date line if it has a date, its address and a hint; several get a
// single sentence. The list should hold at least one: refresh leaves before asking for an empty
// one.
QString ArtifactItem::help(const QList<SessionArtifact>& artifacts, Date now, const Calendar& calendar,
                           const QLocale& locale) {
    if (artifacts.size() == 1) {
        const SessionArtifact& only = artifacts.first();
        QString text = only.title + QLatin1Char('\n');
        if (only.publishedAt)
            text += (only.isOnlyOpened ? QStringLiteral("Opened ") : QStringLiteral("Published ")) +
                    SessionDate::string(*only.publishedAt, now, calendar, locale) + QLatin1Char('\n');
        return text + only.url.toString(QUrl::FullyEncoded) +
               QStringLiteral("\nClick to open it in your browser.");
    }
    // A single artifact that was only opened changes the wording for the whole list.
    const bool anyOpened = std::any_of(artifacts.begin(), artifacts.end(),
                                       [](const SessionArtifact& a) { return a.isOnlyOpened; });
    return QString::number(artifacts.size()) + QStringLiteral(" artifacts this session ") +
           (anyOpened ? QStringLiteral("published or opened") : QStringLiteral("published")) +
           QStringLiteral(". Click to choose one to open in your browser.");
}

QString ArtifactItem::accessibleLabel(const QList<SessionArtifact>& artifacts) {
    if (artifacts.isEmpty()) return QString();
    if (artifacts.size() == 1) return QStringLiteral("Artifact ") + artifacts.first().title;
    return QString::number(artifacts.size()) + QStringLiteral(" artifacts, the newest ") +
           artifacts.first().title;
}

ArtifactItem::ArtifactItem(Actions actions, std::function<Date()> now, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_now(std::move(now)) {
    setMaximumWidth(maximumLabelWidth);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_globe = new QLabel(this);
    const int side = QFontMetrics(font()).height() - 2;
    m_globe->setPixmap(SymbolIcons::icon(QStringLiteral("globe"), palette().color(QPalette::WindowText), side)
                           .pixmap(side, side));
    row->addWidget(m_globe);
    m_title = new QLabel(this);
    // Plain text, as a label left to itself guesses the format and would render a title that looks
    // like markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setMinimumWidth(0);
    // With its size hint ignored, a long title can't widen the row; the label takes what the globe
    // and the count leave.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 1);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    QPalette tertiary = m_count->palette();
    tertiary.setColor(QPalette::WindowText, withOpacity(palette().color(QPalette::WindowText), 0.35));
    m_count->setPalette(tertiary);
    row->addWidget(m_count);
    // The list is still empty here, so this hides the item until setArtifacts brings something.
    refresh();
}

void ArtifactItem::setArtifacts(const QList<SessionArtifact>& artifacts) {
    if (artifacts == m_artifacts) return;
    m_artifacts = artifacts;
    refresh();
}

void ArtifactItem::refresh() {
    setVisible(!m_artifacts.isEmpty());
    if (m_artifacts.isEmpty()) return;
    const std::optional<QString> count = countText(int(m_artifacts.size()) - 1);
    m_count->setVisible(count.has_value());
    m_count->setText(count.value_or(QString()));
    // The help words its date against the time of this refresh; makeMenu asks the clock again when
    // the menu is built.
    setToolTip(PlainText::toolTip(help(m_artifacts, m_now ? m_now() : Date())));
    setAccessibleName(accessibleLabel(m_artifacts));
    const QFontMetrics metrics(m_title->font());
    // The two 4s repeat the row's spacing and must change with it. A globe of 14, a title of 100
    // and a count of 16 want 14 + 4 + 100 + 4 + 16 = 138; a title of 300 wants 338, is held to 220
    // and keeps 182 for itself.
    const int wanted = m_globe->sizeHint().width() + 4 +
                       metrics.horizontalAdvance(m_artifacts.first().title) +
                       (count ? 4 + m_count->sizeHint().width() : 0);
    setFixedWidth(std::min(wanted, maximumLabelWidth));
    // Needed besides the resize handler: a new title that ends at the same width causes no resize.
    elideTitle();
}

void ArtifactItem::elideTitle() {
    if (m_artifacts.isEmpty()) return;
    const QString& title = m_artifacts.first().title;
    // Cut from the stored title and not from the label's text, so letters come back when the label
    // grows.
    m_title->setText(m_title->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, m_title->width())));
}

void ArtifactItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTitle();
}

QMenu* ArtifactItem::makeMenu() {
    auto* menu = new QMenu(this);
    const Date now = m_now ? m_now() : Date();
    for (const SessionArtifact& artifact : m_artifacts)
        menu->addAction(actionText(menuTitle(artifact, now)), this, [this, artifact] {
            if (m_actions.open) m_actions.open(artifact);
        });
    menu->addSeparator();
    QMenu* copying = menu->addMenu(QStringLiteral("Copy Link"));
    for (const SessionArtifact& artifact : m_artifacts)
        copying->addAction(actionText(artifact.title), this, [this, artifact] {
            if (m_actions.copyLink) m_actions.copyLink(artifact);
        });
    return menu;
}

QMenu* ArtifactItem::makeContextMenu() {
    auto* menu = new QMenu(this);
    if (m_artifacts.isEmpty()) return menu;
    const SessionArtifact newest = m_artifacts.first();
    menu->addAction(QStringLiteral("Open in Browser"), this, [this, newest] {
        if (m_actions.open) m_actions.open(newest);
    });
    menu->addAction(QStringLiteral("Copy Link"), this, [this, newest] {
        if (m_actions.copyLink) m_actions.copyLink(newest);
    });
    return menu;
}

// A release outside the item does nothing, so a press can be called off by dragging away.
void ArtifactItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || m_artifacts.isEmpty() ||
        !rect().contains(event->position().toPoint()))
        return;
    if (m_artifacts.size() == 1) {
        if (m_actions.open) m_actions.open(m_artifacts.first());
        return;
    }
    QMenu* menu = makeMenu();
    // popup returns at once and the item is the menu's parent, so without this each click would
    // leave another menu alive until the item goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void ArtifactItem::contextMenuEvent(QContextMenuEvent* event) {
    if (m_artifacts.isEmpty()) return;
    QMenu* menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace corvane

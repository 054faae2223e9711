/*
 * Shows the strip of editor tabs with the preview and placement buttons beside it, and keeps them
 * in step with the workspace's files. Signals from the files and from the open buffers and diffs
 * ask for a rebuild, which is queued so that a burst of changes costs one. A rebuild reuses the
 * tabs it can by editor id, puts them in order, follows their buffers afresh and updates the
 * buttons. When the selected editor changes, the rebuild ends by scrolling its tab into view; the
 * first scroll waits until the header has been shown and laid out.
 */
#include "CorvaneUI/FileViews/EditorHeader.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorTab.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"

#include <QDir>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>

namespace corvane {

namespace {

constexpr int buttonPadding = 8;
constexpr int stripPadding = 5;
constexpr int tabSpacing = 4;
constexpr int buttonSide = 16;

// Never wider than its tabs; it gives up room first when the header is narrow.
class StripScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Asks for the width the row of tabs needs, so the stretch beside it gets the rest. The
    // minimum width of zero below lets the layout squeeze the strip, which then scrolls, before it
    // squeezes the buttons.
    QSize sizeHint() const override {
        const QWidget* row = widget();
        return {row ? row->minimumSizeHint().width() : 0, EditorHeader::headerHeight};
    }
    QSize minimumSizeHint() const override { return {0, EditorHeader::headerHeight}; }
};

// The eye of the preview button, open or filled.
QIcon eyeIcon(const QColor& colour, bool filled) {
    // Drawn at twice the size, 32 by 32 pixels for a side of 16, so the eye stays sharp on dense
    // screens. The painter still works in the 16-unit space because the ratio is set on the pixmap
    // first.
    const qreal ratio = 2;
    QPixmap pixmap(QSize(buttonSide, buttonSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 4, buttonSide - 2, buttonSide - 8);
    QPainterPath lid;
    lid.moveTo(box.left(), box.center().y());
    // A quadratic curve reaches half way to its control point. The box runs from y 4 to 12, so the
    // control point at -0.4 puts the top of the lid at about 3.8, just past the box and inside the
    // pixmap.
    lid.quadTo(box.center().x(), box.top() - box.height() * 0.55, box.right(), box.center().y());
    lid.quadTo(box.center().x(), box.bottom() + box.height() * 0.55, box.left(), box.center().y());
    painter.setPen(QPen(colour, 1.3));
    painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    painter.drawPath(lid);
    const double pupil = box.height() * 0.42;
    painter.setPen(filled ? QPen(Qt::NoPen) : QPen(colour, 1.3));
    painter.setBrush(filled ? QBrush(Qt::transparent) : QBrush(Qt::NoBrush));
    if (filled) {
        // Clear mode erases what the shape covers whatever the brush colour, but it needs a solid
        // brush to cover anything. This cuts a transparent ring into the filled eye, and the
        // smaller dot is then drawn in the normal mode, so the background shows through between
        // them.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(box.center(), pupil, pupil);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(colour);
        painter.drawEllipse(box.center(), pupil * 0.55, pupil * 0.55);
    } else {
        painter.drawEllipse(box.center(), pupil, pupil);
    }
    painter.end();
    return QIcon(pixmap);
}

QToolButton* borderless(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    // A click must not take the keyboard from the editor or the terminal.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(buttonSide, buttonSide));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

QString shortcut(QKeyCombination keys) {
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

} // namespace

// Finds the titles that occur more than once, ignoring case: "Readme.md", "README.md" and "a.txt"
// give "readme.md" alone. The names returned are in lower case, so a caller must lower a title
// before looking it up.
QSet<QString> EditorHeader::sharedNames(const QStringList& titles) {
    QSet<QString> seen;
    QSet<QString> shared;
    for (const QString& title : titles) {
        const QString lowered = title.toLower();
        if (seen.contains(lowered))
            shared.insert(lowered);
        else
            seen.insert(lowered);
    }
    return shared;
}

// Gives the smallest scroll that shows the tab; right is one past its last pixel. With offset 0
// and a viewport of 300, a tab from 250 to 400 gives 100. One from 250 to 650 is too wide to fit,
// so the result is 250 and its beginning shows rather than its end.
int EditorHeader::revealedOffset(int left, int right, int offset, int viewport) {
    if (left < offset) return left;
    if (right > offset + viewport) return std::min(left, right - viewport);
    return offset;
}

// The wording tells what a click will do, not the present state. A rebuild draws the eye with
// eyeIcon and takes just the help and the accessible name from here.
EditorHeader::ButtonLook EditorHeader::previewLook(bool showing) {
    const QString keys = shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_M);
    if (showing)
        return {QStringLiteral("eye.fill"), QStringLiteral("Show the Markdown source (") + keys + u')',
                QStringLiteral("Show Markdown source")};
    return {QStringLiteral("eye"), QStringLiteral("Show the Markdown rendered (") + keys + u')',
            QStringLiteral("Show Markdown preview")};
}

EditorHeader::ButtonLook EditorHeader::placementLook(bool below) {
    if (below)
        return {QStringLiteral("rectangle.split.2x1"), QStringLiteral("Move the editor beside the terminal"),
                QStringLiteral("Move editor beside terminal")};
    return {QStringLiteral("rectangle.split.1x2"), QStringLiteral("Move the editor below the terminal"),
            QStringLiteral("Move editor below terminal")};
}

QString EditorHeader::keyboardHint() {
    return shortcut(Qt::CTRL | Qt::SHIFT | Qt::Key_E) +
           QStringLiteral(" moves the keyboard between the editor and the terminal; Esc goes back to the "
                          "terminal.");
}

QColor EditorHeader::previewColor(ThemeColor accent, bool dark) {
    const ThemeColor raised = InFrontHighlight::barColor(accent, dark);
    return QColor(raised.red, raised.green, raised.blue);
}

// The files are held by reference and must outlive the header. The callbacks in the window may be
// unset; a rebuild has a fallback for its theme and its owners.
EditorHeader::EditorHeader(WorkspaceFiles& files, Window window, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
    , m_window(std::move(window)) {
    setObjectName(QStringLiteral("editorHeader"));
    setFont(EditorTab::calloutFont(font()));
    setFixedHeight(headerHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_scroll = new StripScroll(this);
    m_scroll->setObjectName(QStringLiteral("editorTabStrip"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row grows with the viewport but does not shrink below the width its tabs need; beyond
    // that it scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row = new QWidget(m_scroll);
    m_row->setAutoFillBackground(false);
    m_row->setFixedHeight(headerHeight);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(stripPadding, 0, stripPadding, 0);
    m_rowLayout->setSpacing(tabSpacing);
    // Keeps the tabs to the left. Rebuilds insert tabs by index ahead of this stretch, so it must
    // remain the last item.
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    layout->addWidget(m_scroll);

    // Takes the free room between the tabs and the buttons, and carries the keyboard hint as its
    // tool tip.
    m_stretch = new QWidget(this);
    m_stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stretch->setMinimumWidth(0);
    layout->addWidget(m_stretch, 1);

    m_preview = borderless(this);
    m_preview->setObjectName(QStringLiteral("markdownPreviewButton"));
    connect(m_preview, &QToolButton::clicked, this, [this] { m_files.togglePreview(); });
    layout->addSpacing(buttonPadding);
    layout->addWidget(m_preview);

    m_placement = borderless(this);
    m_placement->setObjectName(QStringLiteral("editorPlacementButton"));
    // Neither button changes its own look here. The placement button is redrawn by the rebuild
    // that placementChanged asks for.
    connect(m_placement, &QToolButton::clicked, this, [this] {
        m_files.setPlacement(m_files.placement() == WorkspaceFiles::Placement::below
                                 ? WorkspaceFiles::Placement::beside
                                 : WorkspaceFiles::Placement::below);
    });
    layout->addSpacing(buttonPadding);
    layout->addWidget(m_placement);
    layout->addSpacing(buttonPadding);

    m_scrolling = new QVariantAnimation(this);
    m_scrolling->setDuration(int(revealDuration.count()));
    m_scrolling->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_scrolling, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_scroll->horizontalScrollBar()->setValue(value.toInt()); });

    for (auto signal : {&WorkspaceFiles::editorsChanged, &WorkspaceFiles::rootLocationChanged,
                        &WorkspaceFiles::isGoToLineVisibleChanged, &WorkspaceFiles::placementChanged})
        connect(&m_files, signal, this, &EditorHeader::scheduleRebuild);
    if (const auto front = m_files.editor()) m_selected = front->id;
    rebuild();
}

// QObject would drop these connections too, but not until the members of this class are gone; a
// buffer's signal in between would reach a header half destroyed.
EditorHeader::~EditorHeader() {
    for (const QMetaObject::Connection& connection : std::as_const(m_followed))
        disconnect(connection);
}

void EditorHeader::refresh() {
    scheduleRebuild();
}

// Calls made while a rebuild is pending are folded into it. The queued call belongs to this
// object, so it is dropped if the header is destroyed first.
void EditorHeader::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuild may have run in the meantime and cleared the flag; there is then
            // nothing left to do.
            if (m_rebuildPending) rebuild();
        },
        Qt::QueuedConnection);
}

void EditorHeader::rebuildNow() {
    rebuild();
}

// Takes the whole state from the files each time, so it may be called at any point after
// construction. The pending flag is cleared first, so a change signalled during the work queues
// another rebuild instead of being lost.
void EditorHeader::rebuild() {
    m_rebuildPending = false;
    ++m_rebuilds;
    const QList<WorkspaceFiles::Editor> editors = m_files.tabs();
    const std::optional<WorkspaceFiles::Editor> front = m_files.editor();
    const std::optional<QUuid> selected = front ? std::optional(front->id) : std::nullopt;
    if (selected != m_selected) {
        m_selected = selected;
        // Before the first show the strip has no settled width, and showEvent reveals whatever is
        // selected by then.
        if (m_shownOnce) m_revealPending = true;
    }
    const TerminalTheme theme = m_window.theme ? m_window.theme() : TerminalTheme::corvaneLight();
    FileOwners owners;
    if (m_window.owners) {
        owners = m_window.owners();
    } else {
        const auto none = [](const MachineID&) { return std::optional<QString>(); };
        owners = FileOwners{.front = m_files.rootLocation(),
                            .folders = {},
                            .machineHome = none,
                            .machineName = none,
                            .localHome = QDir::homePath()};
    }
    QStringList titles;
    titles.reserve(editors.size());
    for (const WorkspaceFiles::Editor& editor : editors)
        titles.append(editor.title());
    const QSet<QString> shared = sharedNames(titles);

    QList<EditorTab*> ordered;
    QHash<QUuid, EditorTab*> byId;
    for (qsizetype i = 0; i < editors.size(); ++i) {
        const WorkspaceFiles::Editor& editor = editors[i];
        // Held for the whole pass, because the TabFile below takes a plain pointer to the buffer.
        const std::shared_ptr<EditorBuffer> buffer = editor.buffer();
        EditorTab::Inputs inputs{
            .editor = editor,
            .isFront = selected == editor.id,
            .accent = theme.accent(),
            .place = std::optional(place(TabFile{editor.location, editor.url, buffer.get()}, owners)),
            .nameIsShared = shared.contains(titles[i].toLower()),
        };
        // Taking the reused tabs out leaves in m_byId just those whose editor is gone, which the
        // next loop removes.
        EditorTab* tab = m_byId.take(editor.id);
        if (tab)
            tab->setInputs(inputs);
        else
            tab = new EditorTab(m_files, m_window.tabs, std::move(inputs), m_row);
        ordered.append(tab);
        byId.insert(editor.id, tab);
    }
    // A tab may be going from inside its own click, drop or drag.
    for (EditorTab* gone : std::as_const(m_byId)) {
        gone->hide();
        m_rowLayout->removeWidget(gone);
        // Deferred deletion is enough for a click, but a drag can run an event loop of its own in
        // which the tab would be deleted under it. A dragged tab is hidden and kept in m_leaving
        // instead.
        if (gone->isDragging())
            m_leaving.append(gone);
        else
            gone->deleteLater();
    }
    // Sweeps tabs kept by this or an earlier rebuild once their drag is over; one still being
    // dragged waits for a later rebuild. Going backwards keeps removeAt from shifting entries not
    // yet visited.
    for (qsizetype i = m_leaving.size() - 1; i >= 0; --i) {
        if (m_leaving[i] && m_leaving[i]->isDragging()) continue;
        if (m_leaving[i]) m_leaving[i]->deleteLater();
        m_leaving.removeAt(i);
    }
    // The layout is left alone when the same tabs stand in the same order. Otherwise they are all
    // taken out first, so that each index lands where it is meant to.
    if (ordered != m_tabs) {
        for (EditorTab* tab : std::as_const(ordered))
            m_rowLayout->removeWidget(tab);
        for (qsizetype i = 0; i < ordered.size(); ++i)
            m_rowLayout->insertWidget(int(i), ordered[i], 0, Qt::AlignVCenter);
        // A widget created under a parent already visible stays hidden until it is shown.
        for (EditorTab* tab : std::as_const(ordered))
            tab->show();
    }
    m_tabs = std::move(ordered);
    m_byId = std::move(byId);
    // The strip's size hint depends on the row's width, and the header's layout does not ask for
    // it again unless told.
    m_scroll->updateGeometry();
    follow(m_tabs);

    const bool canPreview = m_files.canPreview();
    m_preview->setVisible(canPreview);
    if (canPreview) {
        const bool showing = front && front->showsPreview;
        const ButtonLook look = previewLook(showing);
        // The colour is painted into the icon, so a new theme or palette shows on the button after
        // the next rebuild.
        const QColor colour = showing ? previewColor(theme.accent(), Appearance::isDark(palette()))
                                      : NamedColor::secondary().resolved(palette());
        m_preview->setIcon(eyeIcon(colour, showing));
        m_preview->setToolTip(look.help);
        m_preview->setAccessibleName(look.accessibleName);
    }
    const ButtonLook placed = placementLook(m_files.placement() == WorkspaceFiles::Placement::below);
    m_placement->setIcon(
        SymbolIcons::icon(placed.symbol, NamedColor::secondary().resolved(palette()), buttonSide));
    m_placement->setToolTip(placed.help);
    m_placement->setAccessibleName(placed.accessibleName);
    m_stretch->setToolTip(m_files.isGoToLineVisible() ? QString() : keyboardHint());

    // Left to the end because the scroll needs the tabs in their final order and the strip with
    // its new size request.
    if (m_revealPending) {
        m_revealPending = false;
        reveal(m_selected);
    }
}

// Drops the old connections and makes new ones, so closed tabs stop causing rebuilds. Tabs that
// share a buffer or a diff connect to it once. The slot just schedules, so no tab is replaced in
// the middle of a buffer's own signal.
void EditorHeader::follow(const QList<EditorTab*>& tabs) {
    for (const QMetaObject::Connection& connection : std::as_const(m_followed))
        disconnect(connection);
    m_followed.clear();
    QSet<const QObject*> followed;
    const auto again = [this] { scheduleRebuild(); };
    for (const EditorTab* tab : tabs) {
        const WorkspaceFiles::Editor& editor = tab->inputs().editor;
        if (const std::shared_ptr<EditorBuffer> buffer = editor.buffer()) {
            if (followed.contains(buffer.get())) continue;
            followed.insert(buffer.get());
            for (auto signal : {&EditorBuffer::isDirtyChanged, &EditorBuffer::formatChanged,
                                &EditorBuffer::formatReasonChanged, &EditorBuffer::protectedReasonChanged,
                                &EditorBuffer::isProtectedThereChanged, &EditorBuffer::readOnlyCauseChanged,
                                &EditorBuffer::opensThroughLinkChanged, &EditorBuffer::locationChanged,
                                &EditorBuffer::resolvedLocationChanged, &EditorBuffer::isMarkdownChanged})
                m_followed.append(connect(buffer.get(), signal, this, again));
        } else if (const std::shared_ptr<DiffTab> diff = editor.diff()) {
            if (followed.contains(diff.get())) continue;
            followed.insert(diff.get());
            m_followed.append(connect(diff.get(), &DiffTab::sideChanged, this, again));
        }
    }
}

void EditorHeader::reveal(const std::optional<QUuid>& id) {
    if (!id) return;
    EditorTab* shown = tab(*id);
    if (!shown) return;
    // A tab just added has no position of its own until the row's layout has run.
    m_row->layout()->activate();
    // The scroll area gives the row its new width, and its bar the new range, on a request the row's
    // layout has only posted: a tab just added would lie past a range that does not reach it yet.
    QCoreApplication::sendPostedEvents(m_scroll->viewport(), QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(m_scroll, QEvent::LayoutRequest);
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    const QRect box = shown->geometry();
    // QRect::right() is the last pixel inside the box, so one is added to get the exclusive edge
    // that revealedOffset expects.
    const int target =
        revealedOffset(box.left(), box.right() + 1, bar->value(), m_scroll->viewport()->width());
    // Stopped before the test below: if the tab is already in view, an earlier animation still
    // running could otherwise carry it out again.
    m_scrolling->stop();
    if (target == bar->value()) return;
    m_scrolling->setStartValue(bar->value());
    m_scrolling->setEndValue(target);
    m_scrolling->start();
}

// Reveals the selected tab on the first show alone; later changes of selection are revealed by
// rebuilds, and showing the header again leaves the scroll position as it was.
void EditorHeader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    // After the first layout, when the strip knows its width.
    QMetaObject::invokeMethod(
        this, [this] { reveal(m_selected); }, Qt::QueuedConnection);
}

} // namespace corvane

/*
 * Draws one tab of the editor strip and turns clicks, drags, drops, menu choices and accessibility
 * actions into calls on the shared WorkspaceFiles. Data runs one way: lookNow() works the inputs
 * and the models into a Look, layOut() turns that into boxes, and apply() stores both for
 * paintEvent() and the child widgets to read. Hover and drop highlighting sit outside the Look and
 * ask for their own repaint. Selecting and closing change nothing here directly; the tab shows a
 * new state once setInputs() or refresh() is called.
 */
#include "CorvaneUI/FileViews/EditorTab.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Drags/TabDrag.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/FileCells.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <cmath>

namespace corvane {

namespace {

constexpr int tabLeading = 7;
constexpr int tabTrailing = 3;
constexpr int partSpacing = 3;
constexpr int labelSpacing = 5;
constexpr int iconSide = 14;
constexpr int arrowWidth = 8;
// The slot is reserved in every layout, whether it holds the button, the dot or nothing, so
// hovering or editing does not change a tab's width.
constexpr int slotSide = 14;
constexpr int dotSide = 6;
constexpr double tabRadius = 5;

QString pathText(const QUrl& url) {
    // Decoded, so that "a%20b.txt" is shown as "a b.txt" and the suffix used for the icon is read
    // from the real name.
    return url.path(QUrl::FullyDecoded);
}

QString sideWord(const GitDiffTarget& target) {
    return target.side == GitDiffSide::staged ? QStringLiteral("Staged") : QStringLiteral("Unstaged");
}

// The arrow that marks a file of another project, in an 8-point box.
void paintArrow(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // An 8 by 8 box gives a side of 6: the shaft runs from 3 left and 3 below the centre to 3
    // right and 3 above it, since y grows downwards, and each arm of the head is 4.2 long.
    const double side = std::min(box.width(), box.height()) * 0.75;
    const QPointF centre = box.center();
    const QPointF from = centre + QPointF(-side / 2, side / 2);
    const QPointF to = centre + QPointF(side / 2, -side / 2);
    painter.drawLine(from, to);
    painter.drawPolyline(QPolygonF({to + QPointF(-side * 0.7, 0), to, to + QPointF(0, side * 0.7)}));
    painter.restore();
}

// A tab as assistive technology sees it: selected while in front, pressed to select, and closed by name.
class TabAccessible final : public QAccessibleWidget {
public:
    explicit TabAccessible(EditorTab* tab)
        : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // Read from the inputs on each query, so there is no second copy of the front state to
        // keep in step.
        state.selected = tab()->inputs().isFront;
        return state;
    }
    // Replaces the base widget's list; each name given here needs its branch in doAction(), which
    // passes over names it does not know.
    QStringList actionNames() const override { return {pressAction(), EditorTab::closeActionName()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            tab()->select();
        else if (name == EditorTab::closeActionName())
            tab()->closeTab();
    }

private:
    EditorTab* tab() const { return static_cast<EditorTab*>(widget()); }
};

// The name compared is the meta-object's, namespace included: renaming or moving the class without
// changing this string would leave tabs with the plain widget interface. Returning null lets Qt go
// on looking, and the match is what makes the cast below valid.
QAccessibleInterface* tabAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("corvane::EditorTab") || !object || !object->isWidgetType())
        return nullptr;
    return new TabAccessible(static_cast<EditorTab*>(object));
}

} // namespace

const QString& EditorTab::closeActionName() {
    static const QString name = QStringLiteral("Close");
    return name;
}

void EditorTab::select() {
    m_files.selectTab(m_inputs.editor.id, true);
}

void EditorTab::closeTab() {
    // Closing may take this tab away: nothing of it is read after.
    const QUuid id = m_inputs.editor.id;
    m_files.closeTab(id);
}

// The pointer wins over everything, so an unsaved tab can still be closed by its button. Without
// it, a clean front tab shows the button, an unsaved tab shows the dot whether in front or not,
// and a clean tab behind shows nothing.
EditorTab::CloseSlot EditorTab::closeSlot(bool hovering, bool isFront, bool isDirty) {
    if (hovering || (isFront && !isDirty)) return CloseSlot::button;
    if (isDirty) return CloseSlot::dot;
    return CloseSlot::nothing;
}

QString EditorTab::closeHelp(bool isFile, bool isFront) {
    QString text = isFile ? QStringLiteral("Close this file") : QStringLiteral("Close this diff");
    // The shortcut is named for the front tab alone, and NativeText spells it the way the platform
    // does.
    if (isFront)
        text += QStringLiteral(" (") + QKeySequence(Qt::CTRL | Qt::Key_W).toString(QKeySequence::NativeText) +
                QStringLiteral(" in the editor)");
    return text;
}

QFont EditorTab::calloutFont(const QFont& base) {
    QFont callout = base;
    // A ratio rather than a fixed size, so the tab follows the application font: a 13-point base
    // gives 12, a 26-point one 24.
    callout.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    return callout;
}

int EditorTab::textWidth(const QString& text, int limit, const QFont& font) {
    // Measured on the same oneLine() text that paintEvent() draws; measuring the raw text could
    // give a width that does not fit what is painted.
    const double measured = QFontMetricsF(font).horizontalAdvance(oneLine(text));
    // An advance of 41.2 becomes 42 and then 43. The spare unit keeps rounding from eliding a text
    // that fits; a text beyond the limit gets the limit and is elided when painted.
    return std::min(limit, int(std::ceil(measured)) + 1);
}

std::optional<QString> EditorTab::placeNote(const std::optional<EditorHeader::Place>& place,
                                            bool nameIsShared) {
    // A file from elsewhere has its place shown even when its name is unique. Inside the project
    // in front, a unique name gets no note, and a shared one gets its folder, or "./" when there
    // is no place.
    if (place && place->elsewhere) return place->text;
    if (!nameIsShared) return std::nullopt;
    return place ? place->text : QStringLiteral("./");
}

QString EditorTab::spokenName(const QString& title, const std::optional<QString>& placeNote, bool elsewhere,
                              bool isDirty) {
    // The parts follow a fixed order. Apart from what isolated() adds, an unsaved "a.cpp" with the
    // note "src" reads "a.cpp, in src, unsaved changes"; from elsewhere, "in" becomes "from" and
    // the project remark follows the place.
    QString text = isolated(title);
    if (placeNote)
        text += (elsewhere ? QStringLiteral(", from ") : QStringLiteral(", in ")) + isolated(*placeNote);
    if (elsewhere) text += QStringLiteral(", not in the project in front");
    if (isDirty) text += QStringLiteral(", unsaved changes");
    return text;
}

QString EditorTab::oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        // Covers the C0 and C1 controls, delete, and the Unicode line and paragraph separators.
        // Each is replaced by one space rather than removed, so "a\nb" becomes "a b" and the
        // length stays the same.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return line;
}

// Walks x from the leading edge, placing each part and stepping past it; optional parts take no
// room when absent. For a name 60 wide with no arrow or note, the icon is at 7, the name at 26 and
// the close slot at 89, and the tab is 106 wide. An arrow pushes everything after it by 13.
EditorTab::Geometry EditorTab::layOut(const Look& look, const QFont& font) {
    const QFontMetrics metrics(font);
    const int contentHeight = std::max(iconSide, metrics.height());
    // Grows past tabHeight only when the font needs it: a 16-high line gives max(22, 20), which is
    // 22, while a 24-high line gives 28.
    const int h = std::max(tabHeight, contentHeight + 4);
    const auto centred = [&](int x, int w, int side) { return QRect(x, (h - side) / 2, w, side); };
    Geometry geometry;
    int x = tabLeading;
    geometry.icon = centred(x, iconSide, iconSide);
    x += iconSide + labelSpacing;
    if (look.elsewhere) {
        geometry.arrow = centred(x, arrowWidth, arrowWidth);
        x += arrowWidth + labelSpacing;
    }
    const int nameWidth = textWidth(look.name, nameLimit, font);
    geometry.name = centred(x, nameWidth, metrics.height());
    x += nameWidth;
    if (look.note) {
        const bool isSide = look.noteKind == Look::Note::side;
        // The diff's side sits 2 closer to the name, at its natural width.
        x += isSide ? labelSpacing - 2 : labelSpacing;
        const int limit = isSide                                 ? std::numeric_limits<int>::max()
                          : look.noteKind == Look::Note::project ? projectLimit
                                                                 : noteLimit;
        const int noteWidth = textWidth(*look.note, limit, font);
        geometry.note = centred(x, noteWidth, metrics.height());
        x += noteWidth;
        // The folder is looked at only inside the note's branch, so a Look with a folder but no
        // note gets no folder box.
        if (look.folder) {
            x += labelSpacing - 2;
            const int folderWidth = textWidth(*look.folder, folderLimit, font);
            geometry.folder = centred(x, folderWidth, metrics.height());
            x += folderWidth;
        }
    }
    x += partSpacing;
    geometry.close = centred(x, slotSide, slotSide);
    x += slotSide + tabTrailing;
    geometry.size = QSize(x, h);
    return geometry;
}

EditorTab::EditorTab(WorkspaceFiles& files, Window window, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
    , m_window(std::move(window))
    , m_inputs(std::move(inputs)) {
    // Set before apply() at the end of the constructor, because layOut() measures with font().
    setFont(calloutFont(font()));
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    // Clicking a tab or its button does not take the keyboard focus from where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_highlight = new InFrontHighlight(m_inputs.accent, InFrontHighlight::Edge::bottom, tabRadius, this);
    // Keeps the highlight, which is given the tab's whole rectangle, beneath the close button.
    m_highlight->lower();
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setFixedSize(slotSide, slotSide);
    m_close->setIconSize(QSize(8, 8));
    m_close->setIcon(
        SymbolIcons::icon(QStringLiteral("xmark"), NamedColor::secondary().resolved(palette()), 8));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(m_close, &QToolButton::clicked, this, &EditorTab::closeTab);
    // A static local runs its initialiser once per process, so the accessibility factory is
    // installed with the first tab and not again for each one.
    static const bool accessible = [] {
        QAccessible::installFactory(tabAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // Has to come last: it uses m_highlight and m_close, and it gives the tab its first geometry.
    apply(true);
}

EditorTab::Look EditorTab::lookNow() const {
    const WorkspaceFiles::Editor& editor = m_inputs.editor;
    Look look;
    look.name = FilePathText::name(pathText(editor.url));
    look.title = editor.title();
    // The shared pointer is held to the end of the method because the TabFile below carries only
    // the raw pointer.
    const std::shared_ptr<EditorBuffer> buffer = editor.buffer();
    look.isDirty = buffer && buffer->isDirty();
    if (const auto& machine = editor.location.machine) {
        const std::optional<QString> named =
            m_window.machineName ? m_window.machineName(*machine) : std::nullopt;
        // Reached both when the window supplies no naming callback and when the callback has no
        // name for this machine.
        look.machineName = named.value_or(QStringLiteral("its computer"));
    }

    const EditorHeader::TabFile file{editor.location, editor.url, buffer.get()};
    std::optional<EditorHeader::Place> place;
    // Tests the outer optional only. A supplied but empty place is an answer in itself and must
    // not set off the fallback, which knows the front root and the local home but no other folders
    // or machine names.
    if (m_inputs.place) {
        place = *m_inputs.place;
    } else {
        const auto none = [](const MachineID&) { return std::optional<QString>(); };
        place = EditorHeader::place(file, FileOwners{.front = m_files.rootLocation(),
                                                     .folders = {},
                                                     .machineHome = none,
                                                     .machineName = none,
                                                     .localHome = QDir::homePath()});
    }
    look.elsewhere = place && place->elsewhere;
    const std::optional<QString> note = placeNote(place, m_inputs.nameIsShared);

    // The first match wins: a diff shows its side even when it comes from another project, then
    // comes the other project with its folder, and last the plain place note.
    if (editor.content.kind() == WorkspaceFiles::EditorContent::Kind::diff && editor.diffTarget) {
        look.noteKind = Look::Note::side;
        look.note = QStringLiteral("— ") + sideWord(*editor.diffTarget);
    } else if (place && place->project) {
        look.noteKind = Look::Note::project;
        look.note = *place->project;
        if (place->folder) look.folder = QStringLiteral("· ") + *place->folder;
    } else if (note) {
        look.noteKind = Look::Note::place;
        look.note = note;
    }

    // Takes the place note rather than look.note, so the dash and dot put in front of the drawn
    // texts are not read out.
    look.accessibleName = spokenName(look.title, note, look.elsewhere, look.isDirty);
    if (const std::shared_ptr<DiffTab> diff = editor.diff()) {
        look.help =
            m_window.diffHelp ? m_window.diffHelp(*diff, look.machineName) : diff->fileLocation().path;
    } else {
        std::optional<QString> machineHome;
        if (editor.location.machine && m_window.machineHome)
            machineHome = m_window.machineHome(*editor.location.machine);
        look.help = EditorHeader::help(file, m_files.rootLocation(),
                                       buffer ? std::optional(buffer->format()) : std::nullopt, look.isDirty,
                                       editor.location.machine ? look.machineName : std::nullopt, machineHome,
                                       std::optional(place));
    }
    return look;
}

void EditorTab::setInputs(const Inputs& inputs) {
    // Equal inputs do not mean an equal look, since the buffer may have become unsaved meanwhile;
    // refresh() reads the models and stops if nothing shown has changed.
    if (inputs == m_inputs) {
        refresh();
        return;
    }
    m_inputs = inputs;
    // Forced because the front state and the accent are not part of Look: comparing looks alone
    // would miss a tab that only came to the front.
    apply(true);
}

void EditorTab::refresh() {
    apply(false);
}

void EditorTab::apply(bool force) {
    Look look = lookNow();
    if (!force && look == m_look) return;
    ++m_redraws;
    // The first pass must lay out even if the look equals a default one, hence the count. Going
    // unsaved or getting a new tooltip leaves the geometry alone, so neighbouring tabs do not
    // move.
    const bool resized = look.name != m_look.name || look.note != m_look.note ||
                         look.folder != m_look.folder || look.elsewhere != m_look.elsewhere || m_redraws == 1;
    m_look = std::move(look);
    if (resized) {
        m_geometry = layOut(m_look, font());
        // Tells the parent's layout that sizeHint() has changed; with a fixed size policy that is
        // the size the tab is given.
        updateGeometry();
    }
    setToolTip(PlainText::toolTip(m_look.help));
    setAccessibleName(m_look.accessibleName);
    m_close->setToolTip(closeHelp(m_inputs.editor.isFile(), m_inputs.isFront));
    m_close->setAccessibleName(QStringLiteral("Close ") + isolated(m_look.title));
    m_highlight->setAccent(m_inputs.accent);
    m_highlight->setVisible(m_inputs.isFront);
    // Needs the new m_look and m_geometry in place, since shownSlot() reads the unsaved state and
    // the button moves to the new close box.
    placeChildren();
    update();
}

void EditorTab::placeChildren() {
    m_highlight->setGeometry(rect());
    m_close->move(m_geometry.close.topLeft());
    m_close->setVisible(shownSlot() == CloseSlot::button);
}

QSize EditorTab::sizeHint() const {
    return m_geometry.size;
}

void EditorTab::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    // Only the button is a child widget; the dot is painted, so the update() that follows is
    // needed to draw or erase it.
    placeChildren();
    update();
}

void EditorTab::setDropTarget(bool target) {
    if (target == m_dropTarget) return;
    m_dropTarget = target;
    update();
}

void EditorTab::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colours = palette();
    const QColor primary = colours.color(QPalette::WindowText);
    const QColor secondary = NamedColor::secondary().resolved(colours);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), tabRadius, tabRadius);
    if (!m_inputs.isFront) painter.fillPath(shape, withOpacity(primary, 0.07));

    const QString path = pathText(m_inputs.editor.url);
    FileIcons::icon(false, QFileInfo(path).suffix()).paint(&painter, m_geometry.icon);
    if (m_geometry.arrow) paintArrow(painter, *m_geometry.arrow, secondary);

    const QFontMetrics metrics(font());
    const auto text = [&](const QRect& box, const QString& line, Qt::TextElideMode mode,
                          const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         metrics.elidedText(oneLine(line), mode, box.width()));
    };
    const QColor nameColour = m_inputs.isFront ? primary : secondary;
    // Eliding in the middle keeps both the start of a long name and its extension.
    text(m_geometry.name, m_look.name, Qt::ElideMiddle, nameColour);
    // The look's note can be dereferenced because layOut() makes this box only when there is one,
    // and apply() lays out again whenever the note changes. The folder below rests on the same
    // rule.
    if (m_geometry.note) {
        switch (m_look.noteKind) {
        case Look::Note::side:
            text(*m_geometry.note, *m_look.note, Qt::ElideNone, nameColour);
            break;
        case Look::Note::project:
            text(*m_geometry.note, *m_look.note, Qt::ElideRight, secondary);
            break;
        case Look::Note::place:
        case Look::Note::none:
            // Elided on the left, so the folder nearest the file stays readable.
            text(*m_geometry.note, *m_look.note, Qt::ElideLeft, secondary);
            break;
        }
    }
    if (m_geometry.folder) text(*m_geometry.folder, *m_look.folder, Qt::ElideLeft, secondary);

    if (shownSlot() == CloseSlot::dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(secondary);
        // Converted to QRectF first, because an integer QRect rounds its centre: a 14-wide box
        // starting at 0 would give 6 instead of 7 and set the dot off centre.
        const QPointF centre = QRectF(m_geometry.close).center();
        painter.drawEllipse(centre, dotSide / 2.0, dotSide / 2.0);
    }
    if (m_dropTarget) {
        painter.setPen(QPen(colours.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        // Half of the 2-wide pen falls on each side of the path, so moving in by 1 keeps the whole
        // outline within the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), tabRadius - 1, tabRadius - 1);
    }
}

void EditorTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void EditorTab::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void EditorTab::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void EditorTab::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressedAt = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void EditorTab::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton)) return;
    // With a drag distance of 10, a move of 6 across and 4 down adds up to 10 and starts the drag;
    // anything shorter may still end as a click.
    if ((event->position().toPoint() - *m_pressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, so further moves cannot start a second one and a later
    // release does not count as a click.
    m_pressedAt.reset();
    const WorkspaceFiles::Editor& editor = m_inputs.editor;
    const TabDrag::Tab tab{
        .machine = editor.location.machine,
        .path = editor.location.path,
        .url = editor.diffTarget ? DiffTab::dragURL(editor.url, editor.id) : editor.url,
    };
    // The drag's loop may rebuild the strip, which keeps a dragging tab until the drag ends.
    m_dragging = true;
    TabDrag::exec(this, tab, m_look.title);
    // Written to this object after the drag's loop has returned, which is why the tab must stay
    // alive throughout.
    m_dragging = false;
}

void EditorTab::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left press to have begun here, no drag since, and the release inside the
    // tab; sliding off before letting go cancels it.
    const bool clicked =
        m_pressedAt && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressedAt.reset();
    if (clicked) select();
}

// Fills the tab description in the same way as mouseMoveEvent(), diffs getting a URL made with the
// editor's id; a change to one belongs in the other.
QMimeData* EditorTab::dragData() const {
    const WorkspaceFiles::Editor& editor = m_inputs.editor;
    return TabDrag::mimeData(TabDrag::Tab{
        .machine = editor.location.machine,
        .path = editor.location.path,
        .url = editor.diffTarget ? DiffTab::dragURL(editor.url, editor.id) : editor.url,
    });
}

QMenu* EditorTab::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    WorkspaceFiles* files = &m_files;
    // Copied because the menu can outlive the tab: the actions capture values and callbacks, not
    // this tab.
    const WorkspaceFiles::Editor editor = m_inputs.editor;
    const QUuid id = editor.id;
    // Wraps each action that works on the files, so that it does nothing once they are gone. The
    // raw pointer above serves only while the menu is being built.
    const QPointer<WorkspaceFiles> guarded(files);
    const auto act = [guarded](auto step) {
        return [guarded, step] {
            if (guarded) step(*guarded);
        };
    };

    menu->addAction(QStringLiteral("Close Tab"), menu, act([id](WorkspaceFiles& f) { f.closeTab(id); }));
    QAction* others = menu->addAction(QStringLiteral("Close Other Tabs"), menu,
                                      act([id](WorkspaceFiles& f) { f.closeOtherTabs(id); }));
    // Enabled states are worked out once, here, and do not follow changes made while the menu is
    // open.
    others->setEnabled(files->canCloseOtherTabs(id));
    menu->addSeparator();
    if (editor.diffTarget) {
        const FileLocation location = editor.location;
        menu->addAction(QStringLiteral("Open File"), menu,
                        act([location](WorkspaceFiles& f) { f.open(location, std::nullopt, true); }));
    }
    const bool onRoots = files->isOnRootsFileSystem(editor);
    const std::function<void()> revealInPanel = m_window.revealInPanel;
    QAction* reveal = menu->addAction(QStringLiteral("Reveal in File Panel"), menu,
                                      act([id, revealInPanel](WorkspaceFiles& f) {
                                          // Selects the tab first and then calls the window's
                                          // callback, passing false where select() passes true.
                                          f.selectTab(id, false);
                                          if (revealInPanel) revealInPanel();
                                      }));
    reveal->setEnabled(onRoots);
    // A local file is offered to the system's file manager; one on another machine has its path
    // copied instead.
    if (!editor.location.machine) {
        const QUrl url = editor.url;
        menu->addAction(QStringLiteral("Reveal in the File Manager"), menu, act([url](WorkspaceFiles& f) {
                            if (f.revealExternally) f.revealExternally(url);
                        }));
    } else {
        const QString path = editor.location.path;
        menu->addAction(QStringLiteral("Copy Path"), menu, act([path](WorkspaceFiles& f) {
                            if (f.copyToPasteboard) f.copyToPasteboard(path);
                        }));
    }
    const bool hasTarget = files->mentionTarget && files->mentionTarget().has_value();
    // The item is left out rather than disabled unless there is a target, the window can mention,
    // and the editor is a file that loaded and lies on the root's file system.
    if (hasTarget && m_window.mention && !editor.hasFailed() && editor.isFile() && onRoots) {
        const auto mention = m_window.mention;
        const QUrl url = editor.url;
        menu->addAction(QStringLiteral("Mention in Session"), menu, [mention, url] { mention({url}); });
    }
    return menu;
}

void EditorTab::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu(nullptr);
    // popup() returns at once and the menu has no parent, so it has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool EditorTab::drop(const QList<QUrl>& urls) {
    return m_files.dropFiles(urls, m_inputs.editor.id);
}

void EditorTab::dragEnterEvent(QDragEnterEvent* event) {
    // Leaves the event unaccepted, so a drag without URLs gets no drop and no outline here.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    setDropTarget(true);
}

void EditorTab::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void EditorTab::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

void EditorTab::dropEvent(QDropEvent* event) {
    // A drop is not followed by a leave event, so the outline has to be cleared here too, whether
    // or not the files take the URLs.
    setDropTarget(false);
    const QList<QUrl> urls = event->mimeData()->urls();
    // The strip rebuilds after the event, so the tab outlives the drop.
    if (drop(urls))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace corvane

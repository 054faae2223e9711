/*
 * Measures, paints and gives tool tips for the lines of the session list: group headers, "Earlier"
 * lines and sessions. Session lines are laid out and drawn by SessionRowView from inputs gathered
 * here out of the window's models, and both paint and helpEvent go through row for the geometry,
 * so a tip answers to the mark drawn at that spot. Group headers are laid out by header and drawn
 * by paintHeader. The const methods share three caches: row heights for the current font, shared
 * name ends by group, and whether times are short at the current width.
 */
#include "CorvaneUI/Sidebar/SessionListDelegate.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Shared by the code that measures and the code that paints, so that a changed size moves both
// together.
constexpr qreal disclosureSide = 10;
constexpr qreal disclosureGap = 4;
constexpr qreal markGap = 6;
constexpr qreal machineSide = 10;

// Works on its own copy of the font: 12 pt at 0.75 gives 9 pt.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

QFont titleFont(QFont font) {
    font.setBold(true);
    return font;
}

// A named text on one line, cut in the middle to the width, each kept piece set apart from what follows.
QString fittedName(const QString& text, const QFontMetricsF& metrics, qreal width) {
    // Line breaks and runs of spaces become single spaces, which keeps the name on one line.
    const QString plain = text.simplified();
    if (plain.isEmpty() || width <= 0) return {};
    const QString cut = metrics.elidedText(plain, Qt::ElideMiddle, width);
    if (cut == plain) return isolated(plain);
    if (cut.isEmpty()) return {};
    // The kept pieces are found by comparing the cut text with the whole from both ends.
    // "abcdefgh" cut to "ab…gh" gives a head of 2 and a tail of 2; each is isolated by itself and
    // the "…" goes between them as it is.
    qsizetype head = 0;
    while (head < cut.size() && cut[head] == plain[head])
        ++head;
    qsizetype tail = 0;
    // The bound stops the tail from counting characters that the head has already taken.
    while (tail < cut.size() - head && cut[cut.size() - 1 - tail] == plain[plain.size() - 1 - tail])
        ++tail;
    QString out;
    if (head > 0) out += isolated(plain.left(head));
    out += cut.mid(head, cut.size() - head - tail);
    if (tail > 0) out += isolated(plain.right(tail));
    return out;
}

// Null for an invalid index or one from another kind of model, so callers check before they use
// the line.
const SessionListItem* lineAt(const QModelIndex& index) {
    const auto* model = qobject_cast<const SessionListModel*>(index.model());
    return model ? model->item(index.row()) : nullptr;
}

int indentOf(const SessionListItem& item) {
    return item.isNested ? SessionListView::nestedIndent : 0;
}

void paintDisclosure(QPainter& painter, const QRectF& box, bool open, const QColor& color) {
    SymbolIcons::paintDrawn(painter, box,
                            open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), color);
}

} // namespace

SessionListDelegate::SessionListDelegate(const SidebarModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model) {}

// Only 1 is singular; 0 reads "0 sessions".
QString SessionListDelegate::sessionCount(qsizetype count) {
    return count == 1 ? QStringLiteral("1 session") : QStringLiteral("%1 sessions").arg(count);
}

// Reads the models on each call and stores nothing, so after a change in them a repaint is enough.
SessionRowView::Inputs SessionListDelegate::inputs(const SessionSummary& session) const {
    const ListPresentation::RowLiveState live = m_model.list.liveState(session);
    return SessionRowView::Inputs{.session = session,
                                  .status = m_model.browser.status(session.key()),
                                  .isRunning = live.isRunning,
                                  .activity = live.activity,
                                  .hasUnreadTurn = live.hasUnreadTurn,
                                  .isRunningElsewhere = m_model.running.isRunningElsewhere(session),
                                  .isRunningStateUnknown = live.isRunningStateUnknown,
                                  .isListRow = true,
                                  .machine = m_model.list.machineBadge(session),
                                  .help = m_model.list.rowHelp(session),
                                  .projectNames = m_model.projects.projectNames(session)};
}

// Adds to the plain inputs what the row's name has in common with the other names of its group. A
// group of one has nothing to compare with and keeps the plain inputs, as does a session whose
// place falls outside the rows.
SessionRowView::Inputs SessionListDelegate::inputs(const SessionListItem& line) const {
    SessionRowView::Inputs in = inputs(*line.session);
    const SessionSummary* block = line.rows.constData();
    // The place in the group comes from the address: the session two elements after the first
    // gives 2.
    const qsizetype at = line.session - block;
    if (line.rows.size() < 2 || at < 0 || at >= line.rows.size()) return in;
    // Worked out once for a group and then found again by its other rows. The key is only an
    // address, which could come to mean other rows once these were freed, hence line.rows is kept
    // in the entry beside the ends.
    auto found = m_sharedEnds.find(block);
    if (found == m_sharedEnds.end()) {
        // Bounded: the lists of the groups drawn lately.
        if (m_sharedEnds.size() >= 64) m_sharedEnds.clear();
        // Gathered in the order of the rows, so that the same index finds a session and its ends.
        QStringList names;
        names.reserve(line.rows.size());
        for (const SessionSummary& row : line.rows)
            names.append(row.displayName());
        found = m_sharedEnds.emplace(block, SharedEnds{line.rows, SessionRowView::sharedEnds(names)}).first;
    }
    std::tie(in.sharedHead, in.sharedTail) = found->second.ends[at];
    return in;
}

// paint, helpEvent and row all start from this rect, so drawing and hit testing share one corner
// and one width. Only the left side gives way to the indent.
QRect SessionListDelegate::rowRect(const QRect& line, const SessionListItem& item) {
    return line.adjusted(sideInset + indentOf(item), 0, -sideInset, 0);
}

QSize SessionListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // No width of its own: the list lays every line out as wide as its viewport, whatever it is at the
    // time. A width taken from the option was the viewport's before the vertical scroll bar came, and
    // left the lines that much wider than the list, under a horizontal scroll bar, until the next layout.
    const SessionListItem* line = lineAt(index);
    if (!line) return {};
    switch (line->kind) {
    case SessionListItem::Kind::groupHeader:
        return {0, headerHeight};
    case SessionListItem::Kind::earlier:
    case SessionListItem::Kind::earlierProjects:
        return {0, earlierHeight};
    case SessionListItem::Kind::session:
        break;
    }
    // A list row has no state caption, so its height follows from the font and the pin alone; no clock or
    // wording is read.
    if (m_heightsFont != option.font) {
        // Another font voids both heights; -1 marks one that is not measured yet.
        m_heightsFont = option.font;
        m_sessionHeights = {-1, -1};
    }
    // Place 0 is for unpinned rows and 1 for pinned ones. The first row of each sort is measured
    // and its height then serves the others, however long the list is.
    int& height = m_sessionHeights[line->session->isPinned() ? 1 : 0];
    if (height < 0)
        height = SessionRowView::height(SessionRowView::Inputs{.session = *line->session, .isListRow = true},
                                        SessionRowView::Content{}, option.font);
    return {0, height};
}

// Lets the style draw the line's background and selection, then paints the contents over it by the
// kind of line.
void SessionListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const SessionListItem* line = lineAt(index);
    if (!line) return;
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption fills in the model's text, which the style would otherwise draw underneath
    // the text painted here.
    background.text.clear();
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    QPalette palette = option.palette;
    // Header titles are written in WindowText, so on a selected line that role takes the
    // highlight's text colour. Active and inactive windows can differ in it, so the group follows
    // the line's state.
    if (option.state & QStyle::State_Selected) {
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        palette.setColor(QPalette::WindowText, option.palette.color(group, QPalette::HighlightedText));
    }
    // The view paints its lines with the same painter, so the fonts, pens and hints set for this
    // one must not reach the next.
    painter->save();
    switch (line->kind) {
    case SessionListItem::Kind::groupHeader:
        paintHeader(*painter, option.rect, *line, option.font, palette);
        break;
    case SessionListItem::Kind::earlier:
    case SessionListItem::Kind::earlierProjects:
        paintEarlier(*painter, option.rect, *line, option.font, palette);
        break;
    case SessionListItem::Kind::session: {
        const QRect rect = rowRect(option.rect, *line);
        // Not const: row writes into it which form of the time applies, and the painting below has
        // to see that.
        SessionRowView::Inputs in = inputs(*line);
        const SessionRowView::Content content =
            SessionRowView::content(in, Date::now(), Appearance::current());
        // Set by row when this line is the first at this width to run out of room for the long
        // time. Lines painted before it still show long times, so one more repaint of the viewport
        // is queued for after this one. On that pass the width is known to be short, so it asks
        // for no further one.
        bool turnedShort = false;
        const SessionRowView::Geometry shape = row(option.rect, *line, in, content, option.font, &turnedShort);
        SessionRowView::paint(*painter, rect.topLeft(), in, content, shape, palette, option.font);
        if (turnedShort)
            if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
                QMetaObject::invokeMethod(view->viewport(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
        break;
    }
    }
    painter->restore();
}

bool SessionListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const SessionListItem* line = lineAt(index);
    if (!line) return false;
    QString text = index.data(Qt::ToolTipRole).toString();
    // Over a mark of a row, the mark's own words.
    if (line->kind == SessionListItem::Kind::session) {
        // The geometry is worked out again as in paint, and the pointer is moved into the row's
        // own coordinates by taking off its top left corner.
        const QRect rect = rowRect(option.rect, *line);
        SessionRowView::Inputs in = inputs(*line);
        const SessionRowView::Content content =
            SessionRowView::content(in, Date::now(), Appearance::current());
        const SessionRowView::Geometry shape = row(option.rect, *line, in, content, option.font);
        text = SessionRowView::toolTipAt(in, content, shape, QPointF(event->pos() - rect.topLeft()));
    }
    // Takes down a tip left over from a mark the pointer was on before.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // Given the line's rect, Qt hides the tip once the pointer leaves that line.
    QToolTip::showText(event->globalPos(), PlainText::toolTip(text), view->viewport(), option.rect);
    return true;
}

// Times are short on all rows or on none for a given width. Geometry is first asked for with the
// long time allowed; if it comes back holding the short text, the flag turns on and stays on, so
// later rows start out short.
SessionRowView::Geometry SessionListDelegate::row(const QRect& line, const SessionListItem& item,
                                                  SessionRowView::Inputs& in,
                                                  const SessionRowView::Content& content, const QFont& font,
                                                  bool* turnedShort) const {
    // Compares the whole line's width, not the row's: nested rows are narrower by their indent and
    // would reset the flag each time they took turns with the others. A new width starts again
    // with long times, or widening the list would leave them short.
    if (line.width() != m_shortTimesWidth) {
        m_shortTimesWidth = line.width();
        m_shortTimes = false;
    }
    in.shortTime = m_shortTimes;
    SessionRowView::Geometry shape = SessionRowView::geometry(in, content, rowRect(line, item).width(), font);
    // Where both texts are the same, a match would say nothing about room, so such a row can't
    // turn the flag on.
    if (!m_shortTimes && content.shortTimeText != content.timeText && shape.time.text == content.shortTimeText) {
        m_shortTimes = true;
        // Keeps the inputs in agreement with the geometry just returned, as the caller goes on to
        // use the two together.
        in.shortTime = true;
        if (turnedShort) *turnedShort = true;
    }
    return shape;
}

// Lays the line out from both ends: the disclosure at the left, the count at the right, then the
// title, and last the marks in what remains between them.
SessionListDelegate::Header SessionListDelegate::header(const QRect& line, const SessionListItem& item,
                                                        const QFont& font) const {
    const ProjectGroup& group = *item.group;
    const QRectF rect = QRectF(line).adjusted(sideInset + indentOf(item), 0, -sideInset, 0);
    const qreal middle = rect.center().y();
    const QFontMetricsF title(titleFont(font));
    const QFontMetricsF caption(scaled(font, 0.75));
    const auto centred = [&](qreal x, qreal width, qreal height) {
        return QRectF(x, middle - height / 2, width, height);
    };

    Header out;
    out.disclosure = centred(rect.left(), disclosureSide, disclosureSide);
    const qreal left = out.disclosure.right() + disclosureGap;

    // The marks after the title and the count at the end, measured first: the title takes what they leave.
    const std::optional<MachineBadge> badge =
        m_model.list.machineBadge(group.project ? group.project->machine : std::nullopt);
    const QString worktree = QStringLiteral("Worktree");
    const QString missing = QStringLiteral("Folder missing");
    qreal marks = 0;
    // The extra 8 is the pill's padding, 4 on each side of the word.
    if (group.worktreeOf) marks += markGap + std::ceil(caption.horizontalAdvance(worktree)) + 8;
    if (badge)
        marks += markGap + std::ceil(caption.horizontalAdvance(QStringLiteral("·"))) + markGap + machineSide +
                 3 + std::ceil(caption.horizontalAdvance(isolated(badge->name)));
    if (group.project && group.project->isMissing)
        marks += markGap + std::ceil(caption.horizontalAdvance(missing));
    qreal end = rect.right();
    // An open group has no count, so its title and marks may run up to the right edge.
    if (!item.isOpen) {
        const QString count = sessionCount(item.count);
        const qreal width = std::ceil(caption.horizontalAdvance(count));
        out.count = Header::Text{centred(end - width, width, caption.height()), count};
        end -= width + markGap;
    }
    const qreal room = std::max<qreal>(0, end - left);
    // The marks give way to the title down to half the room.
    const QString words = SessionListView::groupTitle(group);
    // Measured in the isolated form in which fittedName returns an uncut title.
    const qreal natural = std::ceil(title.horizontalAdvance(isolated(words.simplified())));
    // With a room of 200, marks of 60 and a title of 180, the title gets 140. With marks of 150 it
    // gets 100, half the room, and the marks must do with the rest. A title of 80 takes just 80 in
    // both cases.
    const qreal titleRoom = std::min(natural, std::max(room - marks, room / 2));
    const QString titleText = fittedName(words, title, titleRoom);
    // Measured again after the cut, so the marks follow the text that was kept and not the room
    // set aside for it.
    const qreal titleWidth = std::ceil(title.horizontalAdvance(titleText));
    out.title = {centred(left, titleWidth, title.height()), titleText};

    // The right edge of whatever was placed last. A mark that doesn't fit is left out and leaves x
    // alone, so a narrower one after it may still find room. With x at 100 and end at 150, a mark
    // 40 wide ends at 146 and fits, while one 50 wide would end at 156 and is dropped.
    qreal x = out.title.rect.right();
    const auto fits = [&](qreal width) { return x + markGap + width <= end; };
    if (group.worktreeOf) {
        const qreal width = std::ceil(caption.horizontalAdvance(worktree)) + 8;
        if (fits(width)) {
            out.worktree = Header::Text{centred(x + markGap, width, caption.height()), worktree};
            x = out.worktree->rect.right();
        }
    }
    if (badge) {
        const QString dot = QStringLiteral("·");
        const qreal dotWidth = std::ceil(caption.horizontalAdvance(dot));
        const MachineIcon::Geometry look = MachineIcon::geometry(badge->look, machineSide);
        // The name is not part of this test: the dot and the icon have to fit, and the name is cut
        // to what is left. With no room left it comes out empty and the icon stands alone.
        if (fits(dotWidth + markGap + machineSide + look.trailingMargin)) {
            out.machineIcon = centred(x + markGap + dotWidth + markGap, machineSide, machineSide);
            if (look.hasMark) {
                const QPointF corner = out.machineIcon->bottomRight() + look.markOffset;
                // The mark's lower right corner sits on the shifted corner of the icon, so its
                // size is taken off to find where it starts: a corner at 50, 20 and a size of 6
                // give 44, 14.
                out.machineMark = QRectF(corner.x() - look.markSize, corner.y() - look.markSize, look.markSize,
                                         look.markSize);
            }
            const qreal nameStart = out.machineIcon->right() + look.trailingMargin + 3;
            const qreal nameRoom = end - nameStart;
            const QString name = fittedName(badge->name, caption, nameRoom);
            out.machine = Header::Text{centred(nameStart,
                                               std::ceil(caption.horizontalAdvance(name)), caption.height()),
                                       name};
            x = out.machine->rect.right();
        }
    }
    // Shown in full or not at all; unlike the machine's name, it is never cut.
    if (group.project && group.project->isMissing) {
        const qreal width = std::ceil(caption.horizontalAdvance(missing));
        if (fits(width)) {
            out.missing = Header::Text{centred(x + markGap, width, caption.height()), missing};
            x = out.missing->rect.right();
        }
    }
    return out;
}

// Paints into the rects that header measured, so the faces must be the ones used there: titleFont
// for the title and the font at 0.75 for the rest. A larger face would run out of its rect.
void SessionListDelegate::paintHeader(QPainter& painter, const QRect& line, const SessionListItem& item,
                                      const QFont& font, const QPalette& palette) const {
    const Header shape = header(line, item, font);
    const QColor secondary = NamedColor::secondary().resolved(palette);
    const QFont caption = scaled(font, 0.75);
    const auto write = [&](const Header::Text& part, const QFont& face, const QColor& color) {
        painter.setFont(face);
        painter.setPen(color);
        painter.drawText(part.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part.text);
    };
    painter.setRenderHint(QPainter::Antialiasing);
    paintDisclosure(painter, shape.disclosure, item.isOpen, secondary);
    write(shape.title, titleFont(font), palette.color(QPalette::WindowText));
    if (shape.worktree) {
        QColor fill(128, 128, 128);
        fill.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        const qreal radius = shape.worktree->rect.height() / 2;
        painter.drawRoundedRect(shape.worktree->rect, radius, radius);
        // Takes the 4 of padding off each side again, which leaves the word the width it was
        // measured at.
        write({shape.worktree->rect.adjusted(4, 0, -4, 0), shape.worktree->text}, caption, secondary);
    }
    // header sets these two together, so a line has both or neither.
    if (shape.machineIcon && shape.machine) {
        // Asked for again, with the same argument as in header, for the icon and its opacity.
        const std::optional<MachineBadge> badge =
            m_model.list.machineBadge(item.group->project ? item.group->project->machine : std::nullopt);
        painter.setFont(caption);
        painter.setPen(secondary);
        // The dot is pushed to the right of a box 10 wide that ends one gap before the icon: with
        // the icon at 100 the box runs from 84 to 94, so the dot ends where header made room for
        // it.
        painter.drawText(QRectF(shape.machineIcon->left() - markGap - 10, shape.machine->rect.top(), 10,
                                shape.machine->rect.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("·"));
        if (badge) {
            // Confines the opacity to the icon; the mark and the name after it are painted at full
            // strength.
            painter.save();
            painter.setOpacity(MachineIcon::geometry(badge->look, machineSide).opacity);
            SymbolIcons::paint(painter, *shape.machineIcon, badge->icon, secondary);
            painter.restore();
            if (shape.machineMark)
                SymbolIcons::paint(painter, *shape.machineMark, QStringLiteral("exclamationmark"),
                                   NamedColor::orange().resolved(palette));
        }
        write(*shape.machine, caption, secondary);
    }
    if (shape.missing) write(*shape.missing, caption, NamedColor::orange().resolved(palette));
    if (shape.count) write(*shape.count, caption, secondary);
}

// Serves both kinds of "Earlier" line. One that belongs to a group starts at the group's inset and
// moves in with a nested group, while the one for folders starts at the list's own edge.
void SessionListDelegate::paintEarlier(QPainter& painter, const QRect& line, const SessionListItem& item,
                                       const QFont& font, const QPalette& palette) const {
    const bool forGroup = item.kind == SessionListItem::Kind::earlier;
    const QRectF rect = QRectF(line).adjusted(
        forGroup ? SessionListView::earlierInset + indentOf(item) : sideInset, 0, -sideInset, 0);
    const QColor secondary = NamedColor::secondary().resolved(palette);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect.left(), rect.center().y() - 4, 8, 8);
    // Moves the box by 1 without resizing it, so its 8 stand in the middle of the 10 kept for the
    // disclosure.
    paintDisclosure(painter, box.adjusted(1, 0, 1, 0), item.isOpen, secondary);
    const QFont caption = scaled(font, 0.85);
    painter.setFont(caption);
    painter.setPen(secondary);
    const QString text = forGroup ? QStringLiteral("Earlier") : QStringLiteral("Earlier Folders");
    const QRectF textRect = rect.adjusted(disclosureSide + disclosureGap, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    // Only a closed line gets a dot, standing for the sessions in item.among; without a live mark
    // among them nothing more is drawn.
    if (item.isOpen) return;
    const std::optional<SessionState> mark = m_model.list.liveMark(item.among);
    if (!mark) return;
    // Placed 4 after the word itself, so it is measured with the font the word was written in.
    const qreal x = textRect.left() + QFontMetricsF(caption).horizontalAdvance(text) + 4;
    StateDot::paint(painter, QRectF(x, rect.center().y() - 3, 6, 6),
                    SessionWording::indicatorColor(*mark).resolved(palette), false, 6);
}

} // namespace corvane

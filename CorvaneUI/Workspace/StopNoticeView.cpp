#include "CorvaneUI/Workspace/StopNoticeView.h"

#include "CorvaneUI/Look/LaidOutText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Window/Model/WindowActions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>

namespace corvane {

QRect StopNoticeView::placement(const QRect& area, const QSize& size) {
    const int room = std::max(0, area.width() - 2 * sideInset);
    const int width = std::min({size.width(), maximumWidth, room});
    return {area.left() + (area.width() - width) / 2, area.top() + topOffset, width, size.height()};
}

StopNoticeView::StopNoticeView(WindowActions& actions, Announcer announcer, QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
    , m_notices(&actions.stopNotices())
    , m_announcer(std::move(announcer)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QFont callout = font();
    callout.setPointSizeF(font().pointSizeF() * 12.0 / 13.0);
    setFont(callout);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    m_symbol = new QLabel(this);
    const int side = QFontMetrics(callout).height();
    m_symbol->setPixmap(
        SymbolIcons::icon(QStringLiteral("stop.circle"), NamedColor::secondary().resolved(palette()), side)
            .pixmap(side, side));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    // Broken into lines by `place`, which knows the room: a label that wraps by itself asks for a width of
    // its own choosing and is then clipped by the capsule.
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    row->addWidget(m_text, 1);
    m_resume = new QPushButton(QStringLiteral("Resume"), this);
    m_resume->setFont(callout);
    row->addWidget(m_resume, 0, Qt::AlignVCenter);
    connect(m_resume, &QPushButton::clicked, this, [this] {
        if (m_shown) m_actions.resumeStopped(*m_shown);
    });
    if (parent) parent->installEventFilter(this);
    connect(m_notices, &StopNotices::latestChanged, this, &StopNoticeView::follow);
    hide();
    follow();
}

StopNoticeView::~StopNoticeView() {
    if (m_holding && m_notices) m_notices->hold(false);
}

void StopNoticeView::follow() {
    const std::optional<StopNotices::Notice> latest = m_notices ? m_notices->latest() : std::nullopt;
    if (latest == m_shown) return;
    const bool isNew = latest && (!m_shown || latest->serial != m_shown->serial);
    m_shown = latest;
    if (!latest) {
        // A notice that goes while the pointer rests on it releases its hold with it.
        m_holding = false;
        hide();
        return;
    }
    m_text->setAccessibleName(latest->text);
    m_resume->setVisible(latest->resumable.has_value());
    layout()->setContentsMargins(leadingMargin, 6, trailingMargin(latest->resumable.has_value()), 6);
    show();
    raise();
    place();
    if (isNew && m_announcer.announce) m_announcer.announce(latest->text);
}

StopNoticeView::Lines StopNoticeView::lines(const QString& text, const QFont& font, int width) {
    const QString laid = laidOutText(text);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    Lines shown;
    qsizetype rest = laid.size();
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(width, 1));
        if (shown.lines.size() == maximumLines - 1) {
            rest = line.textStart();
            break;
        }
        shown.lines.append(laid.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // The last line takes all that is left, cut at the end when it does not fit.
    if (rest < laid.size()) {
        const QString last = laid.mid(rest).simplified();
        const QString elided = QFontMetrics(font).elidedText(last, Qt::ElideRight, std::max(width, 1));
        shown.lines.append(elided);
        shown.isCut = elided != last;
    }
    return shown;
}

void StopNoticeView::place() {
    QWidget* area = parentWidget();
    if (!area || !m_shown) return;
    QRect free = area->rect();
    if (m_clearOf && area->isAncestorOf(m_clearOf) && m_clearOf->isVisibleTo(area))
        free.setTop(std::max(free.top(), m_clearOf->mapTo(area, QPoint(0, m_clearOf->height())).y()));
    const QRect room = placement(free, {maximumWidth, 1});
    // The room left for the text once the margins, the symbol and the button have theirs.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = static_cast<QHBoxLayout*>(layout())->spacing();
    int taken = margins.left() + margins.right() + m_symbol->sizeHint().width() + spacing;
    if (m_shown->resumable) taken += spacing + m_resume->sizeHint().width();
    // A pixel to spare: the label measures its lines in whole pixels.
    const Lines shown = lines(m_shown->text, m_text->font(), room.width() - taken - 1);
    m_text->setText(shown.lines.join(u'\n'));
    m_text->setToolTip(shown.isCut ? PlainText::toolTip(m_shown->text) : QString());
    const QSize size = layout()->sizeHint();
    setGeometry(placement(free, {std::min(room.width(), size.width()), size.height()}));
}

void StopNoticeView::keepClearOf(QWidget* widget) {
    if (m_clearOf == widget) return;
    if (m_clearOf) m_clearOf->removeEventFilter(this);
    m_clearOf = widget;
    if (widget) widget->installEventFilter(this);
    place();
}

bool StopNoticeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    if (watched == m_clearOf) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            place();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StopNoticeView::enterEvent(QEnterEvent*) {
    if (!m_notices || !m_shown || m_holding) return;
    m_holding = true;
    m_notices->hold(true);
}

void StopNoticeView::leaveEvent(QEvent*) {
    if (!m_notices || !m_holding) return;
    m_holding = false;
    m_notices->hold(false);
}

void StopNoticeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule.translated(0, 2), QColor(0, 0, 0, 31));
    painter.fillPath(capsule, palette().color(QPalette::Window));
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.15), 0.5));
    painter.drawPath(capsule);
}

} // namespace corvane

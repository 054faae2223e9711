/*
 * Fills its area with the terminal's background colour and centres a card on it that holds a title
 * and, where they apply, a machine symbol, a spinner, a detail text and a button. Colours, card
 * and kind of backdrop are settled once in the constructor. setOverlay changes the content alone,
 * through rebuild, which empties the card and fills it again. A press on the button hands the
 * session to the callback given at construction.
 */
#include "CorvaneUI/Workspace/RemoteOverlayView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Look/TerminalButton.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The card: bare in place of a terminal, rounded and edged over one.
class OverlayCard : public QWidget {
public:
    OverlayCard(WorkspaceRules::TerminalColors colors, bool edged, QWidget* parent)
        : QWidget(parent)
        , m_colors(std::move(colors))
        , m_edged(edged) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // Without an edge the card paints nothing of its own; the view's backdrop, opaque in that
        // case, is the ground behind the text.
        if (!m_edged) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel in on each side puts the one-pixel pen on whole pixels inside the widget: a
        // card 200 wide is outlined from 0.5 to 199.5, covering pixels 0 and 199.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        painter.fillPath(shape, withOpacity(m_colors.background, 0.92));
        painter.setPen(QPen(withOpacity(m_colors.foreground, 0.14), 1));
        painter.drawPath(shape);
    }

private:
    WorkspaceRules::TerminalColors m_colors;
    bool m_edged;
};

// `medium` marks the title and decides both weight and wrapping. `scale` multiplies the label's
// own size, so 12/13 of 13 points is 12.
QLabel* tintedLabel(const QString& text, const QColor& color, double scale, bool medium, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Keeps markup characters in the text as written instead of letting QLabel detect rich text.
    label->setTextFormat(Qt::PlainText);
    // The title keeps its line; only the detail wraps.
    label->setWordWrap(!medium);
    label->setAlignment(Qt::AlignHCenter);
    QPalette tinted = label->palette();
    tinted.setColor(QPalette::WindowText, color);
    label->setPalette(tinted);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    if (medium) font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

RemoteOverlayView::RemoteOverlayView(const WorkspaceModel& app, SessionSummary session, RemoteOverlay overlay,
                                     bool coversLastScreen,
                                     std::function<void(const SessionSummary&)> connectMachine,
                                     QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_session(std::move(session))
    , m_overlay(std::move(overlay))
    , m_coversLastScreen(coversLastScreen)
    , m_connectMachine(std::move(connectMachine)) {
    // Must come before the card is made, since the card is handed these colours and keeps its own.
    m_colors = WorkspaceRules::terminalColors(app, m_session, palette());
    setFocusPolicy(Qt::NoFocus);
    auto* centre = new QGridLayout(this);
    m_card = new OverlayCard(m_colors, coversLastScreen, this);
    m_card->setAccessibleName(QStringLiteral("Remote session"));
    centre->addWidget(m_card, 0, 0, Qt::AlignCenter);
    // The card owns this layout. rebuild casts the card's layout to QVBoxLayout, so it has to
    // exist, with this type, before the first call.
    new QVBoxLayout(m_card);
    rebuild();
}

QString RemoteOverlayView::actionTitle(RemoteOverlay::Action action) {
    return action == RemoteOverlay::Action::connect ? QStringLiteral("Connect") : QStringLiteral("Try Now");
}

void RemoteOverlayView::setOverlay(const RemoteOverlay& overlay) {
    // An equal overlay leaves the card alone, so its button and spinner are not replaced for
    // nothing.
    if (overlay == m_overlay) return;
    m_overlay = overlay;
    rebuild();
}

bool RemoteOverlayView::showsMachineIcon() const {
    return m_machineIcon != nullptr;
}

void RemoteOverlayView::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(m_card->layout());
    // takeAt hands over the item but not the widget it holds; the widgets are dealt with below.
    // The title row is a layout within the column and is deleted here as an item.
    while (QLayoutItem* item = column->takeAt(0))
        delete item;
    // Later, since the button may be the one whose press led here.
    const QObjectList children = m_card->children();
    // Runs over a copy, because setParent takes each widget out of the card's own child list. The
    // column layout is also a child, and the cast passes over it. Hiding and detaching keep the
    // old widgets from showing beside the new ones until they are deleted.
    for (QObject* child : children)
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    // Cleared so that button() and showsMachineIcon() do not answer with widgets awaiting
    // deletion; both stay null when the new content has no badge or action.
    m_machineIcon = nullptr;
    m_button = nullptr;
    column->setContentsMargins(22, 16, 22, 16);
    column->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(7);
    // This stretch and the one after the title keep symbol, spinner and title together in the
    // middle.
    titleRow->addStretch();
    if (const std::optional<MachineBadge> badge = m_app.list.machineBadge(m_session.machine())) {
        m_machineIcon = new QLabel(m_card);
        m_machineIcon->setPixmap(
            SymbolIcons::icon(badge->icon, withOpacity(m_colors.foreground, 0.75), 14).pixmap(14, 14));
        titleRow->addWidget(m_machineIcon);
    }
    if (m_overlay.isWaiting) {
        auto* spinner = new Spinner(16, m_card);
        spinner->setObjectName(QStringLiteral("overlaySpinner"));
        // In the terminal's ink, as the title beside it.
        QPalette ink = spinner->palette();
        ink.setColor(QPalette::WindowText, m_colors.foreground);
        spinner->setPalette(ink);
        titleRow->addWidget(spinner);
    }
    titleRow->addWidget(tintedLabel(m_overlay.title, m_colors.foreground, 12.0 / 13.0, true, m_card));
    titleRow->addStretch();
    column->addLayout(titleRow);
    if (m_overlay.detail)
        column->addWidget(tintedLabel(*m_overlay.detail, withOpacity(m_colors.foreground, 0.65), 10.0 / 13.0,
                                      false, m_card));
    if (m_overlay.action) {
        m_button = new TerminalButton(actionTitle(*m_overlay.action), {m_colors.foreground, true}, m_card);
        // Session and callback are read at the press; with an empty callback the press does
        // nothing.
        connect(m_button, &QAbstractButton::clicked, this, [this] {
            if (m_connectMachine) m_connectMachine(m_session);
        });
        column->addWidget(m_button, 0, Qt::AlignHCenter);
    }
}

void RemoteOverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Over a last screen the fill has opacity 0.72, so 28 percent of what lies beneath comes
    // through.
    painter.fillRect(rect(), withOpacity(m_colors.background, backdropOpacity(m_coversLastScreen)));
}

// The overlay keeps every click and scroll away from the terminal beneath.
void RemoteOverlayView::mousePressEvent(QMouseEvent* event) {
    // QWidget's own handler ignores the event, and Qt would then offer it to the parent.
    event->accept();
}
void RemoteOverlayView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void RemoteOverlayView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void RemoteOverlayView::wheelEvent(QWheelEvent* event) {
    event->accept();
}

} // namespace corvane

/*
 * Builds one tab of the shell pane and keeps its look in line with its inputs. The constructor
 * makes the child widgets once; apply() then pushes the stored shell, title, front flag and theme
 * into them, both at the end of construction and after setInputs() has found a difference.
 * Hovering bypasses apply() and touches only the close button. Clicks change nothing in the tab
 * itself: they ask the model's shells to select or close, and a new state comes back through
 * setInputs().
 */
#include "CorvaneUI/Workspace/ShellTab.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// The tab's own button: the terminal symbol and the title.
class ShellTabButton : public QAbstractButton {
public:
    explicit ShellTabButton(QWidget* parent)
        : QAbstractButton(parent) {
        // A click on the tab leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
    }
    void setFront(bool front) {
        m_front = front;
        update();
    }
    // The 11 for the symbol and the 5 for the gap add up to the 16 at which paintEvent() starts
    // the text, so the two must change together. A title 40 pixels wide gives 11 + 5 + 40 + 1 =
    // 57.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {11 + 5 + metrics.horizontalAdvance(text()) + 1, std::max(metrics.height(), 14)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = palette().color(QPalette::WindowText);
        if (!m_front) ink = NamedColor::secondary().resolved(palette());
        // Centred vertically: a height of 14 puts the 11-pixel symbol at 1.5.
        SymbolIcons::paint(painter, QRectF(0, (height() - 11) / 2.0, 11, 11),
                           QStringLiteral("apple.terminal"), ink);
        painter.setPen(ink);
        painter.drawText(rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         text());
    }

private:
    bool m_front = false;
};

class ShellCloseButton : public QAbstractButton {
public:
    explicit ShellCloseButton(QWidget* parent)
        : QAbstractButton(parent) {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(ShellTab::closeSide, ShellTab::closeSide);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A margin of 3 on both sides of the 8-pixel cross fills the 14 of closeSide.
        SymbolIcons::paintDrawn(painter, QRectF(3, 3, 8, 8), QStringLiteral("xmark"),
                                NamedColor::secondary().resolved(palette()));
    }
};

} // namespace

ShellTab::ShellTab(const WorkspaceModel& model, SessionShells::Shell shell, QString title, bool isFront,
                   TerminalTheme theme, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_shell(std::move(shell))
    , m_title(std::move(title))
    , m_isFront(isFront)
    , m_theme(std::move(theme)) {
    setAttribute(Qt::WA_Hover);
    m_highlight = new InFrontHighlight(m_theme.accent(), InFrontHighlight::Edge::bottom, 5, this);
    // The highlight spans the whole tab, so it has to stay beneath the button and the close slot.
    m_highlight->lower();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 2, 3, 2);
    row->setSpacing(3);
    m_button = new ShellTabButton(this);
    row->addWidget(m_button);
    m_slot = new QWidget(this);
    m_slot->setFixedSize(closeSide, closeSide);
    // No layout places the close button: it is as large as the slot and sits at the slot's origin.
    m_close = new ShellCloseButton(m_slot);
    row->addWidget(m_slot, 0, Qt::AlignVCenter);

    // These handlers read m_shell at the time of the click, so they act on the shell that
    // setInputs() stored last.
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_model.shells.selectShell(m_shell.id()); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_model.shells.closeShell(m_shell.id()); });
    auto* closing = new QAction(QStringLiteral("Close"), this);
    connect(closing, &QAction::triggered, this, [this] { m_model.shells.closeShell(m_shell.id()); });
    m_button->addAction(closing);
    apply();
}

void ShellTab::setInputs(const SessionShells::Shell& shell, const QString& title, bool isFront,
                         const TerminalTheme& theme) {
    if (shell == m_shell && title == m_title && isFront == m_isFront && theme == m_theme) return;
    m_shell = shell;
    m_title = title;
    m_isFront = isFront;
    m_theme = theme;
    apply();
}

void ShellTab::apply() {
    m_button->setText(m_title);
    // The button is held as a QAbstractButton because its class is local to this source; the
    // constructor creates no other kind, which is what makes the cast valid.
    static_cast<ShellTabButton*>(m_button)->setFront(m_isFront);
    m_button->setAccessibleName(QStringLiteral("Terminal ") + m_title);
    // setChecked() has no effect on a button that is not checkable, so this has to come first.
    m_button->setCheckable(m_isFront);
    m_button->setChecked(m_isFront);
    m_close->setAccessibleName(QStringLiteral("Close ") + m_title);
    m_close->setToolTip(PlainText::toolTip(m_model.remoteCovers.shellCloseHelp(m_shell)));
    setToolTip(PlainText::toolTip(m_model.remoteCovers.shellHelp(m_shell)));
    m_highlight->setAccent(m_theme.accent());
    m_highlight->setVisible(m_isFront);
    m_close->setVisible(showsClose(m_isFront, m_hovering));
    m_button->updateGeometry();
    // The tab's own background depends on m_isFront, see paintEvent().
    update();
}

void ShellTab::setHovering(bool hovering) {
    if (hovering == m_hovering) return;
    m_hovering = hovering;
    m_close->setVisible(showsClose(m_isFront, m_hovering));
}

void ShellTab::enterEvent(QEnterEvent* event) {
    setHovering(true);
    QWidget::enterEvent(event);
}

void ShellTab::leaveEvent(QEvent* event) {
    setHovering(false);
    QWidget::leaveEvent(event);
}

void ShellTab::resizeEvent(QResizeEvent* event) {
    // The highlight is in no layout either and would keep its old size without this.
    m_highlight->setGeometry(rect());
    QWidget::resizeEvent(event);
}

// Only a tab that is not in front gets the faint rounded fill, 7% of the text colour; the front
// one is marked by the highlight.
void ShellTab::paintEvent(QPaintEvent*) {
    if (m_isFront) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, withOpacity(palette().color(QPalette::WindowText), 0.07));
}

} // namespace corvane

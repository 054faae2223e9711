/*
 * Watches the whole application for modal dialogs belonging to one window, dims that window's
 * content while any is visible, and draws a frame in each dialog and a shadow around it. The event
 * filter adopts a dialog on Show and then tracks its moves, resizes and hides. Each of these leads
 * to `follow`, which drops dead entries, sets the veil's place and visibility and repaints it.
 * Events are only observed, never consumed.
 */
#include "CorvaneUI/Root/SheetVeil.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A line just inside the sheet's edge, in the colour of the switcher card's border; clicks pass through it.
class SheetFrame final : public QWidget {
public:
    explicit SheetFrame(QWidget* sheet)
        : QWidget(sheet) {
        setObjectName(SheetVeil::frameName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        fit();
    }
    void fit() {
        // Covers the whole sheet and goes above its siblings, so it must be called again whenever
        // the sheet changes size.
        setGeometry(parentWidget()->rect());
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        // The half-pixel inset centres the one-pixel pen inside the edge: at a width of 100 the
        // lines run at 0.5 and 99.5, filling the first and last columns.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

SheetFrame* frameOf(QWidget* sheet) {
    // SheetFrame has no Q_OBJECT, so its name is what identifies it and must stay reserved for
    // frames. Only direct children are searched, so a nested dialog's frame is not mistaken for
    // this one's.
    return sheet->findChild<SheetFrame*>(SheetVeil::frameName, Qt::FindDirectChildrenOnly);
}

} // namespace

SheetVeil::SheetVeil(QWidget* view)
    : QWidget(view)
    , m_view(view) {
    setObjectName(QStringLiteral("sheetVeil"));
    // The window beneath is blocked by the dialog itself; the veil only shows it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    view->installEventFilter(this);
    // Dialogs are found as they show, whoever made them.
    qApp->installEventFilter(this);
}

SheetVeil::~SheetVeil() {
    qApp->removeEventFilter(this);
}

QColor SheetVeil::fill(const QPalette& palette) {
    QColor veil = palette.color(QPalette::Window);
    veil.setAlphaF(0.72);
    return veil;
}

QList<QDialog*> SheetVeil::sheets() const {
    QList<QDialog*> shown;
    // Hidden dialogs stay in the list, so one shown again keeps its earlier place.
    for (const QPointer<QDialog>& sheet : m_sheets)
        if (sheet && sheet->isVisible()) shown.append(sheet);
    return shown;
}

bool SheetVeil::isOurs(const QWidget* dialog) const {
    if (!dialog->isWindow() || dialog->windowModality() == Qt::NonModal) return false;
    const QWidget* window = m_view->window();
    if (dialog == window) return false;
    // parentWidget() crosses window borders, so an alert owned by a sheet owned by this window is
    // found on the second step.
    for (const QWidget* owner = dialog->parentWidget(); owner; owner = owner->parentWidget())
        if (owner->window() == window) return true;
    return false;
}

void SheetVeil::adopt(QDialog* dialog) {
    if (!m_sheets.contains(dialog)) m_sheets.append(dialog);
    if (SheetFrame* frame = frameOf(dialog))
        frame->fit();
    else
        (new SheetFrame(dialog))->show();
    follow();
}

void SheetVeil::follow() {
    m_sheets.removeIf([](const QPointer<QDialog>& sheet) { return !sheet; });
    // Qt updates visibility before it sends Show or Hide, so the dialog that caused this call is
    // already counted correctly.
    const bool covering = !sheets().isEmpty();
    if (covering) {
        setGeometry(m_view->rect());
        raise();
    }
    setVisible(covering);
    update();
}

bool SheetVeil::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_view) {
        if (type == QEvent::Resize && isVisible()) setGeometry(m_view->rect());
        return false;
    }
    // This filter sees every event in the application, so the cheap type test comes before the
    // cast.
    if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::Move && type != QEvent::Resize)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return false;
    if (type == QEvent::Show && isOurs(dialog)) {
        adopt(dialog);
        return false;
    }
    if (!m_sheets.contains(dialog)) return false;
    if (type == QEvent::Resize)
        if (SheetFrame* frame = frameOf(dialog)) frame->fit();
    follow();
    return false;
}

void SheetVeil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fill(palette()));
    // A shadow falls from each sheet onto the veil: rings around its edge fading out over the radius.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (QDialog* sheet : sheets()) {
        const QRect box(mapFromGlobal(sheet->frameGeometry().topLeft()), sheet->frameGeometry().size());
        for (int ring = 1; ring <= shadowRadius; ++ring) {
            // Opacity falls with the square of the distance: alpha is 76 at ring 1, 23 at ring 10
            // and rounds to 0 at ring 20.
            const double fade = 1.0 - double(ring) / double(shadowRadius + 1);
            painter.setPen(QPen(QColor(0, 0, 0, int(std::lround(255 * shadowOpacity * fade * fade))), 1));
            painter.drawRoundedRect(QRectF(box).adjusted(-ring + 0.5, -ring + 0.5, ring - 0.5, ring - 0.5),
                                    ring, ring);
        }
    }
}

} // namespace corvane

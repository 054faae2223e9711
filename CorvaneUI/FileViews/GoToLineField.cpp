/*
 * Reads the typed text as a location when Return is pressed: a valid one goes to `goTo`, any other
 * sets the refused state, which shows the hint until the next edit clears it. The field's key and
 * focus events pass through `eventFilter` first, which turns Escape into `cancel` and a lost focus
 * into `hide`. Each callback of the window may be left empty.
 */
#include "CorvaneUI/FileViews/GoToLineField.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace corvane {

namespace {

constexpr int fieldTextWidth = 150;
constexpr int fieldSpacing = 6;
constexpr int fieldPadding = 8;
constexpr int fieldSymbolSide = 14;

} // namespace

const QString& GoToLineField::hint() {
    static const QString text = QStringLiteral("Enter a line, like 12 or 12:5");
    return text;
}

const QString& GoToLineField::shortHint() {
    static const QString text = QStringLiteral("Like 12 or 12:5");
    return text;
}

GoToLineField::GoToLineField(Window window, QWidget* parent)
    : QWidget(parent)
    , m_window(std::move(window))
    , m_field(new QLineEdit(this))
    , m_hint(new QLabel(this)) {
    setObjectName(QStringLiteral("goToLineField"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(fieldPadding, 0, fieldPadding, 0);
    layout->setSpacing(fieldSpacing);
    auto* symbol = new QLabel(this);
    const QColor secondary = NamedColor::secondary().resolved(palette());
    symbol->setPixmap(SymbolIcons::icon(QStringLiteral("arrow.right.to.line"), secondary, fieldSymbolSide)
                          .pixmap(fieldSymbolSide));
    symbol->setAccessibleName(QString());
    layout->addWidget(symbol);

    m_field->setPlaceholderText(QStringLiteral("Line, or line:column"));
    m_field->setFixedWidth(fieldTextWidth);
    m_field->setAccessibleName(QStringLiteral("Go to line"));
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    QFont caption = m_hint->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    m_hint->setFont(caption);
    QPalette muted = m_hint->palette();
    muted.setColor(QPalette::WindowText, secondary);
    m_hint->setPalette(muted);
    m_hint->setTextFormat(Qt::PlainText);
    // The tooltip and the accessible name keep the full sentence even while the label shows the
    // short one.
    m_hint->setToolTip(PlainText::toolTip(hint()));
    m_hint->setAccessibleName(hint());
    m_hint->setObjectName(QStringLiteral("goToLineHint"));
    // Lets the layout shrink the label below the width of its text. Otherwise the long hint would
    // raise the bar's minimum width and keep it from getting narrow enough for the short one.
    m_hint->setMinimumWidth(1);
    m_hint->hide();
    layout->addWidget(m_hint);
    layout->addStretch(1);

    connect(m_field, &QLineEdit::returnPressed, this, &GoToLineField::go);
    // Any change of the text takes the refusal back, also one set by code.
    connect(m_field, &QLineEdit::textChanged, this, [this] { setRejected(false); });
}

void GoToLineField::takeKeyboard() {
    m_field->setFocus(Qt::OtherFocusReason);
}

void GoToLineField::go() {
    if (const auto location = TextLocation::parse(m_field->text())) {
        // The bar isn't hidden here and the text stays; what follows a jump is up to the callback.
        if (m_window.goTo) m_window.goTo(*location);
        return;
    }
    if (m_window.beep) m_window.beep();
    if (m_window.announcer.announce) m_window.announcer.announce(hint());
    setRejected(true);
}

void GoToLineField::setRejected(bool rejected) {
    // Return pressed again on the same bad text beeps and speaks again in `go`, but the hint is
    // already up and stays as it is.
    if (rejected == m_rejected) return;
    m_rejected = rejected;
    m_hint->setVisible(rejected);
    fitHint();
}

QString GoToLineField::shownHint() const {
    // The label keeps its text while hidden, so the state decides and not the text.
    return m_rejected ? m_hint->text() : QString();
}

// A bar 400 wide leaves 400 - 16 - 14 - 150 - 12 = 208 for the hint. The long hint is what gets
// measured, not the text now shown, so it comes back when the bar widens.
void GoToLineField::fitHint() {
    // What is left of the width after the symbol and the field.
    const int room = width() - 2 * fieldPadding - fieldSymbolSide - fieldTextWidth - 2 * fieldSpacing;
    const bool fits = m_hint->fontMetrics().horizontalAdvance(hint()) <= room;
    m_hint->setText(fits ? hint() : shortHint());
}

void GoToLineField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHint();
}

bool GoToLineField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                if (m_window.cancel) m_window.cancel();
                // Eaten, so that neither the field nor a parent acts on the same Escape.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The keyboard went elsewhere in the window; a window going to the back keeps the bar.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Opening a popup, such as the field's own context menu, keeps the bar too. The event
            // still goes on to the field, which has to see its focus loss.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && m_window.hide)
                m_window.hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane

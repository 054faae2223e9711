/*
 * Shows an ssh sign-in in a dialog and reports back through m_onDone. The model is made at the
 * first show, not in the constructor; its state notifier drives refresh(), which hands the model's
 * terminal view to m_box and sets the spinner, icon and text. Cancel and reject() go through
 * finish(), which stops the model and calls back but does not itself close the dialog, while
 * dismiss() closes it without calling back. The model may outlive the sheet while ssh is ending,
 * because stopThenRelease() keeps a share of it.
 */
#include "CorvaneUI/Machines/SignInSheet.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Terminal/TerminalContainerView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QChildEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One radius for the fill, the mask and the outline; were they to differ, the corners would no
// longer line up.
constexpr qreal signInCorner = 6;

QPainterPath signInOutlinePath(const QRect& rect) {
    QPainterPath path;
    // A one-pixel pen is centred on its path, so the path is moved in by half a pixel. For a width
    // of 100 it runs from 0.5 to 99.5 and the stroke fills exactly the first and last pixel
    // columns.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), signInCorner, signInCorner);
    return path;
}

// The area's outline, drawn over the terminal so that the terminal's square corners do not cover it.
class SignInOutline final : public QWidget {
public:
    explicit SignInOutline(QWidget* parent)
        : QWidget(parent) {
        // The outline covers the whole area, so without this it would take the clicks and
        // selections meant for the terminal below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No background is painted for it, which lets the terminal show through everywhere but the
        // stroke.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.1), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(signInOutlinePath(rect()));
    }
};

// The terminal's place: the plain text background until the terminal shows, everything in it clipped to
// rounded corners and outlined in the faintest text colour.
class SignInTerminalArea final : public QWidget {
public:
    explicit SignInTerminalArea(QWidget* parent)
        : QWidget(parent) {
        m_outline = new SignInOutline(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), signInCorner, signInCorner);
        painter.fillPath(clip, palette().color(QPalette::Base));
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // A mask clips the children too: the terminal's corners go with the area's.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), signInCorner, signInCorner);
        setMask(QRegion(clip.toFillPolygon().toPolygon()));
        // The outline is in no layout, so it has to be given the area's size by hand at each
        // resize.
        m_outline->setGeometry(rect());
        m_outline->raise();
    }
    // The outline's own arrival is reported here too, while the constructor is still creating it
    // and m_outline is null; hence the null test.
    void childEvent(QChildEvent* event) override {
        QWidget::childEvent(event);
        // Whatever joins the area (the terminal's box) stays under the outline.
        if (event->added() && m_outline) m_outline->raise();
    }

private:
    SignInOutline* m_outline = nullptr;
};

// Holds the model (and through it its terminal) until its stop is through, then lets it go.
QCoro::Task<> stopThenRelease(std::shared_ptr<SignInModel> model) {
    auto stopping = model->stop();
    co_await std::move(stopping);
}

// Bundles a model with the registry it refers to, so that both live equally long.
struct OwnRegistryModel {
    // Must stay declared before the model: members are destroyed in reverse order, and the model's
    // destructor may still call discard() on the registry.
    TerminalViewRegistry registry;
    SignInModel model;
    explicit OwnRegistryModel(const SignInCommand& command)
        : registry(TerminalViewRegistry::defaultRenderer, QGuiApplication::clipboard(), SystemWallClock::shared())
        , model(command, registry, SystemWallClock::shared()) {}
};

} // namespace

std::shared_ptr<SignInModel> SignInSheet::defaultModel(const SignInCommand& command) {
    auto owner = std::make_shared<OwnRegistryModel>(command);
    // Points at the model but shares ownership of the whole bundle, so the registry lives until
    // the last holder of the model lets go.
    return std::shared_ptr<SignInModel>(owner, &owner->model);
}

// Starting and running read the same, so the text does not flicker when the terminal comes up.
// Only a failed state carries a message to append.
QString SignInSheet::status(const SignInModel::State& state) {
    using Kind = SignInModel::State::Kind;
    switch (state.kind) {
    case Kind::starting:
    case Kind::running:
        return QStringLiteral("Waiting for ssh\u2026");
    case Kind::signedIn:
        return QStringLiteral("Signed in.");
    case Kind::ended:
        return QStringLiteral("ssh ended without signing in. What it said is above.");
    case Kind::failed:
        return QStringLiteral("ssh could not be started: ") + state.message;
    }
    return {};
}

SignInSheet::SignInSheet(SignInCommand command, std::function<void()> onDone, MakeModel makeModel, QWidget* parent)
    : QDialog(parent)
    , m_command(std::move(command))
    , m_onDone(std::move(onDone))
    , m_makeModel(makeModel ? std::move(makeModel) : MakeModel(&SignInSheet::defaultModel)) {
    setObjectName(QStringLiteral("signInSheet"));
    setWindowTitle(QStringLiteral("Sign In"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("Sign In"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);
    auto* explaining = new QLabel(QString::fromUtf8(explanation), this);
    explaining->setWordWrap(true);
    QPalette secondary = explaining->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    explaining->setPalette(secondary);
    column->addWidget(explaining);

    m_area = new SignInTerminalArea(this);
    m_area->setObjectName(QStringLiteral("signInTerminalArea"));
    m_area->setMinimumHeight(260);
    auto* inside = new QVBoxLayout(m_area);
    // The one-pixel margin keeps the terminal's box clear of the outline's stroke along the edges.
    inside->setContentsMargins(1, 1, 1, 1);
    m_box = TerminalContainerView::makeBox(m_area);
    // Hidden until there is a view, so that the area's plain background shows first.
    m_box->setVisible(false);
    inside->addWidget(m_box);
    column->addWidget(m_area, 1);

    auto* row = new QHBoxLayout;
    m_spinner = new Spinner(16, this);
    m_spinner->setObjectName(QStringLiteral("signInSpinner"));
    row->addWidget(m_spinner);
    m_statusIcon = new QLabel(this);
    m_statusIcon->setFixedSize(14, 14);
    row->addWidget(m_statusIcon);
    // The layout's own spacing is added to this, so it is subtracted here: with a spacing of 4
    // this adds 2, for a gap of 6 before the text.
    row->addSpacing(6 - row->spacing());
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("signInStatus"));
    // A failure message comes from an exception and could contain markup characters; plain text
    // shows them literally.
    m_status->setTextFormat(Qt::PlainText);
    row->addWidget(m_status);
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, so Return could otherwise press Cancel.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &SignInSheet::finish);
    row->addWidget(m_cancel);
    column->addLayout(row);
    // There is no model yet, so this sets up the waiting look with an empty terminal area.
    refresh();
}

SignInSheet::~SignInSheet() {
    // The terminal view belongs to the registry: it leaves the box before the box goes.
    if (m_box) TerminalContainerView::dismantle(*m_box);
    // Comes after the box is dismantled, because stopping ends with the registry discarding the
    // view.
    stopModel();
}

void SignInSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A sheet that is hidden and shown again keeps its model; ssh is not started a second time.
    if (m_model) return;
    m_model = m_makeModel(m_command);
    if (!m_model) return;
    // Registered before start(), which can move to running or failed before it returns; a later
    // notifier would miss that change.
    m_stateWatch = m_model->bindableState().addNotifier([this] {
        refresh();
        if (m_model->state().kind == SignInModel::State::Kind::signedIn && !m_done) {
            // Set before the callback runs, so that a further notification arriving during it does
            // not report the sign-in again.
            m_done = true;
            if (m_onDone) m_onDone();
        }
    });
    m_model->start();
    refresh();
}

void SignInSheet::refresh() {
    using Kind = SignInModel::State::Kind;
    // Without a model the default state stands in, whose kind is starting.
    const SignInModel::State state = m_model ? m_model->state() : SignInModel::State{};
    CorvaneTerminalView* view = m_model ? m_model->terminalView() : nullptr;
    TerminalContainerView container;
    container.terminal = view;
    // The terminal asks for focus only while ssh is running, when there is someone to type to.
    container.focuses = state.kind == Kind::running;
    container.update(*m_box);
    m_box->setVisible(view != nullptr);

    const bool waiting = state.kind == Kind::starting || state.kind == Kind::running;
    m_spinner->setVisible(waiting);
    m_statusIcon->setVisible(!waiting);
    m_status->setText(status(state));
    QColor colour = NamedColor::secondary().resolved(palette());
    if (!waiting) {
        const bool good = state.kind == Kind::signedIn;
        colour = (good ? NamedColor::green() : NamedColor::orange()).resolved(palette());
        const qreal scale = devicePixelRatioF();
        // Sized in device pixels but painted in logical ones: at a scale of 2 the pixmap is 28 by
        // 28, and the 14 by 14 drawing fills it sharply.
        QPixmap pixmap(QSize(14, 14) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        SymbolIcons::paintDrawn(painter, QRectF(0, 0, 14, 14),
                                good ? QStringLiteral("checkmark.circle.fill")
                                     : QStringLiteral("exclamationmark.triangle.fill"),
                                colour);
        // Painting has to be finished before the pixmap is handed to the label.
        painter.end();
        m_statusIcon->setPixmap(pixmap);
    }
    QPalette tinted = m_status->palette();
    tinted.setColor(QPalette::WindowText, colour);
    m_status->setPalette(tinted);
}

// May run more than once, for example from finish() and then from the destructor:
// SignInModel::stop() finds no watch and no terminal the second time and does nothing.
void SignInSheet::stopModel() {
    if (m_model) stopThenRelease(m_model);
}

void SignInSheet::finish() {
    stopModel();
    if (m_onDone) m_onDone();
}

void SignInSheet::dismiss() {
    // Set first, so that a reject() arriving while the dialog closes goes straight to QDialog and
    // does not call m_onDone.
    m_dismissing = true;
    stopModel();
    QDialog::reject();
}

// QDialog sends Escape here. Outside dismiss() it counts as Cancel: the model is stopped and
// m_onDone called, and the base class is not asked to close.
void SignInSheet::reject() {
    if (m_dismissing) {
        QDialog::reject();
        return;
    }
    finish();
}

} // namespace corvane

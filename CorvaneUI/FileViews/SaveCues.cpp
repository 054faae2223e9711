/*
 * Shows short status cues about an open file: that it was reloaded after an outside change, and
 * how a save to another computer went. A buffer's signal leads to follow, which reads the present
 * cue from the buffer, sets texts and tooltip, and then fades the label and announces the news.
 * The first reading in a constructor takes the same path without fade or announcement.
 * OutsideReloadItem holds the labels for one buffer and replaces them when the buffer changes,
 * while CueLabel picks the wording that fits its width.
 */
#include "CorvaneUI/FileViews/SaveCues.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Editors/SaveCueWording.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPainter>
#include <QPropertyAnimation>

namespace corvane {

namespace {

constexpr int cueSymbolSide = 12;
constexpr int cueGap = 4;

QString undoKeys() {
    return QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText);
}

// Fades a cue in or out, the change eased out over 0.2 s.
void fade(QWidget& cue, bool in) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(cue.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&cue);
        // The first fade starts from the opposite end, so a cue coming in does not flash at full
        // strength before the animation runs. Later fades reuse the effect.
        effect->setOpacity(in ? 0 : 1);
        cue.setGraphicsEffect(effect);
    }
    if (in) cue.show();
    // No start value is set, so the animation begins at the effect's current opacity.
    auto* animation = new QPropertyAnimation(effect, "opacity", &cue);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(in ? 1.0 : 0.0);
    const QPointer<QWidget> held = &cue;
    QObject::connect(animation, &QPropertyAnimation::finished, &cue, [held, in] {
        // Hiding waits for the end of the fade out; done earlier, it would cut the fade off.
        if (held && !in) held->hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

CueLabel::CueLabel(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Hidden explicitly, so showing the parent does not bring up a cue that has nothing to say.
    hide();
}

void CueLabel::setCue(const QString& symbol, const QStringList& texts, Qt::TextElideMode elide) {
    m_symbol = symbol;
    m_texts = texts;
    m_elide = elide;
    // The size hint depends on the first text, so the layout has to ask again.
    updateGeometry();
    update();
}

// Texts are tried in the given order, so callers list the longest first. At a width of 100 the
// room is 100 - 12 - 4 = 84, and of texts 150, 80 and 40 wide the second is shown. When none fits,
// the last one is returned whole or elided, as the mode says.
QString CueLabel::shownText() const {
    const QFontMetrics metrics = fontMetrics();
    const int room = width() - cueSymbolSide - cueGap;
    for (const QString& text : m_texts)
        if (metrics.horizontalAdvance(text) <= room) return text;
    if (m_texts.isEmpty()) return {};
    return m_elide == Qt::ElideNone ? m_texts.last() : metrics.elidedText(m_texts.last(), m_elide, room);
}

QSize CueLabel::sizeHint() const {
    const int text = m_texts.isEmpty() ? 0 : fontMetrics().horizontalAdvance(m_texts.first());
    // Asks for room for the first text, the preferred one. With a text 90 wide the hint is 107,
    // which leaves 91 for it.
    return QSize(cueSymbolSide + cueGap + text + 1, fontMetrics().height());
}

QSize CueLabel::minimumSizeHint() const {
    // A layout may shrink the cue down to its symbol.
    return QSize(cueSymbolSide, fontMetrics().height());
}

void CueLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor ink = NamedColor::secondary().resolved(palette());
    const QRectF box(0, (height() - cueSymbolSide) / 2.0, cueSymbolSide, cueSymbolSide);
    SymbolIcons::paint(painter, box, m_symbol, ink);
    const QString text = shownText();
    if (text.isEmpty()) return;
    painter.setPen(ink);
    painter.drawText(QRect(cueSymbolSide + cueGap, 0, width() - cueSymbolSide - cueGap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

// The reload cue.

OutsideReloadCue::OutsideReloadCue(EditorBuffer& buffer, Announcer announcer, QWidget* parent)
    : CueLabel(parent)
    , m_buffer(&buffer)
    , m_announcer(std::move(announcer)) {
    setObjectName(QStringLiteral("outsideReloadCue"));
    connect(&buffer, &EditorBuffer::showsOutsideReloadChanged, this, [this] { follow(true); });
    // A new address changes the name in the texts but is no news, so it is followed without an
    // announcement.
    connect(&buffer, &EditorBuffer::urlChanged, this, [this] { follow(false); });
    follow(false);
}

void OutsideReloadCue::follow(bool announcing) {
    if (!m_buffer) return;
    const QString name = FilePathText::name(m_buffer->url().path());
    const QString undo = undoKeys();
    // From the full sentence down to nothing: the empty last text leaves the symbol alone in a
    // narrow bar. The texts are set even when the cue is going, so they stay readable during the
    // fade out.
    setCue(QStringLiteral("arrow.triangle.2.circlepath"),
           {name + QStringLiteral(" updated from disk · ") + undo + QStringLiteral(" to undo"),
            QStringLiteral("Updated from disk · ") + undo + QStringLiteral(" to undo"),
            QStringLiteral("Updated"), QString()},
           Qt::ElideNone);
    setAccessibleName(name + QStringLiteral(" updated from disk"));
    setToolTip(PlainText::toolTip(QStringLiteral("Something outside Corvane changed “") + name +
                                  QStringLiteral("”, and the editor took the change. ") + undo +
                                  QStringLiteral(" in the editor brings back what was here.")));
    const bool showing = m_buffer->showsOutsideReload();
    if (!announcing) {
        setVisible(showing);
        return;
    }
    fade(*this, showing);
    // Only a cue that comes is spoken, not one that goes.
    if (showing && m_announcer.announce)
        m_announcer.announce(name + QStringLiteral(" was updated from disk. ") + undo +
                             QStringLiteral(" brings back what was here."));
}

// The save cue.

SaveCueItem::SaveCueItem(EditorBuffer& buffer, CueMachineLookup machines, Announcer announcer,
                         QWidget* parent)
    : CueLabel(parent)
    , m_buffer(&buffer)
    , m_machines(std::move(machines))
    , m_announcer(std::move(announcer)) {
    setObjectName(QStringLiteral("saveCue"));
    connect(&buffer, &EditorBuffer::saveCueChanged, this, [this] { follow(true); });
    follow(false);
}

std::optional<QString> SaveCueItem::text(const EditorBuffer::SaveCue& cue) const {
    if (!m_buffer) return std::nullopt;
    const std::optional<MachineID> machine = m_buffer->machine();
    // A file without a machine gets no sentence, and follow then keeps the cue hidden.
    if (!machine) return std::nullopt;
    // A machine the lookup does not know, or a missing lookup, still gets a sentence, with "its
    // computer" as the name and no state.
    const std::optional<CueMachine> known = m_machines ? m_machines(*machine) : std::nullopt;
    return MachineWording::saveCue(cue, known ? known->name : QStringLiteral("its computer"),
                                   known ? known->state : std::nullopt);
}

QString SaveCueItem::symbol(EditorBuffer::SaveCue::Kind kind) {
    using Kind = EditorBuffer::SaveCue::Kind;
    switch (kind) {
    case Kind::saved:
        return QStringLiteral("checkmark.circle");
    case Kind::checking:
        return QStringLiteral("hourglass");
    // The three failing outcomes share the warning triangle. They are listed by name instead of
    // under a default, so a new kind stands out here.
    case Kind::notSaved:
    case Kind::didNotLand:
    case Kind::changedSince:
        break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

void SaveCueItem::follow(bool announcing) {
    if (!m_buffer) return;
    const std::optional<EditorBuffer::SaveCue> cue = m_buffer->saveCue();
    const std::optional<QString> said = cue ? text(*cue) : std::nullopt;
    // When the cue ends, the old sentence and symbol stay in place, so the label fades out with
    // its last words and does not go blank first.
    if (said) {
        setCue(symbol(cue->kind), {*said}, Qt::ElideRight);
        setToolTip(PlainText::toolTip(*said));
        setAccessibleName(*said);
    }
    if (!announcing) {
        setVisible(said.has_value());
        return;
    }
    fade(*this, said.has_value());
    if (said && m_announcer.announce) m_announcer.announce(*said);
}

// The status bar's item.

OutsideReloadItem::OutsideReloadItem(CueMachineLookup machines, Announcer announcer, QWidget* parent)
    : QWidget(parent)
    , m_machines(std::move(machines))
    , m_announcer(std::move(announcer))
    , m_row(new QHBoxLayout(this)) {
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
}

void OutsideReloadItem::setBuffer(EditorBuffer* buffer) {
    // The same buffer needs no work. A null buffer does if a reload cue is left: when the old
    // buffer was destroyed, m_buffer has become null by itself, yet its cues still have to go.
    if (buffer == m_buffer && (buffer || !m_reloadCue)) return;
    // Deleting a cue takes it out of the row and clears its QPointer, so saveCue and reloadCue
    // return null until new ones are made.
    delete m_saveCue.data();
    delete m_reloadCue.data();
    m_buffer = buffer;
    if (!buffer) return;
    if (buffer->machine()) {
        m_saveCue = new SaveCueItem(*buffer, m_machines, m_announcer, this);
        // The stretch gives spare width to the save cue, whose single sentence would otherwise be
        // elided sooner.
        m_row->addWidget(m_saveCue, 1);
    }
    m_reloadCue = new OutsideReloadCue(*buffer, m_announcer, this);
    m_row->addWidget(m_reloadCue);
}

} // namespace corvane

#include "CorvaneUI/SessionRows/SessionRowView.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/ProviderMark.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// One line of plain text, elided when the row is too narrow for it.
class RowLabel : public QLabel {
public:
    RowLabel(const QString& text, Qt::TextElideMode elide, QWidget* parent)
        : QLabel(text, parent)
        , m_elide(elide) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(0);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text().simplified(), m_elide, contentsRect().width()));
    }

private:
    Qt::TextElideMode m_elide;
};

// The state dot or symbol at the left of the row.
class RowIndicator : public QWidget {
public:
    RowIndicator(const SessionRowView::Content& content, QWidget* parent)
        : QWidget(parent)
        , m_color(content.indicatorColor)
        , m_symbol(content.indicatorSymbol)
        , m_ring(content.indicatorRing)
        , m_opacity(content.indicatorOpacity) {
        setFixedWidth(10);
        setFixedHeight(4 + 9);
    }
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        const QColor color = m_color.resolved(palette());
        const QRectF box(0, 4, 10, 9);
        if (m_symbol)
            SymbolIcons::paint(painter, box, *m_symbol, color);
        else
            StateDot::paint(painter, box, color, m_ring, 7);
    }

private:
    NamedColor m_color;
    std::optional<QString> m_symbol;
    bool m_ring;
    double m_opacity;
};

QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

void colour(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

SessionRowView::SessionRowView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs)) {
    setAttribute(Qt::WA_TranslucentBackground);
    rebuild();
}

void SessionRowView::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    rebuild();
    update();
}

void SessionRowView::rebuild() {
    qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    delete layout();
    const Content shown = content(m_inputs, Date::now(), Appearance::current());
    const SessionSummary& session = m_inputs.session;
    const QColor secondary = NamedColor::secondary().resolved(palette());
    QColor tertiary = secondary;
    tertiary.setAlphaF(tertiary.alphaF() * 0.7f);
    const QFont caption = scaled(font(), 0.85);

    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    const int side = m_inputs.isListRow ? 0 : 8;
    row->setContentsMargins(side, 4, side, 4);
    row->addWidget(new RowIndicator(shown, this), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);

    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    auto* name = new RowLabel(session.displayName(), Qt::ElideMiddle, this);
    name->setObjectName(QStringLiteral("name"));
    QFont nameFont = font();
    nameFont.setWeight(session.isPinned() ? QFont::DemiBold : QFont::Normal);
    name->setFont(nameFont);
    title->addWidget(name, 0);
    for (const QString& badge : shown.badges) {
        auto* capsule = new QLabel(badge, this);
        capsule->setObjectName(QStringLiteral("badge"));
        capsule->setTextFormat(Qt::PlainText);
        capsule->setFont(scaled(font(), 0.75));
        capsule->setStyleSheet(QStringLiteral(
            "QLabel { padding: 0 4px; border-radius: 6px; background: rgba(128,128,128,0.18); }"));
        colour(capsule, secondary);
        title->addWidget(capsule, 0);
    }
    title->addSpacing(8);
    title->addStretch(1);
    if (!m_inputs.projectNames.isEmpty()) {
        auto* projects = new RowLabel(m_inputs.projectNames.join(QStringLiteral(", ")), Qt::ElideRight, this);
        projects->setObjectName(QStringLiteral("projects"));
        projects->setFont(caption);
        colour(projects, tertiary);
        projects->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        title->addWidget(projects, 0);
    }
    if (!m_inputs.showsStateCaption && shown.attention) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("attention"));
        const int markSide = QFontMetrics(caption).height();
        mark->setPixmap(
            SymbolIcons::icon(SessionWording::indicatorSymbol(*shown.attention),
                              SessionWording::indicatorColor(*shown.attention).resolved(palette()), markSide)
                .pixmap(markSide, markSide));
        mark->setToolTip(PlainText::toolTip(SessionWording::label(*shown.attention)));
        title->addWidget(mark, 0);
    }
    if (m_inputs.machine)
        title->addWidget(new MachineIcon(*m_inputs.machine, 11, !m_inputs.isListRow, this), 0);
    auto* time = new QLabel(shown.timeText, this);
    time->setObjectName(QStringLiteral("time"));
    time->setTextFormat(Qt::PlainText);
    QFont timeFont = caption;
    timeFont.setStyleHint(QFont::Monospace);
    time->setFont(timeFont);
    colour(time, secondary);
    title->addWidget(time, 0);
    lines->addLayout(title);

    auto* detail = new QHBoxLayout;
    detail->setSpacing(6);
    detail->addWidget(
        new ProviderMark(session.provider(), 11, palette().color(QPalette::WindowText), false, this), 0);
    const auto addDetail = [&](const QString& text, const char* objectName) {
        auto* label = new RowLabel(text, Qt::ElideRight, this);
        label->setObjectName(QLatin1StringView(objectName));
        label->setFont(caption);
        colour(label, secondary);
        detail->addWidget(label, 0);
        return label;
    };
    if (shown.project) addDetail(*shown.project, "project");
    if (shown.segments) addDetail(*shown.segments, "segments")->setAccessibleName(*shown.segmentsSpoken);
    if (shown.detail)
        addDetail(*shown.detail, "detail")->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detail->addStretch(1);
    lines->addLayout(detail);

    if (shown.caption) {
        auto* stateCaption = new RowLabel(*shown.caption, Qt::ElideRight, this);
        stateCaption->setObjectName(QStringLiteral("caption"));
        stateCaption->setFont(caption);
        colour(stateCaption, shown.attention
                                 ? SessionWording::indicatorColor(*shown.attention).resolved(palette())
                                 : secondary);
        lines->addWidget(stateCaption);
    }

    setToolTip(PlainText::toolTip(shown.toolTip));
    setAccessibleName(shown.spokenLabel);
    setAccessibleDescription(shown.spokenValue);
}

void SessionRowView::paintEvent(QPaintEvent*) {
    if (!m_inputs.isSelected || m_inputs.isListRow) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawRoundedRect(rect(), 5, 5);
}

} // namespace corvane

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
    explicit RowIndicator(QWidget* parent)
        : QWidget(parent) {
        setFixedWidth(10);
        setFixedHeight(4 + 9);
    }
    void show(const SessionRowView::Content& content) {
        m_color = content.indicatorColor;
        m_symbol = content.indicatorSymbol;
        m_ring = content.indicatorRing;
        m_opacity = content.indicatorOpacity;
        update();
    }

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
    bool m_ring = false;
    double m_opacity = 1;
};

QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

void colour(QWidget* widget, const QColor& color) {
    if (widget->testAttribute(Qt::WA_SetPalette) && widget->palette().color(QPalette::WindowText) == color)
        return;
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// A parent's layout hears of a changed part, but the nested layouts holding it keep their measures until
// the layout is next activated, which an unshown row (the list's painter) waits for in vain.
void invalidateAll(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* nested = layout->itemAt(i)->layout()) invalidateAll(nested);
    layout->invalidate();
}

// Shows a label with `text`, or hides it when there is none.
void fill(QLabel* label, const std::optional<QString>& text) {
    if (text) label->setText(*text);
    label->setVisible(bool(text));
}

} // namespace

SessionRowView::SessionRowView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs)) {
    setAttribute(Qt::WA_TranslucentBackground);
    build();
    apply();
}

void SessionRowView::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    apply();
    update();
}

void SessionRowView::build() {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(8);
    m_indicator = new RowIndicator(this);
    row->addWidget(m_indicator, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    row->addLayout(lines, 1);

    m_title = new QHBoxLayout;
    m_title->setSpacing(6);
    m_name = new RowLabel(QString(), Qt::ElideMiddle, this);
    m_name->setObjectName(QStringLiteral("name"));
    m_title->addWidget(m_name, 0);
    m_title->addSpacing(8);
    m_title->addStretch(1);
    m_projects = new RowLabel(QString(), Qt::ElideRight, this);
    m_projects->setObjectName(QStringLiteral("projects"));
    m_projects->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_title->addWidget(m_projects, 0);
    m_attention = new QLabel(this);
    m_attention->setObjectName(QStringLiteral("attention"));
    m_title->addWidget(m_attention, 0);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setTextFormat(Qt::PlainText);
    m_title->addWidget(m_time, 0);
    lines->addLayout(m_title);

    auto* detail = new QHBoxLayout;
    detail->setSpacing(6);
    m_provider = new ProviderMark(m_inputs.session.provider(), 11, palette().color(QPalette::WindowText), false,
                                  this);
    detail->addWidget(m_provider, 0);
    const auto addDetail = [&](const char* objectName) {
        auto* label = new RowLabel(QString(), Qt::ElideRight, this);
        label->setObjectName(QLatin1StringView(objectName));
        detail->addWidget(label, 0);
        return label;
    };
    m_project = addDetail("project");
    m_segments = addDetail("segments");
    m_detail = addDetail("detail");
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    detail->addStretch(1);
    lines->addLayout(detail);

    m_caption = new RowLabel(QString(), Qt::ElideRight, this);
    m_caption->setObjectName(QStringLiteral("caption"));
    lines->addWidget(m_caption);
}

void SessionRowView::apply() {
    const Content shown = content(m_inputs, Date::now(), Appearance::current());
    const SessionSummary& session = m_inputs.session;
    const QColor secondary = NamedColor::secondary().resolved(palette());
    QColor tertiary = secondary;
    tertiary.setAlphaF(tertiary.alphaF() * 0.7f);
    const QFont caption = scaled(font(), 0.85);

    const int side = m_inputs.isListRow ? 0 : 8;
    layout()->setContentsMargins(side, 4, side, 4);
    static_cast<RowIndicator*>(m_indicator)->show(shown);

    m_name->setText(session.displayName());
    QFont nameFont = font();
    nameFont.setWeight(session.isPinned() ? QFont::DemiBold : QFont::Normal);
    m_name->setFont(nameFont);

    while (m_badges.size() < shown.badges.size()) {
        // The style sheet is costly to apply, so each capsule gets it once, when made.
        auto* capsule = new QLabel(this);
        capsule->setObjectName(QStringLiteral("badge"));
        capsule->setTextFormat(Qt::PlainText);
        capsule->setStyleSheet(QStringLiteral(
            "QLabel { padding: 0 4px; border-radius: 6px; background: rgba(128,128,128,0.18); }"));
        m_title->insertWidget(1 + m_badges.size(), capsule, 0);
        m_badges.append(capsule);
    }
    for (qsizetype i = 0; i < m_badges.size(); ++i) {
        QLabel* capsule = m_badges[i];
        const bool used = i < shown.badges.size();
        if (used) {
            capsule->setText(shown.badges[i]);
            capsule->setFont(scaled(font(), 0.75));
            colour(capsule, secondary);
        }
        capsule->setVisible(used);
    }

    const bool hasProjects = !m_inputs.projectNames.isEmpty();
    if (hasProjects) {
        m_projects->setText(m_inputs.projectNames.join(QStringLiteral(", ")));
        m_projects->setFont(caption);
        colour(m_projects, tertiary);
    }
    m_projects->setVisible(hasProjects);

    const bool marksAttention = !m_inputs.showsStateCaption && shown.attention;
    if (marksAttention) {
        const int markSide = QFontMetrics(caption).height();
        const QString symbol = SessionWording::indicatorSymbol(*shown.attention);
        const QColor color = SessionWording::indicatorColor(*shown.attention).resolved(palette());
        const QString drawn = symbol + u' ' + color.name(QColor::HexArgb) + u' ' + QString::number(markSide);
        if (drawn != m_attentionDrawn) {
            m_attention->setPixmap(SymbolIcons::icon(symbol, color, markSide).pixmap(markSide, markSide));
            m_attentionDrawn = drawn;
        }
        const QString tip = PlainText::toolTip(SessionWording::label(*shown.attention));
        if (m_attention->toolTip() != tip) m_attention->setToolTip(tip);
    }
    m_attention->setVisible(marksAttention);

    if (m_inputs.machine) {
        const bool showsHelp = !m_inputs.isListRow;
        if (m_machine && m_machineShowsHelp != showsHelp) {
            delete m_machine;
            m_machine = nullptr;
        }
        if (m_machine) {
            m_machine->setBadge(*m_inputs.machine);
        } else {
            m_machine = new MachineIcon(*m_inputs.machine, 11, showsHelp, this);
            m_machineShowsHelp = showsHelp;
            m_title->insertWidget(m_title->indexOf(m_time), m_machine, 0);
        }
    }
    if (m_machine) m_machine->setVisible(bool(m_inputs.machine));

    m_time->setText(shown.timeText);
    QFont timeFont = caption;
    timeFont.setStyleHint(QFont::Monospace);
    m_time->setFont(timeFont);
    colour(m_time, secondary);

    m_provider->setMark(session.provider(), palette().color(QPalette::WindowText));
    for (QLabel* label : {m_project, m_segments, m_detail}) {
        label->setFont(caption);
        colour(label, secondary);
    }
    fill(m_project, shown.project);
    fill(m_segments, shown.segments);
    if (shown.segmentsSpoken && m_segments->accessibleName() != *shown.segmentsSpoken)
        m_segments->setAccessibleName(*shown.segmentsSpoken);
    fill(m_detail, shown.detail);

    if (shown.caption) {
        m_caption->setFont(caption);
        colour(m_caption, shown.attention ? SessionWording::indicatorColor(*shown.attention).resolved(palette())
                                          : secondary);
    }
    fill(m_caption, shown.caption);

    const QString tip = PlainText::toolTip(shown.toolTip);
    if (toolTip() != tip) setToolTip(tip);
    if (accessibleName() != shown.spokenLabel) setAccessibleName(shown.spokenLabel);
    if (accessibleDescription() != shown.spokenValue) setAccessibleDescription(shown.spokenValue);
    invalidateAll(layout());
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

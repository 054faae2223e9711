/*
 * Shows what an update check sends, read from the model's preview, as a scrolling page over a Done
 * button. The constructor builds the fixed frame, and rebuild() fills the scroll area, once at the
 * start and again whenever the updates or the usage counters change. Both parameter lists go
 * through addRows(), which sets the readable name and value beside the key=value form. The two
 * static note functions choose their wording from flags that rebuild() passes in.
 */
#include "CorvaneUI/Settings/WhatIsSentView.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/Look/Divider.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* secondary(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// What the person may copy as it is sent, in the fixed font; the wire forms in the secondary colour.
QLabel* selectable(const QString& text, QWidget* parent, bool wireForm) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Keyboard selection is allowed too, so the text can be copied without a mouse.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (wireForm) label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* note(const QString& text, QWidget* parent) {
    QLabel* label = secondary(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Columns 0 and 1 hold the name and the readable value; column 2, with the wire form, takes the
// spare width.
QGridLayout* grid() {
    auto* layout = new QGridLayout;
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(5);
    layout->setColumnStretch(2, 1);
    return layout;
}

void addRows(QGridLayout* layout, QWidget* parent, const QList<UsageReport::Parameter>& parameters) {
    for (const UsageReport::Parameter& parameter : parameters) {
        // Appends below what the grid already holds. After the User-Agent and Request rows, 0 and
        // 1, the first parameter lands in row 2. An empty QGridLayout already reports one row, so
        // the weekly list starts at row 1.
        const int row = layout->rowCount();
        layout->addWidget(secondary(parameter.displayKey, parent), row, 0, Qt::AlignLeft | Qt::AlignTop);
        auto* value = new QLabel(parameter.displayValue, parent);
        value->setTextFormat(Qt::PlainText);
        layout->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(selectable(parameter.key + u'=' + parameter.value, parent, true), row, 2,
                          Qt::AlignLeft | Qt::AlignTop);
    }
}

} // namespace

WhatIsSentView::WhatIsSentView(AppUpdates& updates, QWidget* parent)
    : QDialog(parent)
    , m_updates(updates) {
    setObjectName(QStringLiteral("whatIsSent"));
    setWindowTitle(QStringLiteral("What Corvane Sends"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, so long text wraps; with the horizontal bar
    // off there is no scrolling sideways.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(new Divider(this));
    auto* bar = new QDialogButtonBox(this);
    bar->setContentsMargins(12, 12, 12, 12);
    QPushButton* done = bar->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(bar, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(bar);

    // Needs m_scroll, so it comes after the frame is built. The signals connected next only repeat
    // it on changes.
    rebuild();
    connect(&updates, &AppUpdates::changed, this, &WhatIsSentView::rebuild);
    connect(&updates.usage(), &UsageCounters::changed, this, &WhatIsSentView::rebuild);

    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // Leaves 80 pixels of the screen's available height free: 700 available gives 620, which
    // resize() then holds between the minimum and maximum. On a very low screen the minimum wins.
    // With no screen known, the maximum is used.
    const int room = screen ? screen->availableGeometry().height() - 80 : maximumHeight;
    setFixedWidth(fixedWidth);
    setMinimumHeight(minimumHeight);
    setMaximumHeight(maximumHeight);
    resize(fixedWidth, std::clamp(room, minimumHeight, maximumHeight));
}

// The sentence about the first check goes between the one on timing and the one on privacy, and
// only when firstCheck is set.
QString WhatIsSentView::everyCheckNote(bool automatic, bool firstCheck) {
    QString text =
        automatic ? QStringLiteral(
                        "About once a day, and whenever you choose Check Now or Check for Updates\u2026.")
                  : QStringLiteral("Only when you choose Check Now or Check for Updates\u2026, while update "
                                   "checks are off.");
    if (firstCheck) text += QStringLiteral(" First check is sent until a check succeeds, and never after.");
    return text + QStringLiteral(
                      " The site keeps no IP address, and nothing that tells your computer from another.");
}

// Sharing is tested first: while it is off, the text is the same whether or not checks are
// automatic.
QString WhatIsSentView::weeklyNote(bool sharing, bool automatic) {
    if (!sharing)
        return QStringLiteral(
            "Nothing is counted until you turn on Share usage details; these are the values a "
            "week starts from.");
    if (automatic)
        return QStringLiteral(
            "This week\u2019s values so far. They go with the first check seven days after the "
            "last report.");
    return QStringLiteral(
        "This week\u2019s values so far. They aren\u2019t sent while update checks are off.");
}

void WhatIsSentView::rebuild() {
    // Built anew from the preview each time, as cheap as the few rows it holds; the old rows go once
    // whatever is under way with them is done.
    if (QWidget* old = m_scroll->takeWidget()) old->deleteLater();
    // Has no parent until setWidget() hands it to the scroll area at the end. The labels made
    // below are its children, so they go with it at the next rebuild, and pointers to them must
    // not be kept past that.
    m_content = new QWidget;

    // One report serves the address, the rows and the first-check test, so they agree with each
    // other.
    const UsageReport report = m_updates.preview();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("What Corvane Sends"), m_content);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    column->addWidget(heading(QStringLiteral("Every update check sends"), m_content));
    QGridLayout* every = grid();
    every->addWidget(secondary(QStringLiteral("User-Agent"), m_content), 0, 0, Qt::AlignLeft | Qt::AlignTop);
    every->addWidget(selectable(m_updates.userAgent(), m_content, false), 0, 1, 1, 2,
                     Qt::AlignLeft | Qt::AlignTop);
    // Without an address the Request row is left out, and the parameters start one row higher, in
    // row 1.
    if (const std::optional<QString> address = m_updates.everyCheckURL(report)) {
        every->addWidget(secondary(QStringLiteral("Request"), m_content), 1, 0, Qt::AlignLeft | Qt::AlignTop);
        QLabel* request = selectable(QStringLiteral("GET ") + *address, m_content, false);
        request->setWordWrap(true);
        // Added without an alignment, so the label fills both columns and a long address wraps at
        // their full width.
        every->addWidget(request, 1, 1, 1, 2);
    }
    addRows(every, m_content, report.everyCheck);
    column->addLayout(every);
    // Looks for the parameter in the report itself, so the note mentions the first check exactly
    // when that row is listed above it.
    const bool hasFirst = std::any_of(report.everyCheck.cbegin(), report.everyCheck.cend(),
                                      [](const UsageReport::Parameter& p) { return p.key == u"first"; });
    m_everyNote = note(everyCheckNote(m_updates.checksAutomatically(), hasFirst), m_content);
    column->addWidget(m_everyNote);

    column->addSpacing(8);
    column->addWidget(heading(QStringLiteral("With usage details on, once a week it also sends"), m_content));
    QGridLayout* weekly = grid();
    // A report without details adds no rows, leaving the heading and the note below it.
    addRows(weekly, m_content, report.details.value_or(QList<UsageReport::Parameter>()));
    column->addLayout(weekly);
    m_weeklyNote = note(weeklyNote(m_updates.usage().sharing(), m_updates.checksAutomatically()), m_content);
    column->addWidget(m_weeklyNote);
    // Takes up the spare height when the page is shorter than the scroll area, so the rows stay
    // together at the top.
    column->addStretch(1);
    // The scroll area takes ownership here, once the layout is complete; the next rebuild takes
    // the widget back and deletes it.
    m_scroll->setWidget(m_content);
}

} // namespace corvane

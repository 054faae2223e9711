/*
 * Shows one agent tool's settings on one computer: what is in use, an editable path to start from,
 * a check line and a warning when saving failed. Typing goes to the model through setPath and
 * Return through save; the model's changed signal and the machines' status changes both lead to
 * refresh, which rewrites the texts but leaves the field alone. The field is filled from the model
 * only when the widget is first shown.
 */
#include "CorvaneUI/Machines/RemoteToolSettings.h"

#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/RemoteToolSettingsModel.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Works on a copy of the font, so the caller's stays as it was; a 10 point font gives 8.5 points.
QFont toolCaption(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Safe to repeat on the same label: each call replaces only the WindowText role, which is how the
// check line switches between warning and secondary colour.
void paintToolText(QLabel* label, const NamedColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolved(palette));
    label->setPalette(palette);
}

} // namespace

// The model is a child of this widget and goes with it. It is created in the initializer list
// because the connections and the refresh below already use it.
RemoteToolSettings::RemoteToolSettings(MachinesModel& machines, MachineID machine, ProviderID provider,
                                       WallClock* clock, QWidget* parent)
    : QWidget(parent)
    , m_model(new RemoteToolSettingsModel(machines, std::move(machine), provider, clock, this)) {
    setObjectName(QStringLiteral("remoteToolSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* title = new QWidget(this);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    auto* mark = new ProviderMark(provider, 13, palette().color(QPalette::WindowText), false, title);
    titleRow->addWidget(mark, 0, Qt::AlignVCenter);
    auto* name = new QLabel(displayName(provider), title);
    name->setTextFormat(Qt::PlainText);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    titleRow->addWidget(name, 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    column->addWidget(title);

    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight);
    // Some styles, macOS among them, keep form fields at their size hint by default; this lets the
    // path field and the elided text take the full width.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Eliding on the left cuts the beginning of a long text, so its end stays readable.
    m_inUse = new ElidedText(QString(), Qt::ElideLeft, this);
    m_inUse->setObjectName(QStringLiteral("inUse"));
    m_inUse->setColor(NamedColor::secondary());
    form->addRow(QStringLiteral("In use:"), m_inUse);

    auto* start = new QWidget(this);
    auto* startColumn = new QVBoxLayout(start);
    startColumn->setContentsMargins(0, 0, 0, 0);
    startColumn->setSpacing(3);
    m_field = new QLineEdit(start);
    m_field->setObjectName(QStringLiteral("startFrom"));
    m_field->setPlaceholderText(QString::fromLatin1(RemoteToolSettingsModel::placeholder));
    m_field->setAccessibleName(QStringLiteral("Start from"));
    m_field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    startColumn->addWidget(m_field);
    m_line = new QLabel(start);
    m_line->setObjectName(QStringLiteral("checkLine"));
    m_line->setTextFormat(Qt::PlainText);
    m_line->setWordWrap(true);
    m_line->setFont(toolCaption(m_line->font()));
    startColumn->addWidget(m_line);
    m_notSaved = new QWidget(start);
    m_notSaved->setObjectName(QStringLiteral("notSaved"));
    auto* notSavedRow = new QHBoxLayout(m_notSaved);
    notSavedRow->setContentsMargins(0, 0, 0, 0);
    notSavedRow->setSpacing(4);
    auto* warning = new QLabel(m_notSaved);
    // The icon is as tall as one line of caption text, so it lines up with the first line of a
    // wrapped warning.
    const int side = QFontMetrics(toolCaption(font())).height();
    warning->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                         NamedColor::orange().resolved(palette()), side)
                           .pixmap(side, side));
    notSavedRow->addWidget(warning, 0, Qt::AlignTop);
    m_notSavedText = new QLabel(m_notSaved);
    m_notSavedText->setTextFormat(Qt::PlainText);
    m_notSavedText->setWordWrap(true);
    m_notSavedText->setFont(toolCaption(m_notSavedText->font()));
    paintToolText(m_notSavedText, NamedColor::orange());
    notSavedRow->addWidget(m_notSavedText, 1);
    // Hidden as a whole row, icon included; refresh shows it only while the model reports
    // something not saved.
    m_notSaved->hide();
    startColumn->addWidget(m_notSaved);
    form->addRow(QStringLiteral("Start from:"), start);
    column->addLayout(form);

    // textChanged also reports text set by code, so the fill in showEvent passes through setPath
    // just as typing does.
    connect(m_field, &QLineEdit::textChanged, m_model, &RemoteToolSettingsModel::setPath);
    connect(m_field, &QLineEdit::returnPressed, m_model, &RemoteToolSettingsModel::save);
    connect(m_model, &RemoteToolSettingsModel::changed, this, &RemoteToolSettings::refresh);
    // The machines' statuses can change what the model reports without any edit here, so they need
    // their own way to refresh.
    connect(&machines, &MachinesModel::statusesChanged, this, &RemoteToolSettings::refresh);
    // Runs before the model is filled, so these first texts reflect its unfilled state until the
    // widget is shown.
    refresh();
}

RemoteToolSettings::~RemoteToolSettings() = default;

void RemoteToolSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // exchange returns the old flag and sets it in one step. Show events come again whenever the
    // widget is hidden and shown; only the first one fills, so later ones don't replace what the
    // user has typed.
    if (std::exchange(m_filled, true)) return;
    // The stored override fills the field, which is a change of its text like any other.
    m_model->fill();
    // The connections exist by now, so a setText that changes the text hands the model its own
    // path back through setPath.
    if (m_field->text() != m_model->path()) m_field->setText(m_model->path());
}

// Takes each text from the model afresh and does not write to the field, so a status change in the
// middle of typing disturbs neither text nor cursor.
void RemoteToolSettings::refresh() {
    m_inUse->setText(m_model->inUse());
    const RemoteToolSettingsModel::Line line = m_model->line();
    m_line->setText(line.text);
    paintToolText(m_line, line.isWarning ? NamedColor::orange() : NamedColor::secondary());
    const std::optional<QString>& notSaved = m_model->notSaved();
    // The label is emptied when there is nothing to report, so no old reason remains in the hidden
    // row.
    m_notSavedText->setText(notSaved.value_or(QString()));
    m_notSaved->setVisible(notSaved.has_value());
}

} // namespace corvane

#include "CorvaneUI/Settings/GeneralSettingsView.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Settings/SettingsLook.h"
#include "CorvaneUI/Settings/UpdateSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The agent's mark at 12 points in the text's own colour, as a switch's icon.
QIcon generalMarkIcon(ProviderID provider, const QPalette& palette) {
    const int side = 12;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette.color(QPalette::WindowText);
    ProviderMark::paint(
        painter, QRectF(0, 0, side, side), provider,
        provider == ProviderID::claudeCode ? ProviderMark::claudeColor(ink.lightnessF() > 0.5) : ink, 1);
    return QIcon(pixmap);
}

// The switch's value follows the preference and writes it when the person flips it.
QCheckBox* generalSwitch(const QString& title, QWidget* parent, std::function<void(bool)> write) {
    auto* box = new QCheckBox(title, parent);
    QObject::connect(box, &QCheckBox::toggled, box, std::move(write));
    return box;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(AppSettings& settings, PlanUsageWatch& planUsage,
                                         AppUpdates* appUpdates, QWidget* parent)
    : QWidget(parent)
    , m_model(settings, planUsage) {
    setFixedWidth(pageWidth);
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(margin, margin, margin, margin);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    auto* picker = new QWidget(this);
    auto* choices = new QVBoxLayout(picker);
    choices->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(picker);
    const std::pair<OptionAsMeta, const char*> options[] = {{OptionAsMeta::left, "Left Alt key"},
                                                            {OptionAsMeta::right, "Right Alt key"},
                                                            {OptionAsMeta::both, "Both Alt keys"},
                                                            {OptionAsMeta::neither, "Neither"}};
    for (const auto& [value, title] : options) {
        auto* choice = new QRadioButton(QString::fromUtf8(title), picker);
        group->addButton(choice);
        choices->addWidget(choice);
        m_meta.insert(value, choice);
        connect(choice, &QRadioButton::toggled, this, [this, value = value](bool on) {
            if (on) m_model.settings.setOptionAsMeta(value);
        });
    }
    m_form->addRow(QStringLiteral("Use Alt as Meta key:"), picker);
    m_form->addRow(
        QString(),
        SettingsLook::help(
            QStringLiteral(
                "Meta is what the agents\u2019 Alt shortcuts need \u2014 Claude Code\u2019s model picker "
                "among them. An Alt key that is not Meta types the key alone. AltGr, where many non-US "
                "layouts put brackets and symbols, is never Meta and always types them."),
            this));
    SettingsLook::addDivider(*m_form);

    m_copy = generalSwitch(QStringLiteral("Let programs in terminals copy to the clipboard"), this,
                           [this](bool on) { m_model.settings.setProgramsMayCopy(on); });
    m_form->addRow(QString(), m_copy);
    m_form->addRow(
        QString(),
        SettingsLook::help(
            QStringLiteral(
                "This is how an agent on another computer, or an editor in a terminal beside a session, "
                "copies. Anything a session prints can use it, a file shown with cat included, so each copy "
                "shows for a moment in the status bar. Programs can never read the clipboard."),
            this));
    SettingsLook::addDivider(*m_form);

    m_fold = generalSwitch(QStringLiteral("Fold sessions you haven\u2019t used lately"), this,
                           [this](bool on) { m_model.settings.setFoldsEarlierSessions(on); });
    m_form->addRow(QString(), m_fold);
    m_form->addRow(QString(), SettingsLook::help(GeneralSettingsModel::foldHelp(), this));
    SettingsLook::addDivider(*m_form);

    m_order = generalSwitch(QStringLiteral("Sort Open Sessions by latest answer"), this,
                            [this](bool on) { m_model.settings.setOrdersOpenSessionsByActivity(on); });
    m_form->addRow(QString(), m_order);
    m_form->addRow(
        QString(),
        SettingsLook::help(
            QStringLiteral(
                "A session goes to the top of Open Sessions when its agent finishes a turn or stops to ask "
                "for a permission or an answer, so the latest is first. Pinned sessions keep the order you "
                "gave them, and nothing moves while the pointer is over the list. ") +
                CommandKeys::text(CommandKeys::openSession(0)) + QStringLiteral("\u2026") +
                CommandKeys::text(CommandKeys::openSession(8)) +
                QStringLiteral(
                    " follow the new order, and sessions that aren\u2019t pinned can\u2019t be dragged into "
                    "place."),
            this));
    SettingsLook::addDivider(*m_form);

    m_fade = generalSwitch(QStringLiteral("Fade idle sessions in Open Sessions"), this,
                           [this](bool on) { m_model.settings.setFadesIdleOpenSessions(on); });
    m_form->addRow(QString(), m_fade);
    m_form->addRow(
        QString(),
        SettingsLook::help(
            QStringLiteral(
                "A session nothing has happened in for an hour is drawn fainter, its agent\u2019s mark in "
                "grey, and fainter again after four hours and after a day, so the ones you\u2019re using "
                "now stand out. A prompt, a tool call or an answer counts; having it in front "
                "doesn\u2019t. A session that is working, asking, or holding an answer you haven\u2019t "
                "seen is never faded, and fading never means a session can\u2019t be reached."),
            this));
    SettingsLook::addDivider(*m_form);

    auto* plans = new QWidget(this);
    auto* planColumn = new QVBoxLayout(plans);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(6);
    for (ProviderID provider : allProviderIDs) {
        auto* box = generalSwitch(displayName(provider), plans,
                                  [this, provider](bool on) { m_model.setShowsPlan(provider, on); });
        box->setIcon(generalMarkIcon(provider, palette()));
        box->setIconSize(QSize(12, 12));
        planColumn->addWidget(box, 0, Qt::AlignLeft);
        m_plans.insert(provider, box);
    }
    m_form->addRow(QStringLiteral("Show plan usage for:"), plans);
    m_form->addRow(
        QString(),
        SettingsLook::help(
            QStringLiteral(
                "Each CLI\u2019s plan limits, in the card at the foot of the sidebar. With both off, the "
                "card is not shown."),
            this));

    for (const auto changed :
         {&AppSettings::optionAsMetaChanged, &AppSettings::programsMayCopyChanged,
          &AppSettings::foldsEarlierSessionsChanged, &AppSettings::ordersOpenSessionsByActivityChanged,
          &AppSettings::fadesIdleOpenSessionsChanged})
        connect(&settings, changed, this, &GeneralSettingsView::follow);
    connect(&planUsage, &PlanUsageWatch::hiddenProvidersChanged, this, &GeneralSettingsView::follow);
    follow();
    setAppUpdates(appUpdates);
}

void GeneralSettingsView::setAppUpdates(AppUpdates* appUpdates) {
    if (!appUpdates || m_updates) return;
    SettingsLook::addDivider(*m_form);
    m_updates = new UpdateSettings(*appUpdates, this);
    m_form->addRow(m_updates);
}

void GeneralSettingsView::follow() {
    const AppSettings& settings = m_model.settings;
    const auto shown = [](QAbstractButton* button, bool on) {
        const QSignalBlocker quiet(button);
        button->setChecked(on);
    };
    for (auto choice = m_meta.cbegin(); choice != m_meta.cend(); ++choice)
        shown(choice.value(), choice.key() == settings.optionAsMeta());
    shown(m_copy, settings.programsMayCopy());
    shown(m_fold, settings.foldsEarlierSessions());
    shown(m_order, settings.ordersOpenSessionsByActivity());
    shown(m_fade, settings.fadesIdleOpenSessions());
    for (auto plan = m_plans.cbegin(); plan != m_plans.cend(); ++plan)
        shown(plan.value(), m_model.showsPlan(plan.key()));
}

} // namespace corvane

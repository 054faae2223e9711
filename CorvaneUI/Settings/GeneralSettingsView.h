#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Settings/GeneralSettingsModel.h"
#include "CorvaneUI/Terminal/OptionAsMeta.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QFormLayout;
class QRadioButton;

namespace corvane {

class AppSettings;
class AppUpdates;
class PlanUsageWatch;
class UpdateSettings;

// The General tab: the terminals' Meta key, their copying, how the session list folds, orders and fades,
// which agents' plan usage the sidebar shows and, once there is the updates' model, the update settings.
// Every control writes straight into its model.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageWidth = 520;
    static constexpr int margin = 20;

    GeneralSettingsView(AppSettings& settings, PlanUsageWatch& planUsage, AppUpdates* appUpdates,
                        QWidget* parent = nullptr);

    // Adds the update section the first time it is given one.
    void setAppUpdates(AppUpdates* appUpdates);

    QRadioButton* metaChoice(OptionAsMeta value) const { return m_meta.value(value); }
    QCheckBox* copySwitch() const { return m_copy; }
    QCheckBox* foldSwitch() const { return m_fold; }
    QCheckBox* orderSwitch() const { return m_order; }
    QCheckBox* fadeSwitch() const { return m_fade; }
    QCheckBox* planSwitch(ProviderID provider) const { return m_plans.value(provider); }
    UpdateSettings* updateSettings() const { return m_updates; }

private:
    void follow();

    GeneralSettingsModel m_model;
    QFormLayout* m_form = nullptr;
    QHash<OptionAsMeta, QRadioButton*> m_meta;
    QCheckBox* m_copy = nullptr;
    QCheckBox* m_fold = nullptr;
    QCheckBox* m_order = nullptr;
    QCheckBox* m_fade = nullptr;
    QHash<ProviderID, QCheckBox*> m_plans;
    UpdateSettings* m_updates = nullptr;
};

} // namespace corvane

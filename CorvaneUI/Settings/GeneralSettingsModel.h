#pragma once

#include "CorvaneModel/Identity/ProviderID.h"

#include <QString>

namespace corvane {

class AppSettings;
class PlanUsageWatch;

// What the General tab shows beyond the preferences themselves: the fold help, which follows the list's own
// folding constants, and the plan-usage switches.
class GeneralSettingsModel {
public:
    GeneralSettingsModel(AppSettings& settings, PlanUsageWatch& planUsage)
        : settings(settings)
        , planUsage(planUsage) {}

    static QString foldHelp();
    bool showsPlan(ProviderID provider) const;
    void setShowsPlan(ProviderID provider, bool shows);

    AppSettings& settings;
    PlanUsageWatch& planUsage;
};

} // namespace corvane

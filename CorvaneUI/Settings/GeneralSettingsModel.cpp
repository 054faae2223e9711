#include "CorvaneUI/Settings/GeneralSettingsModel.h"

#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Menus/CommandKeys.h"

namespace corvane {

QString GeneralSettingsModel::foldHelp() {
    return QStringLiteral("Recent Folders shows what had a prompt in your last ") +
           QString::number(ListTierRule::recentWorkingDays) +
           QStringLiteral(" working days, what you came back to in the last ") +
           QString::number(ListTierRule::returnedWorkingDays) +
           QStringLiteral(
               ", and anything running or pinned. The rest is under Earlier in each folder and project, "
               "and folders with nothing recent are under Earlier Folders. Turned off, the list is All "
               "Folders and folds nothing. ") +
           CommandKeys::text(CommandKeys::switcher()) + QStringLiteral(" finds everything either way.");
}

bool GeneralSettingsModel::showsPlan(ProviderID provider) const {
    return !planUsage.hiddenProviders().contains(provider);
}

void GeneralSettingsModel::setShowsPlan(ProviderID provider, bool shows) {
    planUsage.setShows(shows, provider);
}

} // namespace corvane

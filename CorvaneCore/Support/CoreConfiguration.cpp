/*
 * Builds the paths under the support folder by text alone. `standard` lays out the stored ones
 * once, while the console, tmux and usage-check paths are formed from the stored support folder at
 * each call. The hash follows the members that equality compares, so a configuration can serve as
 * a hash key.
 */
#include "CorvaneCore/Support/CoreConfiguration.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <QStandardPaths>

namespace corvane {

namespace {

// Joins with exactly one slash: "/data//" and "x" give "/data/x". The loop stops at one character,
// so the root stays "/" and gives "/x".
QString appending(const QString& folder, const char* name) {
    QString path = folder;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    if (!path.endsWith(u'/')) path += u'/';
    return path + QLatin1StringView(name);
}

} // namespace

CoreConfiguration::CoreConfiguration(QString supportDirectory, QString databaseURL, QString hookSocketURL,
                                     QString launchSupportDirectory, std::optional<QString> hookHelperURL)
    : m_supportDirectory(std::move(supportDirectory))
    , m_databaseURL(std::move(databaseURL))
    , m_hookSocketURL(std::move(hookSocketURL))
    , m_launchSupportDirectory(std::move(launchSupportDirectory))
    , m_hookHelperURL(std::move(hookHelperURL)) {}

CoreConfiguration CoreConfiguration::standard(const QString& applicationSupport,
                                              std::optional<QString> hookHelperURL) {
    const QString support = appending(applicationSupport, "Corvane");
    return CoreConfiguration(support, appending(support, "corvane.sqlite"), appending(support, "hook.sock"),
                             appending(support, "launches"), std::move(hookHelperURL));
}

QString CoreConfiguration::applicationSupportDirectory() {
    // The generic location carries no application name; `standard` adds the program's own folder
    // below it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString CoreConfiguration::consoleDirectory() const {
    return appending(m_supportDirectory, "console");
}
QString CoreConfiguration::tmuxSocketURL() const {
    return appending(m_supportDirectory, "tmux.sock");
}
QString CoreConfiguration::tmuxConfigurationURL() const {
    return appending(m_supportDirectory, "tmux.conf");
}
QString CoreConfiguration::tmuxEndsURL() const {
    return appending(m_supportDirectory, "tmux.ends");
}
QString CoreConfiguration::planUsageCheckDirectory() const {
    return appending(m_supportDirectory, "usage-check");
}
QString CoreConfiguration::consoleSocketURL() const {
    return appending(m_supportDirectory, "console.sock");
}
QStringList CoreConfiguration::ownFolders() const {
    return {consoleDirectory(), planUsageCheckDirectory()};
}

size_t qHash(const CoreConfiguration& c, size_t seed) noexcept {
    seed = qHashMulti(seed, c.supportDirectory(), c.databaseURL(), c.hookSocketURL(),
                      c.launchSupportDirectory());
    seed = qHashOptional(c.hookHelperURL(), seed);
    // None and an empty list compare unequal, so they are mixed in differently: none as 0, an
    // empty list as 1 and then size 0. A list of two words gives 1, 2 and then each word in order.
    if (!c.shellCommand()) {
        seed = qHashMulti(seed, 0);
    } else {
        seed = qHashMulti(seed, 1, c.shellCommand()->size());
        for (const QString& word : *c.shellCommand())
            seed = qHashMulti(seed, word);
    }
    seed = qHashOptional(c.statusLineHelperURL(), seed);
    return qHashOptional(c.bundledTmuxURL(), seed);
}

} // namespace corvane

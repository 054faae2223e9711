/*
 * Turns a storage folder named by an environment variable into an absolute path.
 * storageRootOverride looks the variable up, expands a leading tilde, anchors a relative path and
 * normalizes the result with pathKey; the other two methods build on it, so they agree on when an
 * override exists. Lookup uses the context's environment and home folder, not this process's own.
 */
#include "CorvaneModel/Providers/ProviderContext.h"

#include "CorvaneModel/Foundation/PathKey.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace corvane {

namespace {

// Keeps a home folder of "/" from yielding "//" when something is appended.
QString withTrailingSlash(const QString& path) {
    return path.endsWith(u'/') ? path : path + u'/';
}

// The home folder of a named user, as the platform's own tilde expansion finds it.
std::optional<QString> homeOfUser(const QString& name) {
    const QByteArray user = name.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes then serve as the buffer size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is reported as a return of 0 with `found` left null, so both are tested.
    if (getpwnam_r(user.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // pw_dir points into `buffer`, so the text must be copied before returning.
    return QString::fromLocal8Bit(found->pw_dir);
}

// "~user" and "~user/rest" as the shell would expand them; unchanged when there is no such user.
QString platformTildeExpansion(const QString& value) {
    const qsizetype slash = value.indexOf(u'/');
    // For "~ann/x" the slash is at 4, so the name is the 3 characters "ann" and the rest "/x";
    // without a slash, -1 takes everything after the tilde.
    const QString name = value.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : value.mid(slash);
    const std::optional<QString> home =
        name.isEmpty() ? std::optional<QString>(QDir::homePath()) : homeOfUser(name);
    if (!home) return value;
    return pathKey(*home) + rest;
}

QString expandingTilde(const QString& value, const QString& homeDirectory) {
    if (!value.startsWith(u'~')) return value;
    const QString home = pathKey(homeDirectory);
    if (value.size() == 1) return home;
    if (value.startsWith(u"~/")) return withTrailingSlash(home) + value.mid(2);
    // "~name": only this program's own user may stand for other users of this computer.
    if (QDir::cleanPath(homeDirectory) == QDir::cleanPath(QDir::homePath()))
        return platformTildeExpansion(value);
    // With another home folder the tilde is an ordinary character: "~bob" names an entry called
    // "~bob" inside that home.
    return withTrailingSlash(home) + value;
}

} // namespace

std::optional<QString> ProviderContext::storageRootOverride(const QString& variable) const {
    const auto found = environment.constFind(variable);
    // An empty value counts as unset, so storageRoot uses its fallback for it.
    if (found == environment.cend() || found->isEmpty()) return std::nullopt;
    QString path = expandingTilde(*found, homeDirectory);
    if (!path.startsWith(u'/')) path = withTrailingSlash(QDir::currentPath()) + path;
    return pathKey(path);
}

QString ProviderContext::storageRoot(const QString& variable, const QString& fallback) const {
    if (std::optional<QString> root = storageRootOverride(variable)) return *root;
    return pathKey(withTrailingSlash(homeDirectory) + fallback);
}

QMap<QString, QString> ProviderContext::storageRootEnvironment(const QString& variable) const {
    // Hands on the expanded path rather than the raw value, so the result no longer depends on a
    // tilde or the current folder.
    if (std::optional<QString> root = storageRootOverride(variable)) return {{variable, *root}};
    return {};
}

} // namespace corvane

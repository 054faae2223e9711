/*
 * Turns one connect report into the choices that file scripts depend on, and judges from them
 * whether files on that computer can be edited. RemoteFileDialect::fromReport rejects a computer
 * whose tools do not fit, and RemoteFileSupport::fromReport builds on that result to sort
 * computers into unreadable, read-only and editable. The staging file part recognises the names of
 * half-finished saves and carries their paths through JSON. Reading fails by returning nothing,
 * not by throwing.
 */
#include "CorvaneCore/Machines/RemoteFileDialect.h"

#include <QHashFunctions>

namespace corvane {

std::optional<RemoteFileDialect> RemoteFileDialect::fromReport(const RemoteConnectReport& report) {
    if (!report.fileTools || !report.fileTools->resolver ||
        std::holds_alternative<RemoteConnectReport::Unsupported>(report.system)) {
        return std::nullopt;
    }
    Flavour flavour = Flavour::gnu;
    // A gnu userland is enough by itself, while bsd must also have the bsd form of stat. A bsd
    // userland with another stat gives no dialect, since neither flavour would describe it.
    if (report.userland == RemoteConnectReport::Userland::gnu) {
        flavour = Flavour::gnu;
    } else if (report.userland == RemoteConnectReport::Userland::bsd &&
               report.stat == RemoteConnectReport::StatDialect::bsd) {
        flavour = Flavour::bsd;
    } else {
        return std::nullopt;
    }
    const auto& tools = *report.fileTools;
    RemoteFileDialect dialect;
    dialect.system = report.system;
    dialect.flavour = flavour;
    dialect.resolver = *tools.resolver;
    dialect.resolvesMissing = tools.resolvesMissing;
    dialect.headTakesNUL = tools.headTakesNUL;
    dialect.digest = tools.digest;
    dialect.base64Decode = tools.base64Decode;
    dialect.copiesAttributes = tools.copiesAttributes();
    // When the report could not tell, Linux counts as case-sensitive and other systems as not.
    dialect.isCaseSensitive = tools.isCaseSensitive.value_or(report.isLinux());
    // An absent runtimeFolder makes readOnlyReason answer with a reason, so the path is set only
    // for a ready connection; corvaneFolder below takes the same path unconditionally.
    if (report.isReady()) dialect.runtimeFolder = report.runtimeFolder;
    dialect.home = report.home;
    if (const auto git = report.toolPaths.constFind(QStringLiteral("git")); git != report.toolPaths.cend()) {
        dialect.git = *git;
    }
    dialect.moveRefusesFolders = tools.moveRefusesFolders;
    dialect.corvaneFolder = report.runtimeFolder;
    return dialect;
}

// Names the first lack only, in the same order in which readOnlyCause passes its flags, so keep
// the two in step.
std::optional<QString> RemoteFileDialect::readOnlyReason() const {
    if (!digest) return QStringLiteral("sha256sum, shasum or openssl was not found");
    if (!base64Decode) return QStringLiteral("base64 cannot decode there");
    if (!runtimeFolder) return QStringLiteral("Corvane's runtime folder there could not be made");
    return std::nullopt;
}

// An absent text hashes like an empty one. That can only cause a collision, because operator==
// still tells them apart.
size_t qHash(const RemoteFileDialect& dialect, size_t seed) noexcept {
    return qHashMulti(seed, int(dialect.system.index()), int(dialect.flavour), int(dialect.resolver),
                      dialect.resolvesMissing, dialect.headTakesNUL, dialect.digest ? int(*dialect.digest) : -1,
                      dialect.base64Decode.value_or(QString()), dialect.copiesAttributes, dialect.isCaseSensitive,
                      dialect.runtimeFolder.value_or(QString()), dialect.home.value_or(QString()),
                      dialect.git.value_or(QString()), dialect.moveRefusesFolders,
                      dialect.corvaneFolder.value_or(QString()));
}

// A dialect lacking nothing but its runtimeFolder is Editable here, although readOnlyReason gives
// a reason for it.
RemoteFileSupport RemoteFileSupport::fromReport(const RemoteConnectReport& report) {
    const auto dialect = RemoteFileDialect::fromReport(report);
    if (!dialect) return {Unreadable{}};
    if (!dialect->digest) return {ReadOnly{ReadOnlyCause::noDigestTool}};
    if (!dialect->base64Decode) return {ReadOnly{ReadOnlyCause::noBase64Decoder}};
    return {Editable{dialect->copiesAttributes}};
}

// A glob has no repeat count, so the digit class is written out 32 times.
const QString RemoteStagingFile::namePattern =
    QStringLiteral(".corvane-save-") + QStringLiteral("[0-9a-f]").repeated(32) + QStringLiteral(".part");

bool RemoteStagingFile::isStagingName(const QString& name) {
    static const QLatin1StringView head(".corvane-save-");
    static const QLatin1StringView tail(".part");
    // The length must be 14 + 32 + 5 = 51, and checking it first keeps the indexing below in
    // range.
    if (name.size() != head.size() + 32 + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return false;
    for (qsizetype i = head.size(); i < head.size() + 32; ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    return true;
}

QJsonObject RemoteStagingFile::toJson() const {
    return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("target"), target}};
}

std::optional<RemoteStagingFile> RemoteStagingFile::fromJson(const QJsonValue& value) {
    const auto object = value.toObject();
    const auto path = object.value(QStringLiteral("path"));
    const auto target = object.value(QStringLiteral("target"));
    // A missing key reads as undefined, which is not a string, so it fails here too. Empty strings
    // are accepted.
    if (!value.isObject() || !path.isString() || !target.isString()) return std::nullopt;
    return RemoteStagingFile{path.toString(), target.toString()};
}

size_t qHash(const RemoteStagingFile& file, size_t seed) noexcept {
    return qHashMulti(seed, file.path, file.target);
}

} // namespace corvane

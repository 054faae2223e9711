/*
 * Keeps what one computer remembers about others as small files below a support folder, converting
 * connection facts to and from JSON. Facts go through ConnectRecord, with StoredTmux and
 * StoredTool inside it, to toJson and a whole-file write; reading goes back through fromJson and
 * then facts(). The two ids are read, checked for shape and made afresh when they do not pass.
 * Staging lists are read, changed and rewritten under one process-wide mutex. The file helpers
 * throw on failure, and the public methods choose whether to log it or pass it on.
 */
#include "CorvaneCore/Machines/MachineFiles.h"

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <limits>

namespace corvane {

namespace {

// These texts are stored as "kind" in connect.json. Changing one makes records already written
// fall through to Missing in support().
const QLatin1StringView holdsKind{"holds"};
const QLatin1StringView tooOldKind{"tooOld"};
const QLatin1StringView unusableKind{"unusable"};
const QLatin1StringView missingKind{"missing"};

// The text for a given loss must stay the same, since lossNamed finds a stored loss again by
// comparing it.
QString lossName(RemoteTmuxSupport::TmuxLoss loss) {
    switch (loss) {
    case RemoteTmuxSupport::TmuxLoss::links:
        return QStringLiteral("links");
    case RemoteTmuxSupport::TmuxLoss::themeQueries:
        return QStringLiteral("themeQueries");
    case RemoteTmuxSupport::TmuxLoss::deadPaneLine:
        return QStringLiteral("deadPaneLine");
    }
    return {};
}

// Searches by running lossName over the listed losses, so the two directions cannot differ in
// spelling. A loss added to the enumeration needs a case there and a place in this list, or it is
// dropped when read back.
std::optional<RemoteTmuxSupport::TmuxLoss> lossNamed(const QString& name) {
    for (auto loss : {RemoteTmuxSupport::TmuxLoss::links, RemoteTmuxSupport::TmuxLoss::themeQueries,
                      RemoteTmuxSupport::TmuxLoss::deadPaneLine})
        if (lossName(loss) == name) return loss;
    return std::nullopt;
}

// Leaves the key out when there is no value, so the file tells none from an empty text.
void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value) {
    if (value) object.insert(QLatin1StringView(key), *value);
}

QMap<QString, QString> stringMap(const QJsonObject& object, QLatin1StringView key) {
    const QJsonObject values = coding::object(coding::require(object, key), "object of texts");
    QMap<QString, QString> map;
    for (auto it = values.begin(); it != values.end(); ++it) map.insert(it.key(), coding::toString(it.value()));
    return map;
}

SystemError fileError(const QString& operation, const QString& path, const QString& message) {
    return SystemError(operation, path, 0, message);
}

// Writes `bytes` to `path` whole or not at all, so a reader sees the old file or the new, also on a full disk.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    if (const std::optional<FileWriteFailure> failure = writeWholeFile(path, bytes))
        throw SystemError(failure->step, path, failure->code);
}

void makeFolder(const QString& path) {
    if (!QDir().mkpath(path)) throw fileError(QStringLiteral("mkdir"), path, QStringLiteral("could not be made"));
}

// None when the file does not exist; throws `SystemError` when it cannot be read.
std::optional<QByteArray> readIfThere(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // exists() follows links, so a link to nowhere counts as not existing; the isSymLink test
        // keeps that case an error instead of an empty result.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return std::nullopt;
        throw fileError(QStringLiteral("open"), path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so without this test a cut-off file could pass
    // for the whole content.
    if (file.error() != QFileDevice::NoError) throw fileError(QStringLiteral("read"), path, file.errorString());
    return bytes;
}

// Throws `SystemError` for a read and `DecodingError` for a list that does not decode.
QList<RemoteStagingFile> readStagingList(const QString& path) {
    const std::optional<QByteArray> bytes = readIfThere(path);
    // No file is the normal form of an empty list, as writeStagingList removes the file with the
    // last entry.
    if (!bytes) return {};
    const QJsonArray entries = coding::array(coding::parse(*bytes), "list of staging files");
    QList<RemoteStagingFile> files;
    for (const QJsonValue& entry : entries) {
        const auto file = RemoteStagingFile::fromJson(entry);
        if (!file) throw DecodingError::typeMismatch(QStringLiteral("a staging file without its two paths"));
        files.append(*file);
    }
    return files;
}

// The caller must hold stagingLock(), because `files` replaces whatever the list's file holds by
// then.
void writeStagingList(const QString& folder, const QString& path, const QList<RemoteStagingFile>& files) {
    if (files.isEmpty()) {
        // exists() is false for a link to nowhere, so the link is asked for separately; otherwise
        // it would stay and make the next readIfThere throw. When neither is there, nothing is
        // done and no folder is made.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            QFile file(path);
            if (!file.remove()) throw fileError(QStringLiteral("unlink"), path, file.errorString());
        }
        return;
    }
    QJsonArray entries;
    for (const RemoteStagingFile& file : files) entries.append(file.toJson());
    makeFolder(folder);
    writeAtomically(path, QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

QString describe(const std::exception& error) {
    if (const auto* system = dynamic_cast<const SystemError*>(&error)) return system->description();
    if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) return decoding->description();
    return QString::fromUtf8(error.what());
}

} // namespace

// Fills only the members its case has; the others stay unset. A TooOld verdict gives kind "tooOld"
// and a version, with no path, no reason and an empty losses list.
StoredTmux::StoredTmux(const RemoteTmuxSupport& support) {
    if (const auto* holds = std::get_if<RemoteTmuxSupport::Holds>(&support.value)) {
        kind = holdsKind;
        version = holds->version;
        path = holds->path;
        for (const auto loss : holds->losses) losses.append(lossName(loss));
    } else if (const auto* tooOld = std::get_if<RemoteTmuxSupport::TooOld>(&support.value)) {
        kind = tooOldKind;
        version = tooOld->version;
    } else if (const auto* unusable = std::get_if<RemoteTmuxSupport::Unusable>(&support.value)) {
        kind = unusableKind;
        version = unusable->version;
        reason = unusable->reason;
    } else {
        kind = missingKind;
    }
}

RemoteTmuxSupport StoredTmux::support() const {
    if (kind == holdsKind) {
        RemoteTmuxSupport::Holds holds{version.value_or(QString()), path.value_or(QString()), {}};
        for (const QString& name : losses)
            if (const auto loss = lossNamed(name)) holds.losses.append(*loss);
        return {holds};
    }
    if (kind == tooOldKind) return {RemoteTmuxSupport::TooOld{version.value_or(QString())}};
    if (kind == unusableKind) return {RemoteTmuxSupport::Unusable{version.value_or(QString()), reason.value_or(QString())}};
    return {RemoteTmuxSupport::Missing{}};
}

// "losses" is written even when empty, because fromJson requires it: a missing tmux gives
// {"kind":"missing","losses":[]}.
QJsonObject StoredTmux::toJson() const {
    QJsonObject object{{QStringLiteral("kind"), kind}, {QStringLiteral("losses"), QJsonArray::fromStringList(losses)}};
    putOptional(object, "version", version);
    putOptional(object, "path", path);
    putOptional(object, "reason", reason);
    return object;
}

// Does not check that the kind is a known one or that the other texts fit it. support() settles
// that later, and an unknown kind survives being written back.
StoredTmux StoredTmux::fromJson(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "tmux verdict");
    StoredTmux stored;
    stored.kind = coding::string(object, QLatin1StringView("kind"));
    stored.version = coding::optionalString(object, QLatin1StringView("version"));
    stored.path = coding::optionalString(object, QLatin1StringView("path"));
    stored.reason = coding::optionalString(object, QLatin1StringView("reason"));
    for (const QJsonValue& loss : coding::array(coding::require(object, QLatin1StringView("losses")), "list of losses"))
        stored.losses.append(coding::toString(loss));
    return stored;
}

// An unset text hashes like an empty one. Equality still tells them apart, so such values merely
// share a hash.
size_t qHash(const StoredTmux& tmux, size_t seed) noexcept {
    return qHashMulti(seed, tmux.kind, tmux.version.value_or(QString()), tmux.path.value_or(QString()),
                      tmux.reason.value_or(QString()), tmux.losses);
}

StoredTool::StoredTool(const RemoteTool& tool)
    : path(tool.path)
    , version(tool.version)
    , isOverride(tool.isOverride)
    , runsInBackgroundService(tool.runsInBackgroundService) {}

RemoteTool StoredTool::tool() const { return RemoteTool{path, version, isOverride, runsInBackgroundService}; }

QJsonObject StoredTool::toJson() const {
    QJsonObject object{{QStringLiteral("isOverride"), isOverride},
                       {QStringLiteral("runsInBackgroundService"), runsInBackgroundService}};
    putOptional(object, "path", path);
    putOptional(object, "version", version);
    return object;
}

StoredTool StoredTool::fromJson(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "tool");
    StoredTool stored;
    stored.path = coding::optionalString(object, QLatin1StringView("path"));
    stored.version = coding::optionalString(object, QLatin1StringView("version"));
    stored.isOverride = coding::boolean(object, QLatin1StringView("isOverride"));
    stored.runsInBackgroundService = coding::boolean(object, QLatin1StringView("runsInBackgroundService"));
    return stored;
}

size_t qHash(const StoredTool& tool, size_t seed) noexcept {
    return qHashMulti(seed, tool.path.value_or(QString()), tool.version.value_or(QString()), tool.isOverride,
                      tool.runsInBackgroundService);
}

// The list is made at first use and shared after that. It decides what the constructor copies from
// an environment into the record, so a name added here gets its value written to disk.
const QStringList& ConnectRecord::rootVariables() {
    static const QStringList names{QStringLiteral("CLAUDE_CONFIG_DIR"), QStringLiteral("CODEX_HOME")};
    return names;
}

// version is not set here and keeps its default, currentVersion, so a new record passes the check
// in readConnectRecord.
ConnectRecord::ConnectRecord(const MachineFacts& facts, QString identity, const QMap<QString, QString>& environment)
    : identity(std::move(identity))
    , system(facts.system)
    , systemName(facts.systemName)
    , user(facts.user)
    , home(facts.home)
    , tmux(facts.tmux)
    , gitPath(facts.gitPath)
    , clockSkew(facts.clockSkew)
    , connectedAt(facts.connectedAt) {
    // Tools are keyed by the provider's raw text, which facts() turns back with fromRaw, so that
    // text must stay the same for stored tools to be found.
    for (auto it = facts.tools.begin(); it != facts.tools.end(); ++it) tools.insert(toRaw(it.key()), StoredTool(it.value()));
    // A variable that is not set gets no entry, while one set to an empty text gets an empty
    // entry, so the record tells the two apart.
    for (const QString& name : rootVariables())
        if (environment.contains(name)) rootEnvironment.insert(name, environment.value(name));
}

MachineFacts ConnectRecord::facts() const {
    MachineFacts facts;
    facts.system = system;
    facts.systemName = systemName;
    facts.user = user;
    facts.home = home;
    facts.tmux = tmux.support();
    // A tool whose key is no known provider is left out of the facts but stays in the record, so
    // writing the record again keeps it.
    for (auto it = tools.begin(); it != tools.end(); ++it)
        if (const auto provider = fromRaw<ProviderID>(it.key())) facts.tools.insert(*provider, it.value().tool());
    facts.gitPath = gitPath;
    facts.clockSkew = clockSkew;
    facts.connectedAt = connectedAt;
    return facts;
}

QJsonObject ConnectRecord::toJson() const {
    QJsonObject storedTools;
    for (auto it = tools.begin(); it != tools.end(); ++it) storedTools.insert(it.key(), it.value().toJson());
    QJsonObject environment;
    for (auto it = rootEnvironment.begin(); it != rootEnvironment.end(); ++it) environment.insert(it.key(), it.value());
    QJsonObject object{
        {QStringLiteral("version"), version},
        {QStringLiteral("identity"), identity},
        {QStringLiteral("system"), system},
        {QStringLiteral("systemName"), systemName},
        {QStringLiteral("user"), user},
        {QStringLiteral("home"), home},
        {QStringLiteral("tmux"), tmux.toJson()},
        {QStringLiteral("tools"), storedTools},
        {QStringLiteral("clockSkew"), clockSkew},
        {QStringLiteral("connectedAt"), coding::toJson(connectedAt)},
        {QStringLiteral("rootEnvironment"), environment},
    };
    putOptional(object, "gitPath", gitPath);
    return object;
}

ConnectRecord ConnectRecord::fromJson(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "connect record");
    ConnectRecord record;
    // The range given is that of int, so the cast cannot cut the number; 3000000000, which JSON
    // can hold, lies outside it.
    record.version = static_cast<int>(coding::integerInRange(object, QLatin1StringView("version"),
                                                              std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));
    record.identity = coding::string(object, QLatin1StringView("identity"));
    record.system = coding::string(object, QLatin1StringView("system"));
    record.systemName = coding::string(object, QLatin1StringView("systemName"));
    record.user = coding::string(object, QLatin1StringView("user"));
    record.home = coding::string(object, QLatin1StringView("home"));
    record.tmux = StoredTmux::fromJson(coding::require(object, QLatin1StringView("tmux")));
    const QJsonObject storedTools = coding::object(coding::require(object, QLatin1StringView("tools")), "tools");
    for (auto it = storedTools.begin(); it != storedTools.end(); ++it)
        record.tools.insert(it.key(), StoredTool::fromJson(it.value()));
    record.gitPath = coding::optionalString(object, QLatin1StringView("gitPath"));
    record.clockSkew = coding::number(object, QLatin1StringView("clockSkew"));
    record.connectedAt = Date(coding::number(object, QLatin1StringView("connectedAt")));
    record.rootEnvironment = stringMap(object, QLatin1StringView("rootEnvironment"));
    return record;
}

// tools and rootEnvironment take no part in the hash though operator== compares them. Equal
// records still hash alike, and records that differ only there share a hash and are told apart by
// equality.
size_t qHash(const ConnectRecord& record, size_t seed) noexcept {
    return qHashMulti(seed, record.version, record.identity, record.system, record.systemName, record.user,
                      record.home, record.tmux, record.gitPath.value_or(QString()), record.clockSkew,
                      record.connectedAt.secondsSinceReference());
}

MachineFiles::MachineFiles(QString supportDirectory, RandomBits random)
    : m_supportDirectory(std::move(supportDirectory))
    , m_random(std::move(random)) {
    // Calling an empty std::function throws, so the default {} is replaced here once, and
    // installID and keptComputerID can call m_random without a test.
    if (!m_random) m_random = [] { return QRandomGenerator::system()->generate64(); };
}

QString MachineFiles::folder(const MachineID& id) const {
    return m_supportDirectory + QStringLiteral("/machines/") + id.rawValue();
}

QString MachineFiles::stagingPath(const MachineID& id) const {
    return folder(id) + QStringLiteral("/staging-files.json");
}

// Accepts just the form installID writes: "0000000000ab" passes, while upper-case digits or any
// other length do not.
bool MachineFiles::isInstallID(const QString& text) {
    if (text.size() != 12) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

QString MachineFiles::installID() const {
    const QString path = m_supportDirectory + QStringLiteral("/install-id");
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // The decoder is used because it reports bytes that are not UTF-8. Trimming takes off
            // the newline written below, which would otherwise fail the length check.
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder.decode(bytes);
            if (!decoder.hasError() && isInstallID(text.trimmed())) return text.trimmed();
        }
    }
    // Keeps the low 48 bits, which make 12 hexadecimal digits of 4 bits each. The zero padding
    // fills up small numbers: 0xab becomes "0000000000ab", which isInstallID accepts on the next
    // read.
    const quint64 bits = m_random() & 0xFFFF'FFFF'FFFFull;
    const QString fresh = QStringLiteral("%1").arg(bits, 12, 16, QLatin1Char('0'));
    try {
        makeFolder(m_supportDirectory);
        writeAtomically(path, fresh.toUtf8() + '\n');
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "the install's id could not be kept: %s", qUtf8Printable(Log::privateText(describe(error))));
    }
    return fresh;
}

bool MachineFiles::isComputerID(const QString& text) {
    if (text.size() != 32) return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    return true;
}

std::optional<QString> MachineFiles::keptComputerID() const {
    // Two checks at once make one identity between them.
    static std::mutex making;
    // The mutex is static, so it also holds between different MachineFiles objects. It covers both
    // the read and the write: a second caller waits and then finds the id the first one kept.
    const std::lock_guard lock(making);
    const QString path = m_supportDirectory + QStringLiteral("/computer-id");
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            // 64 bytes are enough for the 32 digits and the newline, and they bound how much is
            // read from a file that holds something else.
            const QString text = QString::fromLatin1(file.read(64)).trimmed();
            if (isComputerID(text)) return text;
        }
    }
    // Each number is padded to 16 digits, so a small one does not shorten the id: 1 and 255 give
    // fifteen zeros and "1", then fourteen zeros and "ff", 32 digits in all.
    const QString fresh = QStringLiteral("%1%2")
                              .arg(m_random(), 16, 16, QLatin1Char('0'))
                              .arg(m_random(), 16, 16, QLatin1Char('0'));
    try {
        makeFolder(m_supportDirectory);
        writeAtomically(path, fresh.toLatin1() + '\n');
    } catch (const std::exception& error) {
        qCCritical(Log::remote, "this computer's own identity could not be kept: %s",
                   qUtf8Printable(Log::privateText(describe(error))));
        return std::nullopt;
    }
    return fresh;
}

std::optional<ConnectRecord> MachineFiles::readConnectRecord(const MachineID& id) const {
    QFile file(folder(id) + QStringLiteral("/connect.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    try {
        ConnectRecord record = ConnectRecord::fromJson(coding::parse(bytes));
        // The version is compared only once the whole record has decoded. A record of another
        // version with the same keys gives none without a log line, while one that lacks a
        // required key ends in the catch below.
        if (record.version != ConnectRecord::currentVersion) return std::nullopt;
        return record;
    } catch (const DecodingError&) {
        qCCritical(Log::remote, "%s's connect.json could not be read", qUtf8Printable(id.rawValue()));
        return std::nullopt;
    }
}

void MachineFiles::writeConnectRecord(const ConnectRecord& record, const MachineID& id) const {
    makeFolder(folder(id));
    writeAtomically(folder(id) + QStringLiteral("/connect.json"), QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented));
}

void MachineFiles::deleteFolder(const MachineID& id) const { QDir(folder(id)).removeRecursively(); }

// One mutex serves all computers and all MachineFiles objects. It is not recursive: code that
// holds it must not call stagingFiles, recordStagingFile or forgetStagingFiles, which lock it
// themselves.
std::mutex& MachineFiles::stagingLock() {
    static std::mutex lock;
    return lock;
}

QList<RemoteStagingFile> MachineFiles::stagingFiles(const MachineID& id) const {
    std::lock_guard locked(stagingLock());
    try {
        return readStagingList(stagingPath(id));
    } catch (const std::exception&) {
        qCCritical(Log::remote, "%s's staging list could not be read", qUtf8Printable(id.rawValue()));
        return {};
    }
}

void MachineFiles::recordStagingFile(const RemoteStagingFile& file, const MachineID& id) const {
    std::lock_guard locked(stagingLock());
    QList<RemoteStagingFile> files;
    // Only DecodingError is caught. A SystemError leaves the method, because going on with an
    // empty list would overwrite entries that merely could not be read this time. After a
    // DecodingError `files` is still empty, so the new list holds just `file`.
    try {
        files = readStagingList(stagingPath(id));
    } catch (const DecodingError&) {
        // A list that is no list keeps nothing worth keeping; left in place it would refuse every save.
        qCCritical(Log::remote, "%s's staging list could not be read", qUtf8Printable(id.rawValue()));
    }
    if (files.contains(file)) return;
    files.append(file);
    writeStagingList(folder(id), stagingPath(id), files);
}

void MachineFiles::forgetStagingFiles(const QList<RemoteStagingFile>& files, const MachineID& id) const {
    if (files.isEmpty()) return;
    std::lock_guard locked(stagingLock());
    try {
        const QList<RemoteStagingFile> recorded = readStagingList(stagingPath(id));
        QList<RemoteStagingFile> kept;
        for (const RemoteStagingFile& entry : recorded)
            if (!files.contains(entry)) kept.append(entry);
        // Nothing is written when nothing was removed. With A and B recorded, forgetting B keeps
        // one of two and writes; forgetting C keeps two of two and returns. An empty recorded list
        // goes on, so that a file holding just [] is removed as well.
        if (kept.size() == recorded.size() && !recorded.isEmpty()) return;
        writeStagingList(folder(id), stagingPath(id), kept);
    } catch (const std::exception&) {
        qCCritical(Log::remote, "%s's staging list could not be read or written", qUtf8Printable(id.rawValue()));
    }
}

} // namespace corvane

/*
 * Converts the mirror's state to JSON and back, and answers questions about single paths and
 * copies from it. Each `encode` function has a `decode` counterpart that must use the same key
 * names and the same idea of which members may be absent. The decoders throw `Malformed` at the
 * first fault, and `MirrorState::decoded` turns that into an empty result, so a caller gets a
 * whole state or none. Number readers check range before narrowing.
 */
#include "CorvaneCore/Mirror/MirrorState.h"

#include "CorvaneCore/Mirror/MirrorPath.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace corvane {

namespace {

using Json = nlohmann::json;

// Converting a double outside the range of the integer type is undefined behaviour, so the bounds
// are tested first. 9.2e18 lies a little below 2^63 (about 9.223e18), which keeps every value that
// reaches the cast representable; values between the two read as the bound.
qint64 clampedSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    if (seconds >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (seconds <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(seconds);
}

// Compares whole components, so "/a/bc" is not under "/a/b". The root itself counts as under it,
// and a root without components covers every path.
bool underRoot(const QStringList& path, const QStringList& root) {
    if (root.size() > path.size()) return false;
    for (qsizetype i = 0; i < root.size(); ++i)
        if (root[i] != path[i]) return false;
    return true;
}

// A malformed file: decoding stops at the first fault.
struct Malformed {};

// The length is passed on so that a NUL inside the text does not cut it short. `jsonText` does the
// same on the way back.
std::string jsonUtf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// For members that must be there. The reference points into the parsed document and is good only
// as long as that lives.
const Json& jsonMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw Malformed{};
    return *found;
}

// A member that is absent or null reads as none.
const Json* optionalMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Called before members are looked up: `find` on a value that is no object simply finds nothing,
// so `optionalMember` would take a wrong type for an object with its members left out.
const Json& objectIn(const Json& value) {
    if (!value.is_object()) throw Malformed{};
    return value;
}

QString jsonText(const Json& value) {
    if (!value.is_string()) throw Malformed{};
    const auto& string = value.get_ref<const std::string&>();
    return QString::fromUtf8(string.data(), static_cast<qsizetype>(string.size()));
}

bool jsonFlag(const Json& value) {
    if (!value.is_boolean()) throw Malformed{};
    return value.get<bool>();
}

// The parser stores a number without a minus sign as unsigned, so that form is tested first. A
// value above the signed maximum is refused instead of wrapping to a negative one, and a number
// with a fraction or exponent, such as 3.0, is refused as well.
qint64 signedNumber(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        if (number > static_cast<quint64>(std::numeric_limits<qint64>::max())) throw Malformed{};
        return static_cast<qint64>(number);
    }
    if (!value.is_number_integer()) throw Malformed{};
    return value.get<qint64>();
}

// Narrows through the 64-bit reader, so 3000000000 is a fault and not a wrapped negative number.
int intNumber(const Json& value) {
    const qint64 number = signedNumber(value);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw Malformed{};
    return static_cast<int>(number);
}

// `is_number_integer` is true for signed and unsigned values alike, so the second test is reached
// only by signed ones, of which negatives are refused.
quint64 unsignedNumber(const Json& value) {
    if (value.is_number_unsigned()) return value.get<quint64>();
    if (value.is_number_integer() && value.get<qint64>() >= 0)
        return static_cast<quint64>(value.get<qint64>());
    throw Malformed{};
}

// Whole numbers are accepted too: a time written as 5 reads as 5.0.
double realNumber(const Json& value) {
    if (!value.is_number()) throw Malformed{};
    return value.get<double>();
}

QStringList textList(const Json& value) {
    if (!value.is_array()) throw Malformed{};
    QStringList result;
    for (const Json& item : value)
        result.append(jsonText(item));
    return result;
}

// The values are placed by position, so their order must follow the fields of `Pattern`; the same
// goes for `decodeStat` and `decodeIncoming`. A depth below 1 decodes as well, and
// `MirrorLayout::match` passes over such a pattern.
MirrorState::Pattern decodePattern(const Json& value) {
    const Json& object = objectIn(value);
    return {jsonText(jsonMember(object, "folder")), intNumber(jsonMember(object, "depth")),
            jsonText(jsonMember(object, "name")), jsonText(jsonMember(object, "kind"))};
}

MirrorState::Root decodeRoot(const Json& value) {
    const Json& object = objectIn(value);
    MirrorState::Root root{
        jsonText(jsonMember(object, "provider")), jsonText(jsonMember(object, "path")), {}};
    const Json& patterns = jsonMember(object, "patterns");
    if (!patterns.is_array()) throw Malformed{};
    for (const Json& pattern : patterns)
        root.patterns.append(decodePattern(pattern));
    return root;
}

QList<MirrorState::Root> decodeRoots(const Json& value) {
    if (!value.is_array()) throw Malformed{};
    QList<MirrorState::Root> roots;
    for (const Json& root : value)
        roots.append(decodeRoot(root));
    return roots;
}

MirrorState::Stat decodeStat(const Json& value) {
    const Json& object = objectIn(value);
    return {unsignedNumber(jsonMember(object, "inode")), signedNumber(jsonMember(object, "size")),
            realNumber(jsonMember(object, "modified"))};
}

// The first four members are required. The others stay unset when absent, which differs from zero:
// without `localLength`, for instance, the copy's length is `bytes`.
MirrorState::Copy decodeCopy(const Json& value) {
    const Json& object = objectIn(value);
    MirrorState::Copy copy;
    copy.bytes = signedNumber(jsonMember(object, "bytes"));
    copy.remoteInode = unsignedNumber(jsonMember(object, "remoteInode"));
    copy.modified = realNumber(jsonMember(object, "modified"));
    copy.localInode = unsignedNumber(jsonMember(object, "localInode"));
    if (const Json* v = optionalMember(object, "remoteModified")) copy.remoteModified = realNumber(*v);
    if (const Json* v = optionalMember(object, "localLength")) copy.localLength = signedNumber(*v);
    if (const Json* v = optionalMember(object, "remoteTail")) {
        // Decoding stops at a character outside the alphabet instead of skipping it, since a tail
        // with bytes missing would look like a valid but different one.
        const auto decoded =
            QByteArray::fromBase64Encoding(jsonText(*v).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw Malformed{};
        copy.remoteTail = *decoded;
    }
    if (const Json* v = optionalMember(object, "slimmedUnder")) copy.slimmedUnder = intNumber(*v);
    if (const Json* v = optionalMember(object, "compactedAt")) copy.compactedAt = signedNumber(*v);
    if (const Json* v = optionalMember(object, "packedSize")) copy.packedSize = signedNumber(*v);
    return copy;
}

MirrorState::Incoming decodeIncoming(const Json& value) {
    const Json& object = objectIn(value);
    return {jsonText(jsonMember(object, "name")), unsignedNumber(jsonMember(object, "remoteInode")),
            signedNumber(jsonMember(object, "bytes")), realNumber(jsonMember(object, "listedModified"))};
}

MirrorState::Entry decodeEntry(const Json& value) {
    const Json& object = objectIn(value);
    MirrorState::Entry entry;
    // The text is not checked against the known kinds; `isCaughtUp` treats an unknown one like a
    // whole file.
    entry.kind = jsonText(jsonMember(object, "kind"));
    entry.needsWhole = jsonFlag(jsonMember(object, "needsWhole"));
    entry.awaitedByFirstSync = jsonFlag(jsonMember(object, "awaitedByFirstSync"));
    entry.failures = intNumber(jsonMember(object, "failures"));
    if (const Json* v = optionalMember(object, "listed")) entry.listed = decodeStat(*v);
    if (const Json* v = optionalMember(object, "copy")) entry.copy = decodeCopy(*v);
    if (const Json* v = optionalMember(object, "incoming")) entry.incoming = decodeIncoming(*v);
    if (const Json* v = optionalMember(object, "small")) entry.small = jsonText(*v);
    return entry;
}

Json encodePattern(const MirrorState::Pattern& pattern) {
    return {{"folder", jsonUtf8(pattern.folder)},
            {"depth", pattern.depth},
            {"name", jsonUtf8(pattern.name)},
            {"kind", jsonUtf8(pattern.kind)}};
}

Json encodeRoots(const QList<MirrorState::Root>& roots) {
    // Starting from an explicit array makes an empty list come out as [] and not as null, which
    // `decodeRoots` would refuse.
    Json result = Json::array();
    for (const auto& root : roots) {
        Json patterns = Json::array();
        for (const auto& pattern : root.patterns)
            patterns.push_back(encodePattern(pattern));
        result.push_back(
            {{"provider", jsonUtf8(root.provider)}, {"path", jsonUtf8(root.path)}, {"patterns", patterns}});
    }
    return result;
}

Json encodeStat(const MirrorState::Stat& stat) {
    return {{"inode", stat.inode}, {"size", stat.size}, {"modified", stat.modified}};
}

Json encodeCopy(const MirrorState::Copy& copy) {
    Json object = {{"bytes", copy.bytes},
                   {"remoteInode", copy.remoteInode},
                   {"modified", copy.modified},
                   {"localInode", copy.localInode}};
    // An unset optional writes no key at all, so it decodes as unset again.
    if (copy.remoteModified) object["remoteModified"] = *copy.remoteModified;
    if (copy.localLength) object["localLength"] = *copy.localLength;
    if (copy.remoteTail) object["remoteTail"] = copy.remoteTail->toBase64().toStdString();
    if (copy.slimmedUnder) object["slimmedUnder"] = *copy.slimmedUnder;
    if (copy.compactedAt) object["compactedAt"] = *copy.compactedAt;
    if (copy.packedSize) object["packedSize"] = *copy.packedSize;
    return object;
}

Json encodeEntry(const MirrorState::Entry& entry) {
    Json object = {{"kind", jsonUtf8(entry.kind)},
                   {"needsWhole", entry.needsWhole},
                   {"awaitedByFirstSync", entry.awaitedByFirstSync},
                   {"failures", entry.failures}};
    if (entry.listed) object["listed"] = encodeStat(*entry.listed);
    if (entry.copy) object["copy"] = encodeCopy(*entry.copy);
    if (entry.incoming)
        object["incoming"] = {{"name", jsonUtf8(entry.incoming->name)},
                              {"remoteInode", entry.incoming->remoteInode},
                              {"bytes", entry.incoming->bytes},
                              {"listedModified", entry.incoming->listedModified}};
    if (entry.small) object["small"] = jsonUtf8(*entry.small);
    return object;
}

// A `QSet` has no fixed order, so equal states may encode to different bytes. Compare states with
// `==`, not by their JSON.
Json encodeSet(const QSet<QString>& set) {
    Json result = Json::array();
    for (const QString& item : set)
        result.push_back(jsonUtf8(item));
    return result;
}

} // namespace

// Differs from `cutSeconds` only for times before 1970 with a fraction: -1.5 gives -2 here and -1
// there.
qint64 floorSeconds(double seconds) {
    return clampedSeconds(std::floor(seconds));
}
qint64 cutSeconds(double seconds) {
    return clampedSeconds(std::trunc(seconds));
}

QStringList MirrorState::Pattern::folderComponents() const {
    QStringList result;
    // Paths split by `MirrorPath::components` never contain "..", so a pattern folder that keeps
    // one matches no path in `MirrorLayout`.
    for (const QStringView piece : QStringView(folder).split(u'/', Qt::SkipEmptyParts))
        if (piece != u".") result.append(piece.toString());
    return result;
}

// Must be called while `bytes` is still the length before the append, as the new length is worked
// out here. Without a stored tail the copy already ends with the remote bytes, and appending keeps
// that so.
std::optional<QByteArray> MirrorState::Copy::remoteTailAfterAppending(const QByteArray& appended) const {
    if (!remoteTail) return std::nullopt;
    const qint64 n = appended.size();
    const qint64 m = std::min<qint64>(bytes + n, tailLength);
    // Once the appended bytes alone fill the tail, the copy ends with it and nothing needs
    // storing. With `bytes` 100, appending 10 gives a tail of 64, made of 54 old bytes and the 10
    // new; appending 64 gives none.
    if (n >= m) return std::nullopt;
    return (*remoteTail + appended).right(m);
}

bool MirrorState::Entry::isCaughtUp() const {
    if (kind == MirrorKind::small) return small.has_value();
    if (!listed || !copy) return false;
    // Another inode means the remote path now names a different file, even if the sizes agree.
    if (copy->remoteInode != listed->inode || copy->bytes != listed->size) return false;
    // For an append-only file the same inode and length are enough; its time is not looked at.
    if (kind == MirrorKind::appendOnly) return true;
    // Only whole seconds count, so 12.9 and 12.2 are level. The copy's own time stands in when no
    // remote time was stored.
    return floorSeconds(copy->remoteModified.value_or(copy->modified)) == cutSeconds(listed->modified);
}

MirrorState MirrorState::fresh(const QString& machine) {
    MirrorState state;
    state.machine = machine;
    return state;
}

bool MirrorState::isDenied(const QString& path) const {
    for (const QString& denied : deniedFolders)
        if (path == denied ||
            (path.startsWith(denied) && path.size() > denied.size() && path[denied.size()] == u'/'))
            return true;
    return false;
}

bool MirrorState::isRetired(const QString& path) const {
    if (retiredRoots.isEmpty()) return false;
    const QStringList parts = MirrorPath::components(path);
    bool underRetired = false;
    for (const Root& root : retiredRoots)
        if (underRoot(parts, MirrorPath::components(root.path))) {
            underRetired = true;
            break;
        }
    if (!underRetired) return false;
    // A current root wins over a retired one: with "/a" retired and "/a/b" current, "/a/c/x" is
    // retired and "/a/b/x" is not.
    for (const Root& root : roots)
        if (underRoot(parts, MirrorPath::components(root.path))) return false;
    return true;
}

QByteArray MirrorState::encoded() const {
    // An explicit object, so that an empty map is written as {} and passes `objectIn` when read
    // back.
    Json executablesObject = Json::object();
    for (auto it = executables.cbegin(); it != executables.cend(); ++it)
        executablesObject[jsonUtf8(it.key())] = encodeStat(it.value());
    Json filesObject = Json::object();
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        filesObject[jsonUtf8(it.key())] = encodeEntry(it.value());
    const Json document = {{"version", version},
                           {"machine", jsonUtf8(machine)},
                           {"hasCompleteListing", hasCompleteListing},
                           {"isFirstSyncDone", isFirstSyncDone},
                           {"roots", encodeRoots(roots)},
                           {"executables", executablesObject},
                           {"files", filesObject},
                           {"deniedFolders", encodeSet(deniedFolders)},
                           {"existingFolders", encodeSet(existingFolders)},
                           {"retiredRoots", encodeRoots(retiredRoots)}};
    // Text that is not valid UTF-8 gets replacement characters; the default handler would throw
    // and no state would be written.
    const std::string text = document.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<MirrorState> MirrorState::decoded(const QByteArray& json, const QString& machine) {
    // Exceptions are turned off for the parse, so broken JSON yields a discarded value, tested
    // next. Anything but white space after the document is broken JSON too.
    const Json document = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    try {
        MirrorState state;
        state.version = intNumber(jsonMember(document, "version"));
        state.machine = jsonText(jsonMember(document, "machine"));
        // Checked before the rest is read, so a state of another version or machine is turned down
        // whatever the shape of its other members.
        if (state.version != currentVersion || state.machine != machine) return std::nullopt;
        state.hasCompleteListing = jsonFlag(jsonMember(document, "hasCompleteListing"));
        state.isFirstSyncDone = jsonFlag(jsonMember(document, "isFirstSyncDone"));
        state.roots = decodeRoots(jsonMember(document, "roots"));
        const Json& executablesObject = objectIn(jsonMember(document, "executables"));
        for (auto it = executablesObject.begin(); it != executablesObject.end(); ++it)
            state.executables.insert(QString::fromStdString(it.key()), decodeStat(it.value()));
        const Json& filesObject = objectIn(jsonMember(document, "files"));
        for (auto it = filesObject.begin(); it != filesObject.end(); ++it)
            state.files.insert(QString::fromStdString(it.key()), decodeEntry(it.value()));
        // The last three members may be missing and then leave their lists empty, unlike those
        // above, whose absence makes the whole state unreadable.
        if (const Json* v = optionalMember(document, "deniedFolders")) {
            const QStringList list = textList(*v);
            state.deniedFolders = QSet<QString>(list.cbegin(), list.cend());
        }
        if (const Json* v = optionalMember(document, "existingFolders")) {
            const QStringList list = textList(*v);
            state.existingFolders = QSet<QString>(list.cbegin(), list.cend());
        }
        if (const Json* v = optionalMember(document, "retiredRoots")) state.retiredRoots = decodeRoots(*v);
        // `listedSinceLoad` is not read from the document, so it is false in every decoded state.
        return state;
    } catch (const Malformed&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace corvane

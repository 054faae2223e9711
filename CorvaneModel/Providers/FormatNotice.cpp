/*
 * Turns a notice about unreadable agent data into an id, the texts for the person, a hash and
 * JSON. The source ties these together: its raw name ends the id and stands in the JSON, and its
 * case selects the consequence text. Names are read back through the table they were written from.
 */
#include "CorvaneModel/Providers/FormatNotice.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

namespace {
// Indexed by the number of the Source case, so the order must follow the enum. A new case needs
// its name at the same position, or toRaw would read past the end. Changing a text makes JSON
// written with the old one unreadable.
constexpr QLatin1StringView sourceNames[] = {QLatin1StringView("register"), QLatin1StringView("transcripts"),
                                             QLatin1StringView("usageCheck")};

// Handed to putOptional for the optional texts, which need no conversion beyond QJsonValue's own.
QJsonValue text(const QString& value) {
    return value;
}
} // namespace

QString toRaw(FormatNotice::Source source) {
    return sourceNames[static_cast<int>(source)];
}

template <>
std::optional<FormatNotice::Source> fromRaw<FormatNotice::Source>(const QString& raw) {
    // Searches allSources, so a case left out of that array could be written but not read back.
    for (FormatNotice::Source source : FormatNotice::allSources)
        if (raw == sourceNames[static_cast<int>(source)]) return source;
    return std::nullopt;
}

QJsonValue toJson(FormatNotice::Source source) {
    return toRaw(source);
}

template <>
FormatNotice::Source fromJson<FormatNotice::Source>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (const auto source = fromRaw<FormatNotice::Source>(raw)) return *source;
    // Where fromRaw answers none for an unknown name, decoding throws, and the message carries the
    // name that was met.
    throw DecodingError::corrupted(QStringLiteral("unknown notice source \"%1\"").arg(raw));
}

QString FormatNotice::id() const {
    // Time, version and problem stay out, so a later notice from the same place gets the same id.
    return instance().description() + u'.' + toRaw(source);
}

QString FormatNotice::cli() const {
    // With no version in the data and "1.3" installed, the result is the agent's name, a space and
    // "1.3"; with neither, the name stands alone.
    const auto shown = shownVersion();
    return shown ? displayName(provider) + u' ' + *shown : displayName(provider);
}

QString FormatNotice::consequence() const {
    switch (source) {
    case Source::register_:
        // The register is the one source whose text depends on the provider.
        if (provider == ProviderID::codex)
            return QStringLiteral(
                "A new Codex session may not find its conversation, and Resume may not notice a "
                "copy running elsewhere.");
        return QStringLiteral(
            "Sessions may not say whether they are working, waiting or need permission, a /clear "
            "may not be followed, and Resume may not notice a copy running elsewhere.");
    case Source::transcripts:
        return QStringLiteral("New sessions may be missing their prompts, names or published pages, and "
                              "search may not find them.");
    case Source::usageCheck:
        return QStringLiteral(
            "Corvane has stopped asking it for the plan\u2019s usage, so the usage card is only as "
            "new as the last response one of its sessions received.");
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new case has no text.
    return {};
}

size_t qHash(const FormatNotice& n, size_t seed) noexcept {
    // Each result seeds the next step, so the position of a field counts: a text held as version
    // is mixed in at another step than the same text held as installedVersion.
    seed = qHashMulti(seed, n.provider, n.source, n.problem, n.seenAt);
    seed = qHashOptional(n.machine, seed);
    seed = qHashOptional(n.version, seed);
    seed = qHashOptional(n.installedVersion, seed);
    return qHashOptional(n.corvaneBuild, seed);
}

QJsonValue toJson(const FormatNotice& notice) {
    QJsonObject object;
    object.insert(QLatin1StringView("provider"), toJson(notice.provider));
    coding::putOptional(object, QLatin1StringView("machine"), notice.machine,
                        [](const MachineID& m) { return toJson(m); });
    object.insert(QLatin1StringView("source"), toJson(notice.source));
    coding::putOptional(object, QLatin1StringView("version"), notice.version, text);
    coding::putOptional(object, QLatin1StringView("installedVersion"), notice.installedVersion, text);
    object.insert(QLatin1StringView("problem"), notice.problem);
    object.insert(QLatin1StringView("seenAt"), toJson(notice.seenAt));
    coding::putOptional(object, QLatin1StringView("corvaneBuild"), notice.corvaneBuild, text);
    return object;
}

template <>
FormatNotice fromJson<FormatNotice>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a format notice");
    // Designated initializers must follow the order in which FormatNotice declares its fields, so
    // moving a field there means moving it here too.
    return FormatNotice{
        .provider = coding::required<ProviderID>(o, QLatin1StringView("provider")),
        .machine = coding::optional<MachineID>(o, QLatin1StringView("machine")),
        .source = coding::required<FormatNotice::Source>(o, QLatin1StringView("source")),
        .version = coding::optionalString(o, QLatin1StringView("version")),
        .installedVersion = coding::optionalString(o, QLatin1StringView("installedVersion")),
        .problem = coding::string(o, QLatin1StringView("problem")),
        .seenAt = coding::date(o, QLatin1StringView("seenAt")),
        .corvaneBuild = coding::optionalString(o, QLatin1StringView("corvaneBuild")),
    };
}

size_t qHash(const UnreadTranscript& t, size_t seed) noexcept {
    // The hash of the other three fields serves as the seed for the version, so all four take
    // part.
    return qHashOptional(t.version, qHashMulti(seed, t.path, t.modifiedAt, t.problem));
}

} // namespace corvane

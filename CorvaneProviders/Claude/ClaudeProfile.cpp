/*
 * Reads a profile's JSON into optional fields and turns the cached usage inside it into plan
 * limits. Decoding runs through small reader functions, where a value of the wrong shape raises a
 * DecodingError; strict passes that error up to the enclosing record, and tolerant ends it there
 * by treating the member as absent. planUsage works on the decoded fields alone: it checks that
 * the cache and the account name the same identifier, converts the limit rows, and falls back to
 * the fixed windows when no row yields a limit. Reset times stay as text until a limit is built.
 */
#include "CorvaneProviders/Claude/ClaudeProfile.h"

#include "CorvaneModel/Foundation/Coding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

using Key = QLatin1StringView;

// A strict member: absent or null is nothing, any other value must decode or the enclosing record fails.
template <class Decode>
auto strict(const QJsonObject& object, Key key, Decode decode)
    -> std::optional<decltype(decode(QJsonValue()))> {
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return decode(value);
}

// A tolerant member: a value that does not decode counts as absent.
template <class Decode>
auto tolerant(const QJsonObject& object, Key key, Decode decode)
    -> std::optional<decltype(decode(QJsonValue()))> {
    try {
        // Null and absent members are already settled inside strict, so the catch concerns present
        // values that do not decode. Other exception types pass through.
        return strict(object, key, decode);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

ClaudeProfile::Account account(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    return {coding::optionalString(object, Key("accountUuid")),
            coding::optionalString(object, Key("organizationType"))};
}

ClaudeProfile::KeyedWindow keyedWindow(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    return {coding::optionalNumber(object, Key("utilization")),
            coding::optionalString(object, Key("resets_at"))};
}

ClaudeProfile::LimitRow::Scope::Named named(const QJsonValue& value) {
    return {coding::optionalString(coding::object(value), Key("display_name"))};
}

ClaudeProfile::LimitRow::Scope scope(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    // A model or surface of the wrong shape fails the scope and with it the whole row; lossyRows
    // then blanks that one row.
    return {strict(object, Key("model"), named), strict(object, Key("surface"), named)};
}

ClaudeProfile::LimitRow limitRow(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    return {coding::optionalString(object, Key("kind")), coding::optionalString(object, Key("group")),
            coding::optionalNumber(object, Key("percent")), strict(object, Key("scope"), scope),
            coding::optionalString(object, Key("resets_at"))};
}

QList<std::optional<ClaudeProfile::LimitRow>> lossyRows(const QJsonValue& value) {
    QList<std::optional<ClaudeProfile::LimitRow>> rows;
    // A value that is not an array fails here, outside the inner try. The tolerant read of
    // "limits" then makes the list absent, and planUsage uses the keyed windows.
    for (const QJsonValue& element : coding::array(value)) {
        try {
            rows.append(limitRow(element));
        } catch (const DecodingError&) {
            // The empty element keeps the place of the bad row, so list positions still match the
            // array; planUsage skips it.
            rows.append(std::nullopt);
        }
    }
    return rows;
}

ClaudeProfile::Utilization utilization(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    // The values must follow the field order of Utilization. The four windows share one type, so
    // swapping two of them would still compile and would mislabel the limits.
    return {tolerant(object, Key("limits"), lossyRows), tolerant(object, Key("five_hour"), keyedWindow),
            tolerant(object, Key("seven_day"), keyedWindow),
            tolerant(object, Key("seven_day_opus"), keyedWindow),
            tolerant(object, Key("seven_day_sonnet"), keyedWindow)};
}

ClaudeProfile::Cache cache(const QJsonValue& value) {
    const QJsonObject object = coding::object(value);
    // Strict on purpose of the level above: a member that fails here fails the cache, which decode
    // reads tolerantly, so the account survives and planUsage gives none.
    return {coding::optionalNumber(object, Key("fetchedAtMs")),
            coding::optionalString(object, Key("accountUuid")),
            strict(object, Key("utilization"), utilization)};
}

std::optional<Date> resetDate(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return Date::fromISO8601(QStringView(*text));
}

// 7 × 24 × 60 minutes.
constexpr qint64 weekMinutes = 10080;
constexpr qint64 sessionMinutes = 300;

} // namespace

ClaudeProfile ClaudeProfile::decode(const QByteArray& bytes) {
    const QJsonObject object = coding::object(coding::parse(bytes), "profile");
    return {tolerant(object, Key("oauthAccount"), account),
            tolerant(object, Key("cachedUsageUtilization"), cache)};
}

QList<PlanUsage::Limit> ClaudeProfile::Utilization::keyedLimits() const {
    // The table holds pointers to avoid copying the windows, hence the double dereference below:
    // once for the pointer, once for the optional.
    const std::pair<const std::optional<KeyedWindow>*, PlanUsage::Window> windows[] = {
        {&fiveHour, PlanUsage::Window::session()},
        {&sevenDay, PlanUsage::Window::weekly()},
        {&sevenDayOpus, PlanUsage::Window::weeklyModel(QStringLiteral("Opus"))},
        {&sevenDaySonnet, PlanUsage::Window::weeklyModel(QStringLiteral("Sonnet"))},
    };
    QList<PlanUsage::Limit> limits;
    for (const auto& [window, kind] : windows) {
        // Presence is tested, not the value: a window with a utilization of 0 becomes a limit,
        // while one with just a reset time is left out.
        if (!*window || !(*window)->utilization) continue;
        limits.append({kind, *(*window)->utilization, resetDate((*window)->resetsAt), std::nullopt});
    }
    return limits;
}

std::optional<PlanUsage::Limit> ClaudeProfile::LimitRow::limit() const {
    if (!kind || !percent) return std::nullopt;
    // A missing scope, a missing model and a model without a display name all end as no name,
    // which lets the surface name take its turn.
    const std::optional<QString> modelName = scope && scope->model ? scope->model->displayName : std::nullopt;
    const std::optional<QString> surfaceName =
        scope && scope->surface ? scope->surface->displayName : std::nullopt;

    // Each branch below must fill this in, because it is dereferenced without a test at the end.
    std::optional<PlanUsage::Window> window;
    if (*kind == QStringLiteral("session")) {
        window = PlanUsage::Window::session();
    } else if (*kind == QStringLiteral("weekly_all")) {
        window = PlanUsage::Window::weekly();
    } else if (*kind == QStringLiteral("weekly_scoped")) {
        // A model "Opus" gives the weekly Opus window. Without a model, a surface "Web" gives
        // other("Web", 10080), and with neither name the kind itself is the label.
        if (modelName)
            window = PlanUsage::Window::weeklyModel(*modelName);
        else
            window = PlanUsage::Window::other(surfaceName.value_or(*kind), weekMinutes);
    } else {
        std::optional<qint64> minutes;
        // For other kinds the group decides the length. An absent group equals neither text, so
        // the minutes stay empty. Kind "extra" with group "weekly" and no names gives
        // other("extra", 10080).
        if (group == QStringLiteral("session"))
            minutes = sessionMinutes;
        else if (group == QStringLiteral("weekly"))
            minutes = weekMinutes;
        window = PlanUsage::Window::other(modelName ? *modelName : surfaceName.value_or(*kind), minutes);
    }
    return PlanUsage::Limit{*window, *percent, resetDate(resetsAt), std::nullopt};
}

std::optional<PlanUsage> ClaudeProfile::planUsage() const {
    if (!cachedUsageUtilization || !oauthAccount) return std::nullopt;
    const Cache& cached = *cachedUsageUtilization;
    // These are dereferenced below, so each must be present first. An account without an
    // identifier therefore gives no usage, even if the cache lacks one too.
    if (!cached.fetchedAtMs || !cached.utilization || !oauthAccount->accountUuid || !cached.accountUuid)
        return std::nullopt;
    // The cached figures must be those of the account that is signed in.
    if (*oauthAccount->accountUuid != *cached.accountUuid) return std::nullopt;

    QList<PlanUsage::Limit> limits;
    if (cached.utilization->limits) {
        for (const std::optional<LimitRow>& row : *cached.utilization->limits) {
            if (!row) continue;
            if (std::optional<PlanUsage::Limit> limit = row->limit()) limits.append(std::move(*limit));
        }
    }
    // Rows and keyed windows are not mixed, so a window present in both forms is not listed twice.
    if (limits.isEmpty()) limits = cached.utilization->keyedLimits();
    if (limits.isEmpty()) return std::nullopt;

    std::optional<QString> plan;
    // planName can give none; the usage is then still returned, without a plan name.
    if (oauthAccount->organizationType) plan = planName(*oauthAccount->organizationType);
    return PlanUsage(ProviderID::claudeCode, std::move(plan), std::move(limits),
                     Date::fromUnix(*cached.fetchedAtMs / 1000.0), PlanUsage::Source::usageCheck);
}

std::optional<QString> ClaudeProfile::planName(const QString& organizationType) {
    QString rest = organizationType;
    if (rest.startsWith(QStringLiteral("claude_"))) rest.remove(0, 7);
    if (rest.isEmpty()) return std::nullopt;
    // Whole code points, so that a letter outside the basic plane is judged as one character and
    // not as two surrogates.
    const QList<uint> characters = rest.toUcs4();
    for (uint c : characters)
        if (c != u'_' && !QChar::isLetter(char32_t(c))) return std::nullopt;

    QString name;
    // "claude_max_plan" has become "max_plan" here and ends as "Max Plan": each "_" gives a space
    // and makes the next letter upper case, and the other letters become lower case.
    bool wordStart = true;
    for (uint c : characters) {
        if (c == u'_') {
            name += u' ';
            wordStart = true;
            continue;
        }
        const QString letter = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        name += wordStart ? letter.toUpper() : letter.toLower();
        wordStart = false;
    }
    return name;
}

} // namespace corvane

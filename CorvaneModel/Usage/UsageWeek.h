#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// One week of coarse usage counters, kept only when the person agreed to share usage details. Every
// operation is a pure value operation; the caller passes the date and the calendar.
struct UsageWeek {
    enum class Feature { remote, editor, shells, overview, files, notice };
    static constexpr Feature allFeatures[] = {Feature::remote,   Feature::editor, Feature::shells,
                                              Feature::overview, Feature::files,  Feature::notice};

    // Where tmux came from, ordered bundled < path < none.
    enum class Hosting { bundled, path, none };

    // One thing that happened.
    struct Event {
        struct Started {
            ProviderID provider = ProviderID::claudeCode;
            std::optional<QString> version;
            bool remote = false;
            bool operator==(const Started&) const = default;
        };
        struct Resumed {
            ProviderID provider = ProviderID::claudeCode;
            std::optional<QString> version;
            bool remote = false;
            bool operator==(const Resumed&) const = default;
        };
        struct Ran {
            ProviderID provider = ProviderID::claudeCode;
            std::optional<QString> version;
            bool operator==(const Ran&) const = default;
        };
        struct Used {
            Feature feature = Feature::remote;
            bool operator==(const Used&) const = default;
        };
        struct Hosted {
            Hosting hosting = Hosting::bundled;
            bool operator==(const Hosted&) const = default;
        };
        struct Opened {
            bool operator==(const Opened&) const = default;
        };
        struct EndedWithoutQuitting {
            bool operator==(const EndedWithoutQuitting&) const = default;
        };

        std::variant<Started, Resumed, Ran, Used, Hosted, Opened, EndedWithoutQuitting> value;

        static Event started(ProviderID provider, std::optional<QString> version, bool remote) {
            return {Started{provider, std::move(version), remote}};
        }
        static Event resumed(ProviderID provider, std::optional<QString> version, bool remote) {
            return {Resumed{provider, std::move(version), remote}};
        }
        static Event ran(ProviderID provider, std::optional<QString> version) {
            return {Ran{provider, std::move(version)}};
        }
        static Event used(Feature feature) { return {Used{feature}}; }
        static Event hosted(Hosting hosting) { return {Hosted{hosting}}; }
        static Event opened() { return {Opened{}}; }
        static Event endedWithoutQuitting() { return {EndedWithoutQuitting{}}; }

        bool operator==(const Event&) const = default;
    };

    Date start;
    // Day texts ("2025-03-07") of the days on which anything was recorded.
    QSet<QString> days;
    qint64 started = 0;
    qint64 resumed = 0;
    // The last recorded versions, as minor versions ("2.1").
    std::optional<QString> claudeCode;
    std::optional<QString> codex;
    QSet<Feature> used;
    // The highest-ranked hosting recorded.
    std::optional<Hosting> tmux;
    qint64 unclean = 0;

    UsageWeek() = default;
    explicit UsageWeek(Date start)
        : start(start) {}

    void record(const Event& event, Date at, const Calendar& calendar);
    // Both weeks' counters: the earlier start, unions, sums, the other week's versions where it has one.
    UsageWeek merged(const UsageWeek& other) const;
    // How many of the seven days ending on `date` (that day included) are in `days`.
    int daysOpen(Date endingAt, const Calendar& calendar) const;
    std::optional<QString> version(ProviderID provider) const;

    // "%04d-%02d-%02d" and "%04d-%02d" of the calendar's components (0 where it has none).
    static QString day(Date date, const Calendar& calendar);
    static QString month(Date date, const Calendar& calendar);

    bool operator==(const UsageWeek&) const = default;
};

QString toRaw(UsageWeek::Feature feature);
template <>
std::optional<UsageWeek::Feature> fromRaw<UsageWeek::Feature>(const QString& raw);
inline size_t qHash(UsageWeek::Feature feature, size_t seed = 0) noexcept {
    return qHashEnum(feature, seed);
}

QString toRaw(UsageWeek::Hosting hosting);
template <>
std::optional<UsageWeek::Hosting> fromRaw<UsageWeek::Hosting>(const QString& raw);
// "Bundled", "From PATH", "None".
QString displayName(UsageWeek::Hosting hosting);
inline size_t qHash(UsageWeek::Hosting hosting, size_t seed = 0) noexcept {
    return qHashEnum(hosting, seed);
}

QJsonValue toJson(UsageWeek::Feature feature);
template <>
UsageWeek::Feature fromJson<UsageWeek::Feature>(const QJsonValue& value);
QJsonValue toJson(UsageWeek::Hosting hosting);
template <>
UsageWeek::Hosting fromJson<UsageWeek::Hosting>(const QJsonValue& value);

// Sets are written sorted (days in time order, features in declaration order) so that the same week
// always gives the same bytes.
QJsonValue toJson(const UsageWeek& week);
template <>
UsageWeek fromJson<UsageWeek>(const QJsonValue& value);

} // namespace corvane

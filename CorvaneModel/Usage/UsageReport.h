#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Usage/UsageWeek.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The parameters sent with an update check: a few with every check, and once a week, when the
// person agreed, the details of the past week of usage. Only values of the listed shapes are sent.
struct UsageReport {
    struct Parameter {
        // What is sent.
        QString key;
        QString value;
        // What the person is shown.
        QString displayKey;
        QString displayValue;

        bool operator==(const Parameter&) const = default;
    };

    enum class Architecture { arm64, x86_64 };
    enum class Purpose { check, preview };

    struct Inputs {
        // The system's major version (on Linux the distribution's).
        qint64 osMajor = 0;
        Architecture architecture = Architecture::x86_64;
        bool firstCheck = false;
        bool sharing = false;
        bool checksAutomatically = false;
        UsageWeek week;
        // The month of installation, "%04d-%02d".
        QString installed;
        bool phone = false;
        Date now;
        Calendar calendar;
    };

    QList<Parameter> everyCheck;
    // Absent when the details are not sent (which differs from an empty list).
    std::optional<QList<Parameter>> details;

    // `everyCheck`, then `details` when present.
    QList<Parameter> parameters() const;

    // Seconds in seven days.
    static constexpr qint64 week = 604800;
    // The detail keys in report order.
    static const QStringList& detailKeys();

    static UsageReport make(const Inputs& inputs, Purpose purpose);
    // Sharing and automatic checks both on, and the week at least seven days old.
    static bool isDue(bool sharing, bool checksAutomatically, const UsageWeek& week, Date now);
    // Whether the value has the shape expected for its key; unknown keys have none.
    static bool isWellFormed(const Parameter& parameter);
    // The first "<1-4 digits>.<1-4 digits>" at a word start, without leading zeros ("2.0.14" gives "2.0").
    static std::optional<QString> minorVersion(const QString& version);
    // "0", "1-5", "6-20", "21+".
    static QString sessions(qint64 count);
    // "0", "1", "2-5", "6+".
    static QString unclean(qint64 count);

    bool operator==(const UsageReport&) const = default;
};

inline size_t qHash(const UsageReport::Parameter& p, size_t seed = 0) noexcept {
    return qHashMulti(seed, p.key, p.value, p.displayKey, p.displayValue);
}

QString toRaw(UsageReport::Architecture architecture);
template <>
std::optional<UsageReport::Architecture> fromRaw<UsageReport::Architecture>(const QString& raw);

} // namespace corvane

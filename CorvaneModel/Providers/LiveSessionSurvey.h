#pragma once

#include "CorvaneModel/Providers/LiveSessionRecord.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// A provider's answer to "which agent sessions run right now": its register's records and how
// completely it could read the register.
struct LiveSessionSurvey {
    // How much of the register was read.
    class Coverage {
    public:
        enum class Kind { unavailable, partial, complete };
        // What a partial survey counts: the entries of a register, or the processes whose files are the register.
        enum class Counted { entries, processes };

        // The register was not readable at all.
        static Coverage unavailable(QString reason) {
            return Coverage(Kind::unavailable, std::move(reason), 0, 0, Counted::entries);
        }
        // `unreadable` of the register's `total` entries (or processes) were not readable.
        static Coverage partial(qint64 unreadable, qint64 total, Counted counted = Counted::entries) {
            return Coverage(Kind::partial, {}, unreadable, total, counted);
        }
        static Coverage complete() { return Coverage(Kind::complete, {}, 0, 0, Counted::entries); }

        Kind kind() const { return m_kind; }
        // The reason of `unavailable`; empty otherwise.
        const QString& reason() const { return m_reason; }
        // The counts of `partial`; zero otherwise.
        qint64 unreadable() const { return m_unreadable; }
        qint64 total() const { return m_total; }
        Counted counted() const { return m_counted; }

        bool isConclusive() const { return m_kind == Kind::complete; }
        // What could not be read, in words; none when complete.
        std::optional<QString> shortfall() const;

        bool operator==(const Coverage&) const = default;

    private:
        Coverage(Kind kind, QString reason, qint64 unreadable, qint64 total, Counted counted)
            : m_kind(kind)
            , m_reason(std::move(reason))
            , m_unreadable(unreadable)
            , m_total(total)
            , m_counted(counted) {}
        Kind m_kind;
        QString m_reason;
        qint64 m_unreadable;
        qint64 m_total;
        Counted m_counted;
    };

    QList<LiveSessionRecord> records;
    Coverage coverage = Coverage::complete();

    // No records, and the register could not be read for `reason`.
    static LiveSessionSurvey unavailable(QString reason) {
        return {{}, Coverage::unavailable(std::move(reason))};
    }

    bool operator==(const LiveSessionSurvey&) const = default;
};

size_t qHash(const LiveSessionSurvey::Coverage& coverage, size_t seed = 0) noexcept;
size_t qHash(const LiveSessionSurvey& survey, size_t seed = 0) noexcept;

} // namespace corvane

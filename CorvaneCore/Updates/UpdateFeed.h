#pragma once

#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkReply;

namespace corvane {

// The update site's one question: a GET of the feed with the check's parameters as its query, answered by
// a JSON object naming the newest build. It only asks and reads; nothing is downloaded or installed.
// Only https is spoken, plain http only to a loopback host; redirects are followed only to https; the
// answer is read up to `answerLimit` bytes and must arrive within `deadline`. Main thread.
class UpdateFeed final : public QObject {
    Q_OBJECT

public:
    using Parameters = QList<QPair<QString, QString>>;

    static constexpr qint64 answerLimit = 64 * 1024;
    static constexpr std::chrono::milliseconds standardDeadline{30000};

    // What the site says is the newest build.
    struct Release {
        QString version;
        QString revision;
        std::optional<QString> notes;
        bool operator==(const Release&) const = default;
    };

    // A loaded check carries the release; a failed one the reason, for the person; a cancelled one neither.
    struct Outcome {
        std::optional<Release> release;
        QString error;
        bool cancelled = false;
        bool loaded() const { return release.has_value(); }
    };

    // What a release is to this build.
    enum class Verdict { update, noUpdate, unreadableVersion };

    UpdateFeed(QUrl feed, QString userAgent, QObject* parent = nullptr);
    ~UpdateFeed() override;

    // The feed address a stored value names when it is one the program may ask: an absolute https
    // address, or http to a loopback host; none for anything else (another type, another scheme).
    static std::optional<QUrl> acceptedFeed(const QJsonValue& value);
    // `feed` with the parameters appended after "?" (after "&" when it has a query already), each key and
    // value percent-encoded as a query allows, with "=", "&" and "+" encoded too so no value splits a pair.
    static QString address(const QUrl& feed, const Parameters& parameters);
    static QString encodedPart(const QString& text);
    // Whether the release is an update of the build with this version and revision: another build (its
    // revision does not begin with `revision`) of a newer version, compared part by part as numbers
    // ("1.10" after "1.9", "1.0" the same as "1"), so that a stale or replayed answer never offers a step
    // back. Another build whose version cannot be read is neither update nor none, and says so; a build
    // without a readable version of its own goes by the revision alone.
    static Verdict verdict(const Release& release, const std::optional<QString>& version,
                           const QString& revision);
    // The version's parts, or none when it is not whole numbers between dots; a leading "v" or "V", as in
    // "v2.1", is read as people write it.
    static std::optional<QList<quint64>> versionParts(const QString& version);
    // The answer's body read as the site's object; none when it is not one.
    static std::optional<Release> release(const QByteArray& body);

    const QUrl& feed() const { return m_feed; }
    const QString& userAgent() const { return m_userAgent; }
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    bool isChecking() const { return !m_reply.isNull(); }

    // Asks the site with these parameters; `done` is called once with the outcome, on the main thread,
    // unless this object goes first. A check asked while one runs is refused at once.
    void check(const Parameters& parameters, std::function<void(Outcome)> done);
    // Gives the running check up: its request is aborted and `done` is called at once with a cancelled
    // outcome. Nothing without a check.
    void cancel();

private:
    void finish(QNetworkReply* reply, Outcome outcome);

    QUrl m_feed;
    QString m_userAgent;
    std::chrono::milliseconds m_deadline = standardDeadline;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    std::function<void(Outcome)> m_done;
};

} // namespace corvane

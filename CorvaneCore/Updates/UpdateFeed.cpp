#include "CorvaneCore/Updates/UpdateFeed.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Said in words of its own: Qt's texts name the whole address, query and all, which the log must not hold.
QString failure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("The update site refused the connection.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The update site closed the connection before its answer was complete.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("The update site\u2019s host was not found.");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The update site did not answer in time.");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("The update site\u2019s certificate could not be verified.");
    default:
        return QStringLiteral("The update site could not be reached (error %1).").arg(int(error));
    }
}

} // namespace

UpdateFeed::UpdateFeed(QUrl feed, QString userAgent, QObject* parent)
    : QObject(parent)
    , m_feed(std::move(feed))
    , m_userAgent(std::move(userAgent)) {
    m_network.setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
}

UpdateFeed::~UpdateFeed() {
    // The reply goes with the manager; its signals must not reach a half-gone object.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

std::optional<QUrl> UpdateFeed::acceptedFeed(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
    if (url.scheme() == u"https") return url;
    if (url.scheme() == u"http" && isLoopbackHost(url.host())) return url;
    return std::nullopt;
}

QString UpdateFeed::encodedPart(const QString& text) {
    // What a query may hold unencoded (unreserved characters and the sub-delimiters, ":", "@", "/", "?"),
    // then the three that would split a pair or read as a space.
    QString encoded = QString::fromLatin1(text.toUtf8().toPercentEncoding("!$&'()*+,;=:@/?"));
    encoded.replace(u'=', QStringLiteral("%3d"));
    encoded.replace(u'&', QStringLiteral("%26"));
    encoded.replace(u'+', QStringLiteral("%2b"));
    return encoded;
}

QString UpdateFeed::address(const QUrl& feed, const Parameters& parameters) {
    QString text = QString::fromUtf8(feed.toEncoded());
    text += feed.hasQuery() ? u'&' : u'?';
    QStringList pairs;
    for (const auto& [key, value] : parameters)
        pairs.append(encodedPart(key) + u'=' + encodedPart(value));
    return text + pairs.join(u'&');
}

std::optional<QList<quint64>> UpdateFeed::versionParts(const QString& version) {
    static const QRegularExpression number(QStringLiteral("\\A[0-9]{1,18}\\z"));
    QStringView numbers(version);
    if (numbers.startsWith(u'v', Qt::CaseInsensitive)) numbers = numbers.mid(1);
    QList<quint64> parts;
    for (const QStringView part : numbers.split(u'.')) {
        if (!number.match(part).hasMatch()) return std::nullopt;
        parts.append(part.toULongLong());
    }
    // Trailing zeros say nothing: "2.0" is "2".
    while (parts.size() > 1 && parts.last() == 0)
        parts.removeLast();
    return parts;
}

UpdateFeed::Verdict UpdateFeed::verdict(const Release& release, const std::optional<QString>& version,
                                        const QString& revision) {
    if (!revision.isEmpty() && release.revision.startsWith(revision, Qt::CaseInsensitive))
        return Verdict::noUpdate;
    const std::optional<QList<quint64>> ours = version ? versionParts(*version) : std::nullopt;
    if (!ours) return Verdict::update;
    const std::optional<QList<quint64>> theirs = versionParts(release.version);
    if (!theirs) return Verdict::unreadableVersion;
    return std::lexicographical_compare(ours->begin(), ours->end(), theirs->begin(), theirs->end())
               ? Verdict::update
               : Verdict::noUpdate;
}

std::optional<UpdateFeed::Release> UpdateFeed::release(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(u"version");
    const QJsonValue revision = object.value(u"revision");
    const QJsonValue notes = object.value(u"notes");
    static const QRegularExpression hex(QStringLiteral("\\A[0-9A-Fa-f]+\\z"));
    if (!version.isString() || version.toString().isEmpty() || !revision.isString() ||
        !hex.match(revision.toString()).hasMatch())
        return std::nullopt;
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) return std::nullopt;
    Release release{version.toString(), revision.toString(), std::nullopt};
    if (notes.isString() && !notes.toString().isEmpty()) release.notes = notes.toString();
    return release;
}

void UpdateFeed::check(const Parameters& parameters, std::function<void(Outcome)> done) {
    if (m_reply) {
        if (done) done(Outcome{std::nullopt, QStringLiteral("A check is already under way.")});
        return;
    }
    const QUrl url = QUrl::fromEncoded(address(m_feed, parameters).toUtf8(), QUrl::StrictMode);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    QNetworkReply* reply = m_network.get(request);
    m_reply = reply;
    m_done = std::move(done);

    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, reply] {
        finish(reply, Outcome{std::nullopt, QStringLiteral("The update site did not answer in time.")});
    });
    deadline->start(m_deadline);
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        if (to.scheme() == u"https") {
            Q_EMIT reply->redirectAllowed();
            return;
        }
        finish(reply, Outcome{std::nullopt, QStringLiteral("The update site sent the check to an address "
                                                           "that is not https.")});
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply->bytesAvailable() > answerLimit)
            finish(reply,
                   Outcome{std::nullopt, QStringLiteral("The update site\u2019s answer is too long.")});
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != m_reply) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status != 0 && status != 200) {
            finish(reply, Outcome{std::nullopt,
                                  QStringLiteral("The update site answered with status %1.").arg(status)});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            finish(reply, Outcome{std::nullopt, failure(reply->error())});
            return;
        }
        const QByteArray body = reply->read(answerLimit + 1);
        if (body.size() > answerLimit) {
            finish(reply,
                   Outcome{std::nullopt, QStringLiteral("The update site\u2019s answer is too long.")});
            return;
        }
        const std::optional<Release> found = release(body);
        if (!found) {
            finish(reply,
                   Outcome{std::nullopt,
                           QStringLiteral("The update site\u2019s answer is not one Corvane understands.")});
            return;
        }
        finish(reply, Outcome{found, QString()});
    });
}

void UpdateFeed::cancel() {
    if (QNetworkReply* reply = m_reply) finish(reply, Outcome{std::nullopt, QString(), true});
}

void UpdateFeed::finish(QNetworkReply* reply, Outcome outcome) {
    if (reply != m_reply) return;
    m_reply = nullptr;
    reply->disconnect(this);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
    std::function<void(Outcome)> done = std::exchange(m_done, {});
    if (done) done(std::move(outcome));
}

} // namespace corvane

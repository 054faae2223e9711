// The update check against an update site on 127.0.0.1:
// (1) 200 checks from `checkNow()` to `checkEnded()` (the counters' report, the GET, the answer read and
//     judged, the counters told; the window that follows is closed unmeasured) against a bare
//     QNetworkAccessManager GET of the same address and query, alternating one of each; goal: median ratio at
//     most 1.3;
// (2) 10,000 `record` calls while sharing against `UserDefaults::setValue` of the same week's JSON; goal: at
//     most 1.5; the defaults file's writes are printed (folded into far fewer than 10,000).
#include "BenchCheck.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace corvane;
using namespace corvane::bench;

namespace {

// Answers every GET at once with this build's release.
class Site : public QObject {
public:
    Site() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    buffer[socket] += socket->readAll();
                    if (!buffer[socket].contains("\r\n\r\n")) return;
                    buffer.remove(socket);
                    ++answered;
                    const QByteArray body = "{\"version\":\"1.0\",\"revision\":\"0123456789ab\"}";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/feed").arg(server.serverPort()); }
    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> buffer;
    int answered = 0;
};

template <class Condition>
void turnUntil(Condition done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// Files renamed into `folder` under `name` (the defaults file's atomic writes) since `fd` began to watch.
int renames(int fd, const QByteArray& name) {
    int count = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && name == QByteArray(event->name)) ++count;
            at += sizeof(inotify_event) + event->len;
        }
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir home;
    Site site;
    const QString path = home.filePath(QStringLiteral("defaults.json"));
    UserDefaults defaults(path);
    defaults.setValue(AppUpdates::feedKey, site.url());
    defaults.setValue(UsageCounters::lastCheckKey, 1.0);
    auto clock = std::make_shared<SystemWallClock>();
    AppUpdates updates(AppUpdates::Setup{
        .defaults = defaults,
        .build = {QStringLiteral("1.0"), QStringLiteral("0123456789ab"), QStringLiteral("/src")},
        .clock = clock,
        .calendar = Calendar(QTimeZone::utc())});
    updates.frontWindow = [] { return nullptr; };
    int ended = 0;
    // The moment the check ended: the window that shows its outcome comes after, and is not timed.
    std::chrono::steady_clock::time_point endedAt;
    QObject::connect(&updates, &AppUpdates::checkEnded, [&] {
        ++ended;
        endedAt = std::chrono::steady_clock::now();
    });
    QObject::connect(&updates, &AppUpdates::windowShown,
                     [](QMessageBox* box) { QTimer::singleShot(0, box, [box] { box->done(0); }); });

    // (1) checks, one of each in turn.
    QNetworkAccessManager bare;
    const UpdateFeed::Parameters parameters = updates.feedParameters(false);
    const QUrl address = QUrl::fromEncoded(UpdateFeed::address(QUrl(site.url()), parameters).toUtf8());
    const int rounds = 200;
    std::vector<double> ours, theirs;
    int bareDone = 0;
    for (int round = 0; round < rounds; ++round) {
        const int before = ended;
        const auto start = std::chrono::steady_clock::now();
        updates.checkNow();
        turnUntil([&] { return ended > before; });
        ours.push_back(std::chrono::duration<double>(endedAt - start).count());
        // The alert it showed closes before the bare GET is timed.
        turnUntil([&] { return !QApplication::activeModalWidget(); });
        QCoreApplication::processEvents();
        theirs.push_back(seconds([&] {
            QNetworkRequest request(address);
            request.setHeader(QNetworkRequest::UserAgentHeader, updates.userAgent());
            QNetworkReply* reply = bare.get(request);
            turnUntil([&] { return reply->isFinished(); });
            if (reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty()) ++bareDone;
            reply->deleteLater();
        }));
    }
    std::printf("check: median %.2f ms, bare GET: median %.2f ms\n", median(ours) * 1e3,
                median(theirs) * 1e3);
    expectWork("checks ended", ended, rounds, "checks");
    expectWork("bare GETs answered", bareDone, rounds, "requests");
    expectWork("requests the site answered", site.answered, 2 * rounds, "requests");
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i)
        ratios.push_back(ours[i] / theirs[i]);
    figure("check / bare GET (median ratio)", median(ratios), "x", atMost(1.3));

    // (2) counting while sharing, against storing the same week directly.
    updates.usage().setSharingFromSettings(true);
    defaults.flush();
    const int watch = ::inotify_init1(IN_NONBLOCK);
    ::inotify_add_watch(watch, QFile::encodeName(home.path()).constData(), IN_MOVED_TO);
    const int records = 10000;
    const double counting = seconds([&] {
        for (int i = 0; i < records; ++i)
            updates.usage().record(
                UsageWeek::Event::started(ProviderID::claudeCode, QStringLiteral("2.1"), false));
    });
    QCoreApplication::processEvents();
    defaults.flush();
    const int countingWrites = renames(watch, "defaults.json");
    UsageWeek week = *updates.usage().week();
    const double storing = seconds([&] {
        for (int i = 0; i < records; ++i) {
            week.started += 1;
            defaults.setValue(QStringLiteral("Bench.Week"), toJson(week));
        }
    });
    defaults.flush();
    const int storingWrites = renames(watch, "defaults.json");
    ::close(watch);
    expectWork("events counted", updates.usage().week()->started, records, "events");
    std::printf(
        "record: %.2f ms for %d, setValue: %.2f ms; the defaults file written %d times while counting, "
        "%d while storing\n",
        counting * 1e3, records, storing * 1e3, countingWrites, storingWrites);
    figure("record / setValue", counting / storing, "x", atMost(1.5));
    figure("defaults file writes while counting", countingWrites, "writes", under(records / 10.0));
    return workStatus();
}

/*
 * Takes connections on a loopback port, collects each socket's bytes until a request's headers are
 * complete, records the request and then answers it by script. Everything runs from socket
 * signals, so the thread that owns the server must run its event loop while a client waits.
 */
#include "support/LocalHttpServer.h"

#include <QHostAddress>

namespace corvane::test {

LocalHttpServer::LocalHttpServer() {
    connect(&m_server, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
    // Port 0 lets the system pick a free one, which port() then reports. A failure marks the test
    // failed, but construction goes on.
    if (!m_server.listen(QHostAddress::LocalHost, 0)) ADD_FAILURE_AT(__FILE__, __LINE__);
}

LocalHttpServer::~LocalHttpServer() {
    // A held socket whose client has already hung up may be deleted by now; its QPointer is then
    // null.
    for (const QPointer<QTcpSocket>& socket : std::as_const(m_held))
        if (socket) socket->abort();
}

QString LocalHttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

LocalHttpServer::Answer LocalHttpServer::release(const QByteArray& version, const QByteArray& revision,
                                                 const QByteArray& notes) {
    // The arguments go in as they are, so a quote or line break in them must already be escaped
    // for JSON.
    QByteArray body = "{\"version\":\"" + version + "\",\"revision\":\"" + revision + "\"";
    if (!notes.isEmpty()) body += ",\"notes\":\"" + notes + "\"";
    return Answer{.status = 200, .body = body + "}"};
}

QList<QByteArray> LocalHttpServer::targets() const {
    QList<QByteArray> all;
    for (const Request& request : m_requests)
        all.append(request.target);
    return all;
}

void LocalHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops leftover bytes, which a later socket allocated at the same address would otherwise
        // inherit.
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    }
}

void LocalHttpServer::read(QTcpSocket* socket) {
    QByteArray& buffer = m_pending[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Headers may come in several pieces; the buffer keeps them until the blank line arrives.
    if (end < 0) return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.remove(0, end + 4);
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // Recorded before the answer is chosen, so held and cut requests are listed too.
    m_requests.append(request);

    const Answer answer = m_queued.isEmpty() ? m_standard : m_queued.dequeue();
    if (answer.hold) {
        m_held.append(socket);
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\n";
    out += "Content-Type: application/json\r\nConnection: close\r\n";
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += answer.cutMidBody ? answer.body.left(answer.body.size() / 2) : answer.body;
    socket->write(out);
    if (answer.cutMidBody) {
        // abort() discards unsent data, so the half body is pushed out first.
        socket->flush();
        socket->abort();
        return;
    }
    socket->disconnectFromHost();
}

} // namespace corvane::test

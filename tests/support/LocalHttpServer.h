#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace corvane::test {

// An HTTP server on 127.0.0.1 for the program's own requests: it records each request as it arrived and
// answers with a scripted status, headers and body, cuts the connection mid-body, or holds the answer.
class LocalHttpServer final : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        // As sent: the path and the query, unchanged.
        QByteArray target;
        // Names lower-cased.
        QHash<QByteArray, QByteArray> headers;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Announces the whole body, sends half of it, then closes.
        bool cutMidBody = false;
        // Answers nothing and keeps the connection open.
        bool hold = false;
    };

    LocalHttpServer();
    ~LocalHttpServer() override;

    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    QString url(const QString& path) const;

    // The answer to every request after the queued ones are used up.
    void answerWith(Answer answer) { m_standard = std::move(answer); }
    // Answers the next request, before the standing one.
    void queue(Answer answer) { m_queued.enqueue(std::move(answer)); }
    // A JSON body of the site's answer.
    static Answer release(const QByteArray& version, const QByteArray& revision,
                          const QByteArray& notes = {});

    const QList<Request>& requests() const { return m_requests; }
    QList<QByteArray> targets() const;

private:
    void accept();
    void read(QTcpSocket* socket);

    QTcpServer m_server;
    Answer m_standard;
    QQueue<Answer> m_queued;
    QList<Request> m_requests;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace corvane::test

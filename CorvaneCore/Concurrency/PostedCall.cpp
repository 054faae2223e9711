/*
 * Carries the function in a child object of the context, which receives one event of a registered
 * type; Qt's event queue applies the priority.
 */
#include "CorvaneCore/Concurrency/PostedCall.h"

#include <QCoreApplication>
#include <QEvent>

namespace corvane {

namespace {

const QEvent::Type callType = static_cast<QEvent::Type>(QEvent::registerEventType());

// A child of the context, so that it and its pending event go with it.
class PostedCallObject : public QObject {
public:
    PostedCallObject(QObject* context, std::function<void()> call)
        : QObject(context)
        , m_call(std::move(call)) {}

    bool event(QEvent* event) override {
        if (event->type() != callType) return QObject::event(event);
        // The function may destroy the context and this object with it, so it runs from a local,
        // after the last use of a member.
        const std::function<void()> call = std::move(m_call);
        deleteLater();
        if (call) call();
        return true;
    }

private:
    std::function<void()> m_call;
};

} // namespace

void postCall(QObject* context, std::function<void()> call, Qt::EventPriority priority) {
    QCoreApplication::postEvent(new PostedCallObject(context, std::move(call)), new QEvent(callType),
                                priority);
}

} // namespace corvane

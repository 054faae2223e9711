#pragma once

#include <QObject>
#include <Qt>

#include <functional>

namespace corvane {

// Runs `call` from the event loop of `context`'s thread, placed by `priority` among the events posted
// there (QMetaObject::invokeMethod queues at the normal one only); never once `context` has gone. Called
// on `context`'s thread.
void postCall(QObject* context, std::function<void()> call, Qt::EventPriority priority);

} // namespace corvane

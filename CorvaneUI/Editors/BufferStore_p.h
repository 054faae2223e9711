#pragma once

#include "CorvaneUI/Editors/BufferStore.h"

#include <QObject>

#include <optional>

namespace corvane {

// One watch loop. The loop's frame holds it too, so that a loop ended before its first event can finish.
struct BufferStore::Watch {
    OwnedTask loop;
    bool started = false;
    bool cancelled = false;
};

namespace detail {

// One read in progress, which every open of its key awaits.
class PendingBufferRead : public QObject {
    Q_OBJECT

public:
    std::optional<BufferStore::FileRead> result;

Q_SIGNALS:
    void finished();
};

} // namespace detail

} // namespace corvane

#pragma once

#include "CorvaneCore/Support/UserDefaults.h"

#include <QObject>
#include <QProperty>

namespace corvane {

// Whether the person has been shown the explanation that comes with the first question about stopping
// a session; remembered across launches. Main thread.
class FirstStop : public QObject {
    Q_OBJECT

public:
    // Without user defaults there is nothing to remember it in, so nothing is explained.
    explicit FirstStop(UserDefaults* defaults, QObject* parent = nullptr);

    bool hasExplained() const { return m_hasExplained; }
    QBindable<bool> bindableHasExplained() { return &m_hasExplained; }
    // Once: sets the flag and stores it.
    void explained();

Q_SIGNALS:
    void hasExplainedChanged();

private:
    UserDefaults* m_defaults;
    Q_OBJECT_BINDABLE_PROPERTY(FirstStop, bool, m_hasExplained, &FirstStop::hasExplainedChanged)
};

} // namespace corvane

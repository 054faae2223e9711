#pragma once

#include "CorvaneCore/Support/UserDefaults.h"

#include <QObject>
#include <QProperty>

namespace corvane {

// Where the person stands with the first-run welcome and three one-time notes, across launches; the
// only owner of the "Welcome." keys. Main thread. Without user defaults the welcome counts as finished and
// nothing is stored.
class WelcomeState : public QObject {
    Q_OBJECT

public:
    explicit WelcomeState(UserDefaults* defaults, QObject* parent = nullptr);

    bool hasFinished() const { return m_hasFinished; }
    bool isDecided() const { return m_isDecided; }
    bool isListNoteDismissed() const { return m_isListNoteDismissed; }
    bool showsEarlierNotice() const { return m_showsEarlierNotice; }
    bool showsPhoneNotice() const { return m_showsPhoneNotice; }
    // An indexing pass has settled at this start or an earlier one over the same index: the sessions listed
    // at a start are then all there are, but for what changed while the program was not running.
    bool hasCountedAll() const { return m_hasCountedAll; }
    // The same at an earlier start alone: this start's own settle does not make it so.
    bool hadCountedAll() const { return m_hadCountedAll; }
    QBindable<bool> bindableHasFinished() { return &m_hasFinished; }
    QBindable<bool> bindableIsDecided() { return &m_isDecided; }
    QBindable<bool> bindableIsListNoteDismissed() { return &m_isListNoteDismissed; }
    QBindable<bool> bindableShowsEarlierNotice() { return &m_showsEarlierNotice; }
    QBindable<bool> bindableShowsPhoneNotice() { return &m_showsPhoneNotice; }

    // A new install keeps the welcome open and never sees the two notes; an existing one finishes it and
    // sees each note once. Nothing once decided.
    void decide(bool isNewInstall);
    void finish();
    void dismissEarlierNotice();
    void dismissPhoneNotice();
    void dismissListNote();
    // The first indexing pass of this start has settled.
    void indexSettled();
    // The index holds none of this computer's sessions at this start (made anew, or rebuilt from nothing): a
    // count an earlier start made whole was of another index, and this one is whole only once its pass
    // settles.
    void indexStartsEmpty();

Q_SIGNALS:
    void hasFinishedChanged();
    void isDecidedChanged();
    void isListNoteDismissedChanged();
    void showsEarlierNoticeChanged();
    void showsPhoneNoticeChanged();

private:
    void write(const QString& key, const QJsonValue& value);

    UserDefaults* m_defaults;
    bool m_hasCountedAll = false;
    bool m_hadCountedAll = false;
    Q_OBJECT_BINDABLE_PROPERTY(WelcomeState, bool, m_hasFinished, &WelcomeState::hasFinishedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WelcomeState, bool, m_isDecided, &WelcomeState::isDecidedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WelcomeState, bool, m_isListNoteDismissed,
                               &WelcomeState::isListNoteDismissedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WelcomeState, bool, m_showsEarlierNotice,
                               &WelcomeState::showsEarlierNoticeChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WelcomeState, bool, m_showsPhoneNotice, &WelcomeState::showsPhoneNoticeChanged)
};

} // namespace corvane

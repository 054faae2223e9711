/*
 * Keeps the welcome's progress in bindable properties and mirrors each change to the user
 * defaults. The constructor restores what earlier launches stored, decide() settles a first launch
 * once, and the remaining methods move single flags, returning early when there is nothing to
 * change. All storing goes through write(), which does nothing without defaults.
 */
#include "CorvaneUI/NewSession/WelcomeState.h"

#include <QThread>

namespace corvane {

namespace {

const QString finishedKey = QStringLiteral("Welcome.Finished");
const QString listNoteKey = QStringLiteral("Welcome.ListNoteDismissed");
const QString earlierNoticeKey = QStringLiteral("Welcome.EarlierNotice");
const QString phoneNoticeKey = QStringLiteral("Welcome.PhoneNotice");
const QString countedKey = QStringLiteral("Welcome.CountedAll");
const QString showText = QStringLiteral("show");
const QString doneText = QStringLiteral("done");

// The text stored under a notice key; none when the key holds no text.
std::optional<QString> noticeText(const UserDefaults* defaults, const QString& key) {
    if (!defaults) return std::nullopt;
    const std::optional<QJsonValue> value = defaults->value(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

} // namespace

WelcomeState::WelcomeState(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults) {
    Q_ASSERT(QThread::currentThread() == thread());
    // Both notices keep their initial false here, so nothing is shown and later calls have nothing
    // to store.
    if (!defaults) {
        m_hasFinished.setValue(true);
        m_isDecided.setValue(true);
        m_isListNoteDismissed.setValue(true);
        return;
    }
    // Presence and value mean different things: no key is undecided, a stored false is decided
    // with the welcome still open, and true is finished.
    const bool stored = defaults->contains(finishedKey);
    const bool finished = defaults->boolValue(finishedKey, false);
    m_isDecided.setValue(stored);
    m_hasFinished.setValue(finished);
    m_isListNoteDismissed.setValue(defaults->boolValue(listNoteKey, false));
    m_hasCountedAll = defaults->boolValue(countedKey, false);
    // Copied before this start can settle; indexSettled() leaves it alone, so it keeps describing
    // earlier starts.
    m_hadCountedAll = m_hasCountedAll;
    // Stored text wins. Without it, an undecided state shows nothing and leaves the choice to
    // decide(), while a decided one derives it from `finished` and writes it at once. Otherwise a
    // new install that finishes its welcome later would look like an existing one at the next
    // launch.
    const auto readNotice = [&](const QString& key) {
        if (const std::optional<QString> text = noticeText(defaults, key)) return *text == showText;
        if (!stored) return false;
        write(key, finished ? showText : doneText);
        return finished;
    };
    m_showsEarlierNotice.setValue(readNotice(earlierNoticeKey));
    m_showsPhoneNotice.setValue(readNotice(phoneNoticeKey));
}

void WelcomeState::write(const QString& key, const QJsonValue& value) {
    if (m_defaults) m_defaults->setValue(key, value);
}

void WelcomeState::decide(bool isNewInstall) {
    if (m_isDecided.value()) return;
    const auto settleNotice = [&](const QString& key, auto& due) {
        // A notice that already has stored text keeps it, so one dismissed before is not brought
        // back.
        if (noticeText(m_defaults, key)) return;
        due = !isNewInstall;
        write(key, isNewInstall ? doneText : showText);
    };
    // The notices are settled before m_isDecided changes, so whoever reacts to that change already
    // sees their final values.
    settleNotice(earlierNoticeKey, m_showsEarlierNotice);
    settleNotice(phoneNoticeKey, m_showsPhoneNotice);
    if (isNewInstall) {
        m_isDecided = true;
        // Storing false is not redundant: the key's presence is what marks the state as decided at
        // the next launch.
        write(finishedKey, false);
    } else {
        finish();
    }
}

void WelcomeState::indexSettled() {
    if (m_hasCountedAll) return;
    m_hasCountedAll = true;
    write(countedKey, true);
}

void WelcomeState::indexStartsEmpty() {
    m_hadCountedAll = false;
    if (!m_hasCountedAll) return;
    m_hasCountedAll = false;
    write(countedKey, false);
}

void WelcomeState::finish() {
    // Set before the early return, so finishing also counts as deciding and a later decide() does
    // nothing.
    m_isDecided = true;
    if (m_hasFinished.value()) return;
    m_hasFinished = true;
    write(finishedKey, true);
}

void WelcomeState::dismissEarlierNotice() {
    if (!m_showsEarlierNotice.value()) return;
    m_showsEarlierNotice = false;
    write(earlierNoticeKey, doneText);
}

void WelcomeState::dismissPhoneNotice() {
    if (!m_showsPhoneNotice.value()) return;
    m_showsPhoneNotice = false;
    write(phoneNoticeKey, doneText);
}

void WelcomeState::dismissListNote() {
    if (m_isListNoteDismissed.value()) return;
    m_isListNoteDismissed = true;
    write(listNoteKey, true);
}

} // namespace corvane

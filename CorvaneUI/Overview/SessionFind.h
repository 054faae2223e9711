#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/SearchText.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Sessions/ConversationTurn.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <compare>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TranscriptReader;

// Find in one session's conversation, for one window: reads the whole conversation, searches the query
// in its turns away from the main thread, keeps the matches in reading order with one of them current,
// numbered from the newest, and gives each turn its highlights. A turn is keyed by its `offsetFromEnd`.
//
// Main thread only. It runs at most one read and one search; both hold the model weakly, and a result
// is applied only while its session is still the open one (and, for a search, the turns it scanned are
// still those held).
class SessionFind final : public QObject {
    Q_OBJECT
public:
    // How long typing is caught for a field that never answers the opening (find shown where no field is).
    static constexpr qint64 unansweredCatchMilliseconds = 5000;
    // The most matches kept: the newest ones.
    static constexpr qsizetype matchLimit = 5000;

    struct Match {
        qint64 turn = 0;
        TextRange range;
        bool operator==(const Match&) const = default;
    };
    enum class Reading {
        // Still to be read.
        reading,
        // `turns` is the conversation as read or seeded.
        read,
        // The transcript lies on another computer and is not copied here yet.
        notCopied,
        failed,
    };
    // Where a match lies counted from the start of the conversation, so that it stays put when newer
    // turns come: the turn's index from the oldest held, and the UTF-16 offset of the match in it.
    struct Position {
        qint64 turn = 0;
        qsizetype offset = 0;
        auto operator<=>(const Position&) const = default;
    };
    struct TurnHighlights {
        QList<TextRange> ranges;
        std::optional<TextRange> current;
        bool operator==(const TurnHighlights&) const = default;
    };
    struct Scan {
        QList<Match> matches;
        bool isTruncated = false;
    };

    // Reads a whole conversation.
    using Read = std::function<QCoro::Task<ConversationTurns>(SessionKey)>;

    // Without `read` every read fails at once.
    explicit SessionFind(Read read, QObject* parent = nullptr);
    // Reading through the program's transcript reader, when there is one.
    explicit SessionFind(TranscriptReader* reader, QObject* parent = nullptr);
    ~SessionFind() override;

    const std::optional<SessionKey>& session() const { return m_session; }
    const QString& query() const { return m_query; }
    const QList<ConversationTurn>& turns() const { return m_turns; }
    Reading reading() const { return m_reading; }
    const QList<Match>& matches() const { return m_matches; }
    // The query the matches answer; none after clearing.
    const std::optional<QString>& answered() const { return m_answered; }
    bool isTruncated() const { return m_isTruncated; }
    std::optional<qsizetype> current() const { return m_current; }
    const QHash<qint64, QList<TextRange>>& matchesByTurn() const { return m_matchesByTurn; }
    // Raised whenever the find field is to take the keyboard; the field notes the last one it acted on.
    quint64 focusRequest() const { return m_focusRequest; }
    quint64 focusAnswered() const { return m_focusAnswered; }
    void setFocusAnswered(quint64 request) { m_focusAnswered = request; }
    // From an opening until the field has the keyboard, plain typing anywhere in the application edits the
    // query (the first key replaces the old one), so that a word typed at once is not lost to the view the
    // keyboard was in while find builds. The field ends it when it takes the keyboard.
    bool catchesTyping() const { return m_catchesTyping; }
    // Whether the person typed into the query since the last opening: the field then keeps the typed word
    // rather than selecting it.
    bool typedSinceOpening() const { return m_typedSinceOpening; }
    void keyboardTaken();
    // Raised whenever a match is made current.
    quint64 scrollRequest() const { return m_scrollRequest; }

    bool isShowing() const { return m_session.has_value(); }
    bool isShowing(const SessionKey& key) const { return m_session == key; }
    // The newest match is 1, the oldest the number of matches.
    std::optional<qsizetype> currentNumber() const;
    std::optional<Match> currentMatch() const;
    std::optional<TurnHighlights> highlights(qint64 turn) const;

    // Opens find for `key` and asks for the keyboard; `seed` is the conversation already read, if any.
    void show(const SessionKey& key, const QList<ConversationTurn>& seed = {});
    void showOlder();
    void showNewer();
    // Closes find; the query stays for the next opening.
    void hide();
    // The open conversation grew: the next search reads it again.
    void conversationChanged(const SessionKey& key);
    // The open session moved on to another segment of its thread.
    void follow(const SessionKey& from, const SessionKey& to);
    void setQuery(const QString& query);

    // The matches of `query` in `turns` (newest first), in reading order, keeping the `limit` newest.
    // Stops early, with what it has, once `token` is cancelled.
    static Scan scan(const QString& query, const QList<ConversationTurn>& turns, qsizetype limit,
                     const CancellationToken& token = CancellationToken());
    // The same matches as `scan`, the turns scanned in parts side by side on the pool's threads when they
    // are many; the calling thread takes every part no other thread began.
    static Scan scanInParts(const QString& query, const QList<ConversationTurn>& turns, qsizetype limit,
                            const CancellationToken& token = CancellationToken());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void sessionChanged();
    void queryChanged();
    void turnsChanged();
    void readingChanged();
    void matchesChanged();
    void answeredChanged();
    void isTruncatedChanged();
    void currentChanged();
    void focusRequestChanged();
    void scrollRequestChanged();
    void matchesByTurnChanged();

private:
    struct Task {
        std::shared_ptr<CancellationSource> cancel;
        // Finished when the task ends, however it ends.
        QFuture<void> done;
    };
    struct Anchor {
        Position position;
        QString query;
    };

    void run(bool forceRead);
    void startRead(const SessionKey& key);
    void land(QList<ConversationTurn> turns, Reading outcome, quint64 changes);
    void place(QList<ConversationTurn> turns);
    void clearMatches();
    void apply(const Scan& scan, const QString& query);
    void select(qsizetype index);
    void stopTasks();
    std::optional<Position> position(const Match& match) const;

    void setSession(std::optional<SessionKey> session);
    void setReading(Reading reading);
    void setCurrent(std::optional<qsizetype> current);

    static QCoro::Task<void> reading(QPointer<SessionFind> self, Read read, SessionKey key, quint64 changes,
                                     CancellationToken token, std::shared_ptr<QPromise<void>> done);
    static QCoro::Task<void> searching(QPointer<SessionFind> self, std::optional<QFuture<void>> read,
                                       SessionKey key, QString query, CancellationToken token);

    std::optional<SessionKey> m_session;
    QString m_query;
    QList<ConversationTurn> m_turns;
    Reading m_reading = Reading::reading;
    QList<Match> m_matches;
    std::optional<QString> m_answered;
    bool m_isTruncated = false;
    std::optional<qsizetype> m_current;
    quint64 m_focusRequest = 0;
    quint64 m_focusAnswered = 0;
    bool m_catchesTyping = false;
    QElapsedTimer m_openedAt;
    bool m_typedSinceOpening = false;
    quint64 m_scrollRequest = 0;
    QHash<qint64, QList<TextRange>> m_matchesByTurn;
    Read m_read;
    quint64 m_changes = 0;
    quint64 m_changesRead = 0;
    std::optional<Task> m_reader;
    std::optional<Task> m_search;
    quint64 m_generation = 0;
    QHash<qint64, QString> m_texts;
    std::optional<Anchor> m_anchor;
};

size_t qHash(const SessionFind::Match& match, size_t seed = 0) noexcept;

} // namespace corvane

// The quick switcher of a window, in a real window under its own Xvfb (when DISPLAY is unset), over an index
// of 10,000 sessions and 1,000,000 prompts (the data set StoreBench builds, ingested through the real path).
//
// First, for ten words each of the rare, common and short kinds: the last letter is typed into the switcher's
// field, and the time from that key press to the painted result list, less the 0.12 s debounce, is set
// against the store's `search` for the same text awaited directly in the same run (goal: ratio of medians at
// most 1.3). Then a letter that changes the folders section, matched from the switcher's cache: key press to
// its painted frame (goal: within 16 ms). Then twelve letters typed at eight a second while a precise 1 ms
// timer measures the longest main-thread stall (goal: under 16 ms).
//
// Last, find in a conversation of 20,000 turns holding a word 8,000 times: from the key press that enters the
// word to the current match highlighted in the painted list, against the same scan run directly on one thread
// (goal: ratio at most 1.5). The word arrives in one key event, as an input method commits it, so that no
// prefix of it was searched before.
//
//   SwitcherBench [database-file]: a file that already holds the full data set is measured without ingesting.

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchHeavyIndex.h"
#include "BenchRandom.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Overview/FindField.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Switcher/SessionSwitcherView.h"
#include "CorvaneUI/Workspace/ConversationList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using bench::median;
using bench::ms;
using bench::settle;
using bench::heavy::commonWords;
using bench::heavy::promptsPerSession;
using bench::heavy::sessionCount;
using Clock = std::chrono::steady_clock;
using bench::StallWatch;

namespace {

// Waits on the event loop, looking every millisecond: a loop turned by hand would keep one of the cores
// the searches and the scan run on busy the whole time they are timed.
template <class Done>
void spinUntil(Done done) {
    bench::idleUntil(done);
}

// Notes the first paint, after it was armed, of any widget inside `root`.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* root)
        : m_root(root) {
        qApp->installEventFilter(this);
    }
    void arm() {
        m_armed = true;
        m_painted.reset();
    }
    void disarm() {
        m_armed = false;
        m_painted.reset();
    }
    bool painted() const { return m_painted.has_value(); }
    Clock::time_point when() const { return *m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_armed && !m_painted && event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == m_root || m_root->isAncestorOf(static_cast<QWidget*>(watched))))
            m_painted = Clock::now();
        return false;
    }

private:
    QWidget* m_root;
    bool m_armed = false;
    std::optional<Clock::time_point> m_painted;
};

void press(QWidget* target, QChar letter) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(target, &up);
}

QString findTurnText(int index) {
    QString text = QStringLiteral("Turn %1: ").arg(index);
    for (int word = 0; word < 12 + index % 30; ++word)
        text += QStringLiteral("words ");
    // 8,000 of the 20,000 turns hold the word once.
    if (index % 5 < 2) text += QStringLiteral("quokka ");
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    {
        QApplication app(argc, argv);
        QTemporaryDir folder;
        const QStringList arguments = app.arguments();
        const QString path =
            arguments.size() > 1 ? arguments[1] : folder.filePath(QStringLiteral("corvane.sqlite"));
        auto storeClock = std::make_shared<SystemWallClock>();
        SystemWallClock& clock = *storeClock;
        SQLiteSessionStore store(bench::await(CorvaneDatabase::open(path)), storeClock);
        const auto stored = store.database().writer()->readNow([](SQLite::Database& db) {
            return db.execAndGet("SELECT COUNT(*) FROM session_queries").getInt64();
        });
        if (stored == 0) {
            const auto start = Clock::now();
            bench::Random random;
            bench::heavy::ingest(store, clock.now(), random);
            std::printf("ingest: %d sessions, %d prompts in %.1f s\n", sessionCount,
                        sessionCount * promptsPerSession, ms(Clock::now() - start) / 1000);
        } else if (stored != std::int64_t(sessionCount) * promptsPerSession) {
            std::fprintf(stderr, "%s holds a partial data set; remove it first\n", qPrintable(path));
            return 1;
        }

        SessionSwitcherModel switcher(
            store, SessionSwitcherModel::windowLimit, SessionSwitcherModel::windowDebounce,
            std::make_shared<LocalSubfolders>(1s), QStringLiteral("/home/me"), clock);
        // Connected before the view's own, so that it notes the answer before the list is rebuilt.
        std::optional<Clock::time_point> answered;
        QObject::connect(&switcher, &SessionSwitcherModel::resultsChanged, &switcher, [&] {
            if (!answered) answered = Clock::now();
        });
        SessionSwitcherView::Host host;
        host.isVisible = [] { return true; };
        host.hide = [] {};
        host.openSelection = [](bool) {};
        host.shownPath = [](const ProjectRef& folder) { return folder.path; };
        host.shownChoicePath = [](const FolderChoice& choice) { return choice.path().value_or(QString()); };
        host.now = [&clock] { return clock.now(); };
        QWidget window;
        window.setWindowTitle(QStringLiteral("Switcher"));
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new SessionSwitcherView(switcher, host, &window);
        layout->addWidget(panel);
        layout->addStretch();
        window.resize(700, 600);
        window.show();
        switcher.start();
        spinUntil([&] { return !switcher.isLoadingList() && !switcher.isSearching(); });
        QApplication::setActiveWindow(&window);
        panel->field().setFocus();
        settle();
        QLineEdit& field = panel->field();
        PaintWatch paint(&window);

        // The answer of a search is applied just before the search ends; the next frame shows it.
        const auto setQuery = [&](const QString& text) {
            field.setText(text);
            switcher.setQuery(text);
            spinUntil([&] { return !switcher.isSearching(); });
            bench::await(store.keptPhrases().settled());
            settle();
        };
        bool searchEnded = false;
        const QMetaObject::Connection searchWatch =
            QObject::connect(&switcher, &SessionSwitcherModel::isSearchingChanged, &window, [&] {
                if (!switcher.isSearching()) {
                    searchEnded = true;
                    paint.arm();
                }
            });
        // Warms the folder cache, as any earlier search of the opening would.
        setQuery(QStringLiteral("fix"));

        // Of each typed word: from the answer to the painted list (the list rebuilt, laid out and painted).
        std::vector<double> shownParts;
        const auto typedLast = [&](const QString& word) {
            setQuery(word.chopped(1));
            searchEnded = false;
            paint.disarm();
            answered.reset();
            const auto start = Clock::now();
            press(&field, word.back());
            spinUntil([&] { return searchEnded; });
            if (!answered) answered = Clock::now();
            // An answer equal to the prefix's paints nothing new: the answer is then what is shown.
            const auto ended = Clock::now();
            QElapsedTimer waited;
            waited.start();
            spinUntil([&] { return paint.painted() || waited.elapsed() > 100; });
            const auto shown = paint.painted() ? paint.when() : ended;
            shownParts.push_back(ms(shown - *answered));
            return ms(shown - start) - double(SessionSwitcherModel::windowDebounce.count());
        };
        qsizetype directHits = 0;
        const auto direct = [&](const QString& word) {
            const auto start = Clock::now();
            directHits = bench::await(store.search(word, SessionSwitcherModel::windowLimit)).size();
            return ms(Clock::now() - start);
        };

        struct Kind {
            const char* label;
            std::function<QString(int)> word;
        };
        const Kind kinds[] = {
            {"rare", [](int i) { return QStringLiteral("token%1x%2").arg(i * 97 % 997).arg(i % 7); }},
            {"common",
             [](int i) {
                 return QString::fromLatin1(commonWords[i % std::size(commonWords)]) + QLatin1Char(' ') +
                        QString::fromLatin1(commonWords[(i * 5 + 3) % std::size(commonWords)]);
             }},
            {"short", [](int i) { return QStringLiteral("fi %1").arg(i); }},
        };
        for (const Kind& kind : kinds) {
            // Each text searched once first, and the kept records it asks for built, so that both sides meet
            // the same warm index.
            for (int i = 0; i < 10; ++i)
                direct(kind.word(i));
            bench::await(store.keptPhrases().settled());
            std::vector<double> typed;
            std::vector<double> awaited;
            shownParts.clear();
            int withHits = 0;
            for (int i = 0; i < 10; ++i) {
                const QString word = kind.word(i);
                typed.push_back(typedLast(word));
                awaited.push_back(direct(word));
                withHits += directHits > 0;
            }
            // Rare and common words are all in the index; short ones need not be.
            if (std::strcmp(kind.label, "short") != 0)
                bench::expectWork((QByteArray(kind.label) + " words").constData(), withHits, 10,
                                  "searches with hits");
            const double t = median(typed);
            const double d = median(awaited);
            std::printf(
                "%-6s words: key press to painted list less the debounce: median %.1f ms (most %.1f); "
                "store search awaited directly: median %.1f ms; ratio %.2f (goal at most 1.3)\n",
                kind.label, t, *std::max_element(typed.begin(), typed.end()), d, t / d);
            std::printf("       of which the answer to the painted list: median %.1f ms\n",
                        median(shownParts));
        }

        QObject::disconnect(searchWatch);
        // The folders section follows the key at once, from the cache that the opening's first search of a
        // typed text fills (a single letter, all an opening's first key can type, matches no folder).
        {
            std::vector<double> times;
            bool changed = true;
            int changedKeys = 0;
            for (int i = 0; i < 10; ++i) {
                setQuery(QStringLiteral("project-"));
                const QList<FolderChoice> before = switcher.folders();
                bool foldersChanged = false;
                const QMetaObject::Connection noted =
                    QObject::connect(&switcher, &SessionSwitcherModel::foldersChanged, &window, [&] {
                        if (!foldersChanged) paint.arm();
                        foldersChanged = true;
                    });
                paint.disarm();
                const auto start = Clock::now();
                press(&field, QChar(u'1' + i % 9));
                QElapsedTimer waited;
                waited.start();
                spinUntil([&] { return paint.painted() || waited.elapsed() > 1000; });
                QObject::disconnect(noted);
                changed = changed && foldersChanged && paint.painted();
                changedKeys += foldersChanged && paint.painted();
                times.push_back(paint.painted() ? ms(paint.when() - start) : 1000.0);
                spinUntil([&] { return !switcher.isSearching(); });
            }
            std::printf("folders section from the cache: key press to painted frame: median %.1f ms, most "
                        "%.1f ms (goal within 16 ms)%s\n",
                        median(times), *std::max_element(times.begin(), times.end()),
                        changed ? "" : " (some keys changed no folders)");
            bench::expectWork("folders section from the cache", changedKeys, 10,
                              "keys that changed and painted the folders");
        }

        // Twelve letters at eight a second.
        {
            setQuery(QString());
            StallWatch stalls;
            const QString text = QStringLiteral("fix the buil");
            stalls.start();
            for (const QChar letter : text) {
                press(&field, letter);
                QElapsedTimer step;
                step.start();
                spinUntil([&] { return step.elapsed() >= 125; });
            }
            spinUntil([&] { return !switcher.isSearching(); });
            settle();
            std::printf(
                "longest main-thread stall while typing \"%s\" at 8 keys/s: %.1f ms (goal under 16 ms)\n",
                qPrintable(text), ms(stalls.stop()));
        }
        window.hide();

        // Find in a conversation of 20,000 turns.
        {
            constexpr int turnCount = 20000;
            QList<ConversationTurn> turns;
            for (int i = 0; i < turnCount; ++i)
                turns.append(
                    {.offsetFromEnd = i,
                     .role = i % 2 ? ConversationTurn::Role::user : ConversationTurn::Role::assistant,
                     .text = findTurnText(i),
                     .segment = 1});
            const QString word = QStringLiteral("quokka");
            std::vector<double> scans;
            qsizetype found = 0;
            for (int i = 0; i < 5; ++i) {
                const auto start = Clock::now();
                found = SessionFind::scan(word, turns, SessionFind::matchLimit).matches.size();
                scans.push_back(ms(Clock::now() - start));
            }
            const double scanTime = *std::min_element(scans.begin(), scans.end());

            std::vector<double> highlights;
            bool highlighted = true;
            for (int round = 0; round < 5; ++round) {
                const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:find-%1").arg(round));
                SessionFind find([turns](SessionKey) -> QCoro::Task<ConversationTurns> {
                    co_return ConversationTurns{.turns = turns, .isComplete = true};
                });
                QWidget findWindow;
                auto* findLayout = new QVBoxLayout(&findWindow);
                auto* findField = new FindField(
                    find, [] {}, &findWindow);
                auto* list = new ConversationList(&findWindow);
                findLayout->addWidget(findField);
                findLayout->addWidget(list);
                findWindow.resize(760, 760);
                list->setContent(turns, std::nullopt, key, &find);
                findWindow.show();
                find.show(key);
                spinUntil([&] { return find.reading() == SessionFind::Reading::read; });
                QApplication::setActiveWindow(&findWindow);
                findField->setFocus();
                settle();
                PaintWatch listPaint(list);
                bool current = false;
                QObject::connect(&find, &SessionFind::currentChanged, &findWindow, [&] {
                    if (find.current() && !current) {
                        current = true;
                        listPaint.arm();
                    }
                });
                const auto start = Clock::now();
                QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, word);
                QCoreApplication::sendEvent(findField, &down);
                QElapsedTimer waited;
                waited.start();
                spinUntil([&] { return listPaint.painted() || waited.elapsed() > 5000; });
                highlighted = highlighted && listPaint.painted();
                highlights.push_back(listPaint.painted() ? ms(listPaint.when() - start) : 5000.0);
                settle();
            }
            const double best = *std::min_element(highlights.begin(), highlights.end());
            int highlightedRounds = 0;
            for (const double highlight : highlights)
                highlightedRounds += highlight < 5000.0;
            bench::expectWork("find in a conversation", highlightedRounds, 5, "current matches highlighted");
            bench::expectWork("find's scan on one thread", found,
                              std::min<qsizetype>(8000, SessionFind::matchLimit), "matches");
            std::printf("find \"%s\" in %d turns (%lld matches kept): key press to the current match "
                        "highlighted: best %.1f ms, median %.1f ms%s; the scan on one thread: %.1f ms; ratio "
                        "%.2f (goal at most 1.5)\n",
                        qPrintable(word), turnCount, static_cast<long long>(found), best, median(highlights),
                        highlighted ? "" : " (NOT highlighted)", scanTime, best / scanTime);
        }
    }
    return bench::workStatus();
}

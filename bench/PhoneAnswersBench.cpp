// The phone console's answers over an index of 10,000 sessions in 200 folders with a year of prompts, 300
// of them holding one rare word, and 30 sessions held by the runner. Alternated in one run, median of the
// rounds:
// - "list" answered by `respond` against the store's own listing with the same filter (limit 400) and its
//   prompt activity (goal: ratio at most 1.5);
// - "search" of the rare word answered by `respond` against the store's `search` for it with the limit 200
//   (goal: ratio at most 1.3);
// - the places with the current tier against the store's unlimited listing and the folders found in it
//   (goal: ratio at most 1.5), with the time of the store's prompt activity alone, which the tier reads.
//
//   PhoneAnswersBench [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchWindow.h"

#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/FolderSearch.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;

namespace {

constexpr int sessionCount = 10'000;
constexpr int folderCount = 200;
constexpr int rareCount = 300;
constexpr int heldCount = 30;
constexpr int batchSize = 500;
const QString rareWord = QStringLiteral("quokka");

size_t sink = 0;

// Ingests the sessions through the store's own path: one prompt each, spread over the last year.
void ingest(SQLiteSessionStore& store, Date now) {
    for (int start = 0; start < sessionCount; start += batchSize) {
        DiscoveryBatch batch;
        IngestionStore::ProjectsByFolder projects;
        QueryChunk chunk;
        chunk.source = QuerySource{QStringLiteral("bench-%1").arg(start), ProviderID::claudeCode,
                                   QuerySource::Kind::sharedHistory, QStringLiteral("/bench/history-%1").arg(start)};
        chunk.mode = QueryChunk::Mode::replaceAll;
        chunk.cursor.inode = 1;
        chunk.cursor.byteOffset = 100;
        for (int i = start; i < std::min(sessionCount, start + batchSize); ++i) {
            const QString id = QStringLiteral("bench-%1").arg(i);
            const SessionKey key = SessionKey::session(ProviderInstance::local(ProviderID::claudeCode), ProviderSessionID(id));
            const QString folder = QStringLiteral("/home/p/work/project-%1").arg(i % folderCount);
            DiscoveredSession session{key, ProviderID::claudeCode, ProviderSessionID(id)};
            session.workingDirectory = folder;
            session.projectDirectory = folder;
            session.lastActivityAt = now.addingSeconds(-double(i) * 365 * 86400 / sessionCount);
            session.createdAt = session.lastActivityAt.addingSeconds(-60);
            session.origin = SessionOrigin::interactive;
            session.providerTitle = QStringLiteral("Session %1").arg(i);
            session.transcriptPath = QStringLiteral("/bench/") + id + QStringLiteral(".jsonl");
            batch.sessions.append(session);
            projects.insert(folder, ProjectRef{.path = folder});
            const QString text = i % (sessionCount / rareCount) == 0 && i / (sessionCount / rareCount) < rareCount
                                     ? QStringLiteral("look at the %1 in the build").arg(rareWord)
                                     : QStringLiteral("fix the build of part %1").arg(i);
            chunk.queries.insert(key, {UserQuery(0, text, std::nullopt, session.lastActivityAt)});
        }
        batch.queryChunks.append(chunk);
        bench::await(store.apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode), projects, std::nullopt));
    }
}

// The median seconds of `work` and of `reference`, run one after the other each round.
std::pair<double, double> alternated(int rounds, const std::function<void()>& work, const std::function<void()>& reference) {
    std::vector<double> worked;
    std::vector<double> referred;
    for (int round = 0; round < rounds; ++round) {
        worked.push_back(bench::seconds(work));
        referred.push_back(bench::seconds(reference));
    }
    return {bench::median(worked), bench::median(referred)};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::system("uptime");

    QTemporaryDir folder;
    bench::SilentRunner silent;
    SessionRunner& runner = silent.runner;
    for (int i = 0; i < heldCount; ++i) {
        const SessionRunner::Running entry = bench::heldEntry(i, false);
        runner.record(entry, entry.session);
    }
    auto clock = silent.clock;
    SQLiteSessionStore store(bench::await(CorvaneDatabase::open(QDir(folder.path()).filePath("index.sqlite"))), clock);
    ingest(store, clock->now());
    UserDefaults defaults(QDir(folder.path()).filePath("defaults.json"));
    AppSettings settings(defaults, QStringLiteral("/home/p"));
    settings.setFoldsEarlierSessions(true);
    UserProjects projects(store);
    PhoneConsole console(PhoneConsole::Services{.sessions = &runner,
                                                .store = &store,
                                                .userProjects = &projects,
                                                .settings = &settings,
                                                .folder = folder.path(),
                                                .home = QStringLiteral("/home/p"),
                                                .defaults = &defaults,
                                                .ticks = false,
                                                .clock = clock});

    // list
    SessionFilter recent;
    recent.providers = {ProviderID::claudeCode};
    recent.limit = 400;
    qsizetype listed = 0;
    qsizetype stored = 0;
    const auto [listing, listReference] = alternated(
        rounds,
        [&] {
            sink += bench::await(console.respond(QStringLiteral("list"))).answer.size();
            listed += console.lastListing() ? console.lastListing()->listing.items().size() : 0;
        },
        [&] {
            stored += bench::await(store.sessions(recent)).size();
            sink += bench::await(store.listActivity()).promptTimes.size();
        });
    bench::figure("list answered", listing / listReference, "ratio", bench::atMost(1.5));
    std::printf("list: %.2f ms answered, %.2f ms the store's listing and activity\n", listing * 1e3, listReference * 1e3);
    // The held sessions, then the 50 most recent of the current tier.
    bench::expectWork("list answered", listed, qsizetype(rounds) * (heldCount + 50), "rows listed");
    bench::expectWork("list reference", stored, qsizetype(rounds) * 400, "sessions listed");

    // search
    qsizetype found = 0;
    qsizetype hits = 0;
    const auto [searching, searchReference] = alternated(
        rounds,
        [&] {
            sink += bench::await(console.respond(QStringLiteral("search ") + rareWord)).answer.size();
            found += console.lastListing() ? console.lastListing()->listing.items().size() : 0;
        },
        [&] { hits += bench::await(store.search(rareWord, 200)).size(); });
    bench::figure("search answered", searching / searchReference, "ratio", bench::atMost(1.3));
    std::printf("search: %.2f ms answered, %.2f ms the store's search\n", searching * 1e3, searchReference * 1e3);
    bench::expectWork("search answered", found, qsizetype(rounds) * 30, "rows listed");
    bench::expectWork("search reference", hits, qsizetype(rounds) * 200, "hits");

    // places
    SessionFilter everything;
    qsizetype places = 0;
    qsizetype folders = 0;
    const auto [gathering, placesReference] = alternated(
        rounds,
        [&] {
            const PhoneConsole::Places gathered = bench::await(console.places(true));
            places += gathered.folders.size();
            sink += gathered.currentFolders.size();
        },
        [&] { folders += FolderSearch::folders(bench::await(store.sessions(everything))).size(); });
    bench::figure("places with the current tier", gathering / placesReference, "ratio", bench::atMost(1.5));
    std::printf("places: %.2f ms gathered, %.2f ms the store's listing and its folders\n", gathering * 1e3,
                placesReference * 1e3);
    // The tier needs the prompt activity, which the reference does not read: its own time, for scale.
    std::vector<double> activity;
    for (int round = 0; round < rounds; ++round)
        activity.push_back(bench::seconds([&] { sink += bench::await(store.listActivity()).promptTimes.size(); }));
    std::printf("the store's prompt activity alone: %.2f ms\n", bench::median(activity) * 1e3);
    bench::expectWork("places", places, qsizetype(rounds) * folderCount, "folders");
    bench::expectWork("places reference", folders, qsizetype(rounds) * folderCount, "folders");

    std::system("uptime");
    std::printf("(%zu)\n", sink % 2);
    return bench::workStatus();
}

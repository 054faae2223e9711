#pragma once

#include "BenchRandom.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

#include <iterator>

// A heavy user's Claude Code home as the agent writes it, the same in every bench that reads one: 10,000
// transcripts of sessions in 200 folders, each a varied number of prompts of varied length with the
// agent's reply, a tool call and the tool's result.
namespace corvane::bench::realShaped {

constexpr int sessionCount = 10000;
constexpr int folderCount = 200;

// Words the prompts and replies are made of: an agent's sessions are mostly short asks with now and then a
// long one (a pasted log, a plan), and replies several times longer.
inline const char* const words[] = {
    "fix",  "the",   "failing", "test",   "in",     "module", "please", "add",    "a",      "check",
    "for",  "empty", "input",   "and",    "run",    "build",  "again",  "why",    "does",   "this",
    "return", "null", "when",   "the",    "file",   "is",     "missing", "make",  "parser", "handle",
    "quotes", "rename", "to",   "config", "review", "diff",   "explain", "error", "stack",  "trace"};

// `n` words from `random`, as one line of text.
inline QByteArray wordsOf(Random& random, int n) {
    QByteArray text;
    for (int i = 0; i < n; ++i) {
        if (i) text += ' ';
        text += words[random.below(int(std::size(words)))];
    }
    return text;
}

// How many words a prompt has: most a line or two, one in ten a pasted page.
inline int promptLength(Random& random) {
    return random.below(10) == 0 ? 150 + random.below(400) : 4 + random.below(40);
}

// A transcript of `session` in `folder`, the `number`th newest, each 150 s older than the one before: a
// varied number of prompts (most sessions a few, some dozens), each of varied length, with the agent's
// reply, a tool call and its result.
inline QByteArray transcript(const QString& session, const QString& folder, int number, Random& random) {
    const QByteArray id = session.toUtf8();
    const QByteArray cwd = folder.toUtf8();
    const int turns = random.below(4) == 0 ? 20 + random.below(60) : 1 + random.below(12);
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-150LL * number - 60LL * turns - 600);
    QByteArray text;
    for (int turn = 0; turn < turns; ++turn) {
        const auto at = [&](int seconds) {
            return start.addSecs(turn * 60 + seconds).toString(Qt::ISODateWithMs).toUtf8();
        };
        const QByteArray common = R"(","cwd":")" + cwd + R"(","gitBranch":"main","entrypoint":"cli",)"
                                  R"("version":"2.0.1","sessionId":")" + id + R"(","uuid":"u)" +
                                  QByteArray::number(turn);
        text += R"({"type":"user","message":{"role":"user","content":")" + wordsOf(random, promptLength(random)) +
                R"("},"timestamp":")" + at(0) + common + "\"}\n";
        text += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"tool_use","id":"t)" +
                QByteArray::number(turn) + R"(","name":"Bash","input":{"command":"make test"}}],"usage":)"
                R"({"input_tokens":10,"output_tokens":20}},"timestamp":")" + at(10) + common + "a\"}\n";
        text += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t)" +
                QByteArray::number(turn) + R"(","content":")" + wordsOf(random, 20 + random.below(200)) +
                R"("}]},"timestamp":")" + at(20) + common + "r\"}\n";
        text += R"({"type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" +
                wordsOf(random, 30 + random.below(150)) +
                R"("}],"usage":{"input_tokens":10,"output_tokens":20}},"timestamp":")" + at(30) + common +
                "b\"}\n";
    }
    return text;
}

// The transcripts under `claude`/projects of sessions in `folderCount` folders of `work` (made here), the
// newest now; their bytes in all, or -1 when one could not be written.
inline qint64 writeTranscripts(const QString& claude, const QString& work, int count = sessionCount) {
    Random random;
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        const QString folder = work + QStringLiteral("/project-%1").arg(i % folderCount);
        const QString projects = claude + QStringLiteral("/projects/") + QString(folder).replace(u'/', u'-');
        if (i < folderCount && !(QDir().mkpath(projects) && QDir().mkpath(folder))) return -1;
        const QString session = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 10, QChar(u'0'));
        QFile file(projects + u'/' + session + QStringLiteral(".jsonl"));
        const qint64 written = file.open(QIODevice::WriteOnly) ? file.write(transcript(session, folder, i, random)) : -1;
        if (written < 0) return -1;
        total += written;
    }
    return total;
}

} // namespace corvane::bench::realShaped

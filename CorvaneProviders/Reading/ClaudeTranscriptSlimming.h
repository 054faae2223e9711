#pragma once

#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneModel/Providers/StorageSlimming.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// Slims the mirrored copies of Claude Code's conversation transcripts line by line: hidden
// reasoning, pasted images, tool output and tool-use results are emptied, request replays left
// out. Bytes that are not emptied stay exactly as written.
class ClaudeTranscriptSlimming final : public StorageSlimming {
public:
    enum class Rule { requestReplay, thinking, redactedThinking, image, toolResult, toolUseResult };
    static QList<Rule> allRules();

    qint64 version() const override { return 1; }
    bool slims(const StoragePattern& pattern) const override;
    // The line to keep in place of `line` (without its line feed); none to leave it out.
    std::optional<QByteArray> slimmed(const QByteArray& line) const override;

    static QList<std::pair<Rule, JSONLine::Value>> emptied(const JSONLine::Value& root);
    static bool isRequestReplay(const JSONLine::Value& root);
};

QString toRaw(ClaudeTranscriptSlimming::Rule rule);

} // namespace corvane

#pragma once

#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneModel/Providers/StorageSlimming.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// Slims the mirrored copies of Codex's rollouts line by line: tool-call outputs, encrypted
// reasoning, input images and finished commands' outputs are emptied. No line is ever left out.
class CodexRolloutSlimming final : public StorageSlimming {
public:
    enum class Rule { callOutput, encryptedReasoning, inputImage, commandOutput };
    static QList<Rule> allRules();
    // The members emptied in a finished command, in this order.
    static const QList<QByteArrayView>& commandOutputs();

    qint64 version() const override { return 1; }
    bool slims(const StoragePattern& pattern) const override;
    std::optional<QByteArray> slimmed(const QByteArray& line) const override;

    static QList<std::pair<Rule, JSONLine::Value>> emptied(const JSONLine::Value& root);
};

QString toRaw(CodexRolloutSlimming::Rule rule);

} // namespace corvane

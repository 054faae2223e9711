#pragma once

#include <QByteArrayView>
#include <QStringList>

namespace corvane {

// The Artifact publish calls of one assistant line of a Claude Code transcript.
struct ClaudeArtifactCalls {
    // The tool-use identifiers of the publish calls, in block order.
    QStringList publishes;

    // The member exactly as Claude Code writes it: "name":"Artifact".
    static QByteArrayView toolName();
    // A plain byte search, so that only lines naming the tool are decoded a second time.
    static bool mayName(QByteArrayView line);
    // Throws a DecodingError when a strict member is malformed (a content that is not an array…).
    static ClaudeArtifactCalls decode(QByteArrayView line);
};

} // namespace corvane

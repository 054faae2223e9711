#pragma once

// Where a framed script's answer ends (RemoteScript.h). The frame prints an end mark once the body has ended,
// so that what the login shell prints after the script (logout files, a shell that prints around every
// command) is told apart from the answer, as the start mark tells apart what it prints before.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

namespace RemoteScriptFrame {

// A token no body prints: "CORVANE_END_" and 32 lower-case hexadecimal digits drawn from the start mark.
QByteArray endMark(const QString& startMark);

// What a run printed between the frame's marks.
struct Answer {
    QByteArray bytes;
    // The end mark came: the body ran to its end, and nothing it printed is missing.
    bool isWhole = false;
    bool operator==(const Answer&) const = default;
};
// Every byte after the first occurrence of the start mark followed by a line feed, up to the first end mark
// after it (all of them while it has not come); nothing when the start mark never came.
std::optional<Answer> answer(const QByteArray& output, const QString& startMark);

} // namespace RemoteScriptFrame

// The end mark found in output read piece by piece (a channel's, or a run's as it streams): what comes before
// it is the script's, what follows it is not.
class RemoteScriptEnd {
public:
    explicit RemoteScriptEnd(const QString& startMark);
    // The bytes of `piece` before the end mark; the last few, while they may begin the mark, are held back
    // until the next piece tells. Nothing once the mark has come.
    QByteArray take(QByteArrayView piece);
    // What was held back, for output that ended without the mark.
    QByteArray rest();
    bool hasEnded() const { return m_ended; }

private:
    QByteArray m_mark;
    QByteArray m_held;
    bool m_ended = false;
};

} // namespace corvane

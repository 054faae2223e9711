#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

namespace corvane {

// Stands in front of the terminal engine's parser and finds the boundaries of escape sequences in a
// program's output, whatever the writes it arrives in. Ordinary text and sequences the parser handles
// well pass on in order; a string (OSC, DCS) is held back until its terminator has come and then
// handed on whole, because the parser loses the part of a string that came in an earlier write; a
// control sequence is held until its final byte so that the owner can take the few the parser drops.
class SequenceScanner {
public:
    // How a string ended: BEL, or ESC \ (string terminator).
    enum class Terminator { bell, stringTerminator };

    // A complete control sequence: ESC [ leader? parameters intermediates final.
    struct ControlSequence {
        char leader = 0; // one of < = > ?, or 0
        std::vector<int> parameters; // -1 for a parameter left out
        QByteArray intermediates;
        char final = 0;

        // The parameter at `index`, or `fallback` when it is missing.
        int parameter(size_t index, int fallback) const;
    };

    struct Handlers {
        // Bytes for the parser.
        std::function<void(QByteArrayView)> pass;
        // A complete OSC string (what follows ESC ] up to the terminator); true when it was taken.
        std::function<bool(QByteArrayView body, Terminator)> osc;
        // A complete control sequence with a private leader; true when it was taken. Sequences
        // without one are the parser's.
        std::function<bool(const ControlSequence&)> control;
        // ESC c, a full reset: after the parser has had it, the owner forgets the modes it keeps itself.
        std::function<void()> reset;
    };

    // A string longer than this is dropped whole.
    static constexpr qsizetype stringLimit = 1024 * 1024;

    explicit SequenceScanner(Handlers handlers);

    void feed(QByteArrayView bytes);

private:
    enum class State { ground, escape, control, oscString, passedString, ignoredString, stringEscape };

    void scan(QByteArrayView bytes);
    void flushGround(const char* begin, const char* end);
    // Bytes for the parser go out together: at the end of a feed, or before the owner is asked about
    // a sequence (its answer may depend on what the parser has seen).
    void emit(QByteArrayView bytes) { m_out.append(bytes); }
    void flush();
    void finishControl();
    void finishString(Terminator terminator);
    void appendToString(char byte);
    // Hands on what is held of a control sequence that the scanner will not take.
    void releaseControl();

    Handlers m_handlers;
    State m_state = State::ground;
    State m_stringState = State::ground; // the string state an ESC inside a string came from
    QByteArray m_held; // the sequence or string collected so far, its introducer included
    bool m_overflowed = false;
    QByteArray m_utf8Tail; // the start of a character whose end has not come yet
    QByteArray m_out;
};

} // namespace corvane

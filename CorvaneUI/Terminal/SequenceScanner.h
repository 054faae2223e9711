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
//
// It also keeps the parser (libvterm 0.1.4) inside what it survives: a control sequence of more than
// `parameterLimit` parameters overruns the parser's memory, so an SGR is split into several of the same
// meaning and any other is dropped; REP is expanded here, since the parser loops forever on one with
// nothing printed before it; an ESC's intermediates and a control sequence are cut at `controlLimit`
// bytes and dropped; C0 controls inside a string, which the parser would carry out, are removed; and
// text reaches it as valid UTF-8 only.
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
        // A complete DCS string (what follows ESC P up to the terminator); true when it was taken.
        // Optional.
        std::function<bool(QByteArrayView body, Terminator)> dcs;
        // A complete control sequence with a private leader; true when it was taken. Sequences
        // without one are the parser's.
        std::function<bool(const ControlSequence&)> control;
        // ESC c, a full reset: after the parser has had it, the owner forgets the modes it keeps itself.
        std::function<void()> reset;
        // The parser has just had a sequence that puts back a saved cursor (ESC 8, CSI u, or leaving
        // the alternate screen), which may lie outside a screen made smaller since. Optional.
        std::function<void()> cursorRestored;
    };

    // A string longer than this is dropped whole.
    static constexpr qsizetype stringLimit = 1024 * 1024;
    // The most parameters (sub-parameters included) a control sequence may hand the parser.
    static constexpr int parameterLimit = 16;
    // A control sequence, or an ESC with its intermediates, longer than this is dropped.
    static constexpr qsizetype controlLimit = 256;

    explicit SequenceScanner(Handlers handlers);

    void feed(QByteArrayView bytes);
    // The most characters one REP prints: a line's width keeps one short sequence from printing a
    // screenful. Below 1 counts as 1.
    void setRepeatLimit(int characters);
    // Bytes held back waiting for the rest of a sequence or string.
    qsizetype heldBytes() const { return m_held.size() + m_utf8Tail.size(); }

private:
    enum class State {
        ground,
        escape,
        control,
        discarded, // the rest of an overlong sequence, up to its final byte
        oscString,
        passedString,
        ignoredString,
        stringEscape,
    };

    void scan(QByteArrayView bytes);
    // Text for the parser; `inputEnds` when nothing of this feed follows it.
    void flushGround(const char* begin, const char* end, bool inputEnds);
    // Bytes for the parser go out together: at the end of a feed, or before the owner is asked about
    // a sequence (its answer may depend on what the parser has seen).
    void emit(QByteArrayView bytes) { m_out.append(bytes); }
    void flush();
    void finishControl();
    void finishString(Terminator terminator);
    void discard(char firstFinal);
    void notePrinted(const char* begin, const char* end);
    void passSelectGraphicRendition(QByteArrayView body);
    void repeat(const ControlSequence& sequence);
    void cursorRestored();

    Handlers m_handlers;
    State m_state = State::ground;
    State m_stringState = State::ground; // the string state an ESC inside a string came from
    QByteArray m_held; // the sequence or string collected so far, its introducer included
    bool m_overflowed = false;
    char m_discardUntil = 0x40; // the lowest final byte of the sequence being discarded
    QByteArray m_utf8Tail; // the start of a character whose end has not come yet
    QByteArray m_out;
    // The last character printed (a base and its combining marks), as UTF-8: what REP repeats.
    QByteArray m_lastPrinted;
    int m_repeatLimit = 80;
};

} // namespace corvane

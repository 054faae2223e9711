#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace corvane::RemoteQuoting {

// Why a text cannot go into a terminal command line, in declaration order.
enum class Refusal { singleQuote, backslash, exclamationMark, lineBreak, nul };

// "a single quote", "a backslash", "an exclamation mark", "a line break", "a NUL byte".
QString description(Refusal refusal);

// A refusal thrown by `terminalWord` and `terminalCommandLine`.
class RefusalError final : public std::exception {
public:
    explicit RefusalError(Refusal refusal);
    Refusal refusal() const { return m_refusal; }
    const char* what() const noexcept override { return m_what.constData(); }
    bool operator==(const RefusalError& other) const { return m_refusal == other.m_refusal; }

private:
    Refusal m_refusal;
    QByteArray m_what;
};

// The word in single quotes, every single quote inside written as '\'': the one way a word enters a
// shell script sent to another computer.
QString singleQuoted(const QString& word);

// A name a POSIX shell can export: an ASCII letter or "_", then ASCII letters, digits or "_".
bool isPortableName(const QString& name);

// Nothing when the text may stand between single quotes in a line that any login shell reads; otherwise
// the first offending character's refusal.
std::optional<Refusal> terminalRefusal(const QString& text);

// The text between single quotes, unescaped; throws `RefusalError`.
QString terminalWord(const QString& text);

// "exec" and each word as a terminal word; throws `RefusalError` for the first word refused. At least one word.
QString terminalCommandLine(const QStringList& words);

inline size_t qHash(Refusal refusal, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(refusal), seed);
}

} // namespace corvane::RemoteQuoting

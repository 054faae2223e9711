#pragma once

#include <QString>
#include <QStringList>

#include <utility>

namespace corvane::tmux {

// The words of a tmux command line. Built without an initializer list: g++ 12 cannot keep one alive
// across a co_await in the same expression.
template <class... Word>
QStringList words(Word&&... word) {
    QStringList list;
    list.reserve(sizeof...(word));
    (list.append(QString(std::forward<Word>(word))), ...);
    return list;
}

// tmux reads a final ";" of a word as the end of a command; sent as "\;" it stays part of the word.
inline QString escapingFinalSemicolon(QString word) {
    if (word.endsWith(u';')) {
        word.chop(1);
        word += QStringLiteral("\\;");
    }
    return word;
}

} // namespace corvane::tmux

#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvane {

// What a program's OSC 52 asks of the clipboard: to put text on it (`copy`), to read it (`query`,
// never answered), or nothing usable (`ignored`).
class ClipboardRequest {
public:
    enum class Kind { copy, query, ignored };

    static ClipboardRequest copy(QString text) { return ClipboardRequest(Kind::copy, std::move(text)); }
    static ClipboardRequest query() { return ClipboardRequest(Kind::query, {}); }
    static ClipboardRequest ignored() { return ClipboardRequest(Kind::ignored, {}); }

    // The payload after "52;": selection letters, ";", strict base64 of UTF-8 text. A write only for
    // the clipboard ("c", or no letters) with a non-empty text is a copy.
    static ClipboardRequest parse(QByteArrayView payload);

    Kind kind() const { return m_kind; }
    // The text of a copy.
    const QString& text() const { return m_text; }

    bool operator==(const ClipboardRequest&) const = default;

private:
    ClipboardRequest(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text;
};

// The number of characters a person sees in `text` (grapheme clusters).
int perceivedCharacters(const QString& text);

} // namespace corvane

#include "CorvaneCore/Platform/SessionMetadata.h"

#include <optional>

namespace corvane {

namespace {

bool isEscaped(char16_t c) {
    return c == u'%' || c < 0x20 || c == 0x7f;
}

std::optional<int> hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    return std::nullopt;
}

} // namespace

const QSet<QString>& SessionMetadata::names() {
    static const QSet<QString> known{
        QStringLiteral("CORVANE_EXECUTION_ID"),        QStringLiteral("CORVANE_PROVIDER"),
        QStringLiteral("CORVANE_LAUNCHED_AT"),         QStringLiteral("CORVANE_WORKING_DIRECTORY"),
        QStringLiteral("CORVANE_ROLE"),                QStringLiteral("CORVANE_SESSION_KEY"),
        QStringLiteral("CORVANE_REMOTE_CONTROL_NAME"), QStringLiteral("CORVANE_REJOINED_ENTRY"),
    };
    return known;
}

QString SessionMetadata::encoded(const QString& value) {
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        if (isEscaped(c.unicode()))
            text += u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0').toUpper();
        else
            text += c;
    }
    return text;
}

QString SessionMetadata::decoded(const QString& value) {
    if (!value.contains(u'%')) return value;
    QString text;
    text.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'%') {
            text += value[i];
            continue;
        }
        const auto high = i + 2 < value.size() ? hexDigit(value[i + 1]) : std::nullopt;
        const auto low = i + 2 < value.size() ? hexDigit(value[i + 2]) : std::nullopt;
        const char16_t c = high && low ? char16_t(*high * 16 + *low) : 0;
        // Only what `encoded` escapes: anything else is a value an earlier version wrote raw.
        if (!high || !low || !isEscaped(c)) return value;
        text += QChar(c);
        i += 2;
    }
    return text;
}

QMap<QString, QString> SessionMetadata::read(const QMap<QString, QString>& shown) {
    QMap<QString, QString> values;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        if (names().contains(it.key())) values.insert(it.key(), decoded(it.value()));
    return values;
}

} // namespace corvane

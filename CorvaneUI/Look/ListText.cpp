/*
 * Builds readable text from lists of names in two ways. One hands the items to ICU's list
 * formatter for the locale's own separators and conjunction, falling back to commas when ICU
 * fails; the other writes a fixed English sentence whatever the locale.
 */
#include "CorvaneUI/Look/ListText.h"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace corvane {

namespace {

// QString and ICU both hold UTF-16, so the units are copied without conversion.
icu::UnicodeString listIcuText(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// The C locale has no forms of its own; it writes as English does.
icu::Locale listIcuLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) return icu::Locale("en_US");
    return icu::Locale(locale.name().toUtf8().constData());
}

QString curlyQuotedProgram(const QString& name) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

} // namespace

QString joinedList(const QStringList& items, const QLocale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(listIcuLocale(locale), status));
    if (U_FAILURE(status) || !formatter) return items.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> parts;
    for (const QString& item : items)
        parts.push_back(listIcuText(item));
    icu::UnicodeString out;
    formatter->format(parts.data(), int32_t(parts.size()), out, status);
    if (U_FAILURE(status)) return items.join(QStringLiteral(", "));
    // The length is passed because ICU's buffer need not end in a null; the text is copied before
    // `out` goes.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// One program takes "is", several take "are": A, B and C give “A”, “B” and “C” are running, with
// no comma before "and".
QString runningSentence(const QStringList& programs) {
    if (programs.isEmpty()) return QStringLiteral("Something is running");
    if (programs.size() == 1) return curlyQuotedProgram(programs.first()) + QStringLiteral(" is running");
    QStringList leading;
    // Stops before the last program, which is added after "and".
    for (qsizetype i = 0; i + 1 < programs.size(); ++i)
        leading.append(curlyQuotedProgram(programs[i]));
    return leading.join(QStringLiteral(", ")) + QStringLiteral(" and ") + curlyQuotedProgram(programs.last()) +
           QStringLiteral(" are running");
}

} // namespace corvane

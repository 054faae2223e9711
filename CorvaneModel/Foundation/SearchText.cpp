#include "CorvaneModel/Foundation/SearchText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

namespace {

icu::UnicodeString toICU(QStringView text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString toQt(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The normaliser singletons are owned by ICU and safe to share between threads.
const icu::Normalizer2& normalizer(const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = instance(status);
    Q_ASSERT(U_SUCCESS(status) && n);
    return *n;
}

const icu::Normalizer2& nfc() {
    return normalizer(icu::Normalizer2::getNFCInstance);
}
const icu::Normalizer2& nfd() {
    return normalizer(icu::Normalizer2::getNFDInstance);
}
const icu::Normalizer2& nfkc() {
    return normalizer(icu::Normalizer2::getNFKCInstance);
}

void normalize(const icu::Normalizer2& n, icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    if (n.isNormalized(text, status) && U_SUCCESS(status)) return;
    status = U_ZERO_ERROR;
    icu::UnicodeString out = n.normalize(text, status);
    if (U_SUCCESS(status)) text = std::move(out);
}

// Full-width and half-width forms become the characters they are variants of.
void foldWidth(icu::UnicodeString& text) {
    icu::UnicodeString out;
    bool changed = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString decomposition;
        if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkc().getRawDecomposition(c, decomposition)) {
            out.append(decomposition);
            changed = true;
        } else {
            out.append(c);
        }
    }
    if (changed) text = std::move(out);
}

// Marks that only decorate a letter (accents, cedillas, breves…); spacing and letter-forming marks of
// other scripts stay, so their letters remain letters.
bool isDiacriticMark(UChar32 c) {
    return u_charType(c) == U_NON_SPACING_MARK && u_hasBinaryProperty(c, UCHAR_DIACRITIC);
}

void removeDiacritics(icu::UnicodeString& text) {
    normalize(nfd(), text);
    icu::UnicodeString out;
    bool changed = false;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        i += U16_LENGTH(c);
        if (isDiacriticMark(c))
            changed = true;
        else
            out.append(c);
    }
    if (changed) text = std::move(out);
}

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

icu::UnicodeString foldICU(QStringView text, SearchText::CompareOptions options) {
    icu::UnicodeString s = toICU(text);
    normalize(nfc(), s);
    if (options & SearchText::CompareOption::widthInsensitive) foldWidth(s);
    if (options & SearchText::CompareOption::caseInsensitive) s.foldCase(U_FOLD_CASE_DEFAULT);
    if (options & SearchText::CompareOption::diacriticInsensitive) removeDiacritics(s);
    // Folding may leave decomposed sequences behind (case folding of İ, the decomposition above).
    normalize(nfc(), s);
    return s;
}

// One character iterator per thread: making one is costly, using one is not thread-safe.
icu::BreakIterator* characterBreaks() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

// Calls `f(start, end)` for every extended grapheme cluster of `text`.
template <class F>
void forEachCharacter(const icu::UnicodeString& text, F f) {
    icu::BreakIterator* breaks = characterBreaks();
    if (!breaks) {
        // No break data: fall back to code points, which still splits text into whole scalars.
        for (int32_t i = 0; i < text.length();) {
            const int32_t next = text.moveIndex32(i, 1);
            f(i, next);
            i = next;
        }
        return;
    }
    breaks->setText(text);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        f(start, end);
}

bool isWordCharacter(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

QString SearchText::fold(QStringView text) {
    return fold(text, compareOptions);
}

QString SearchText::fold(const QString& text) {
    bool unchanged = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z')) {
            unchanged = false;
            break;
        }
    }
    return unchanged ? text : fold(QStringView(text), compareOptions);
}

QString SearchText::fold(QStringView text, CompareOptions options) {
    // Plain ASCII needs none of the Unicode tables; this is the common case for prompts.
    if (isAscii(text)) {
        QString out = text.toString();
        if (options & CompareOption::caseInsensitive)
            for (QChar& c : out)
                if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
        return out;
    }
    return toQt(foldICU(text, options));
}

QStringList SearchText::words(QStringView text) {
    const icu::UnicodeString folded = foldICU(text, compareOptions);
    QStringList words;
    int32_t wordStart = -1;
    int32_t wordEnd = -1;
    const auto flush = [&] {
        if (wordStart >= 0 && wordEnd > wordStart) {
            icu::UnicodeString word;
            folded.extractBetween(wordStart, wordEnd, word);
            words.append(toQt(word));
        }
        wordStart = -1;
    };
    forEachCharacter(folded, [&](int32_t start, int32_t end) {
        if (isWordCharacter(folded.char32At(start))) {
            if (wordStart < 0) wordStart = start;
            wordEnd = end;
        } else {
            flush();
        }
    });
    flush();
    return words;
}

namespace {

// A text folded one character at a time, with the character of the text each folded unit came from,
// so that a match in the folded text maps back onto whole characters.
struct FoldedText {
    QString folded;
    std::vector<std::pair<qsizetype, qsizetype>> origin;

    FoldedText(QStringView text, SearchText::CompareOptions options) {
        // Plain ASCII folds unit by unit, and its one character of two units is a line break of CR and
        // LF: no break iterator and no folding of each character apart (snippets of prompts come here).
        if (isAscii(text)) {
            folded = SearchText::fold(text, options);
            origin.reserve(static_cast<size_t>(text.size()));
            for (qsizetype i = 0; i < text.size(); ++i) {
                const bool lineBreak = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
                const qsizetype end = i + (lineBreak ? 2 : 1);
                origin.emplace_back(i, end);
                if (lineBreak) {
                    origin.emplace_back(i, end);
                    ++i;
                }
            }
            return;
        }
        const icu::UnicodeString original = toICU(text);
        folded.reserve(text.size());
        origin.reserve(static_cast<size_t>(text.size()));
        forEachCharacter(original, [&](int32_t start, int32_t end) {
            const QString piece = SearchText::fold(text.mid(start, end - start), options);
            folded.append(piece);
            for (qsizetype i = 0; i < piece.size(); ++i)
                origin.emplace_back(start, end);
        });
    }

    // The characters of the text that the folded units `at` to `at + length` came from.
    TextRange range(qsizetype at, qsizetype length) const {
        return {origin[static_cast<size_t>(at)].first, origin[static_cast<size_t>(at + length - 1)].second};
    }
};

} // namespace

QList<TextRange> SearchText::ranges(QStringView needle, QStringView text, CompareOptions options) {
    const QString foldedNeedle = fold(needle, options);
    if (foldedNeedle.isEmpty() || text.isEmpty()) return {};
    const FoldedText folded(text, options);

    QList<TextRange> found;
    qsizetype from = 0;
    while (from <= folded.folded.size() - foldedNeedle.size()) {
        const qsizetype at = folded.folded.indexOf(foldedNeedle, from);
        if (at < 0) break;
        const TextRange range = folded.range(at, foldedNeedle.size());
        // Two matches inside the folding of one character (the two s of ß) cover the same stretch.
        if (found.isEmpty() || range.start >= found.last().end) found.append(range);
        from = at + foldedNeedle.size();
    }
    return found;
}

QList<TextRange> SearchText::rangesFromEnd(QStringView needle, QStringView text, CompareOptions options) {
    const QString foldedNeedle = fold(needle, options);
    if (foldedNeedle.isEmpty() || text.isEmpty()) return {};
    const FoldedText folded(text, options);

    QList<TextRange> found;
    qsizetype end = folded.folded.size();
    while (end >= foldedNeedle.size()) {
        const qsizetype at = folded.folded.lastIndexOf(foldedNeedle, end - foldedNeedle.size());
        if (at < 0) break;
        const TextRange range = folded.range(at, foldedNeedle.size());
        found.append(range);
        if (range.start == 0) break;
        // The next match ends before this one's first character, wherever in its folding this began.
        end = at;
        while (end > 0 && folded.origin[static_cast<size_t>(end - 1)].first >= range.start) --end;
    }
    return found;
}

std::optional<TextRange> SearchText::range(QStringView needle, QStringView text, CompareOptions options) {
    const QList<TextRange> all = ranges(needle, text, options);
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}

namespace {

// Whether each UTF-16 unit of the text lies in a character of a word, judged as `words` judges it: by the
// character's first scalar.
std::vector<bool> wordUnits(QStringView text) {
    std::vector<bool> units(static_cast<size_t>(text.size()), false);
    if (isAscii(text)) {
        for (qsizetype i = 0; i < text.size(); ++i)
            units[static_cast<size_t>(i)] = isWordCharacter(text[i].unicode());
        return units;
    }
    const icu::UnicodeString original = toICU(text);
    forEachCharacter(original, [&](int32_t start, int32_t end) {
        if (!isWordCharacter(original.char32At(start))) return;
        for (int32_t i = start; i < end; ++i)
            units[static_cast<size_t>(i)] = true;
    });
    return units;
}

// A match that no letter or number of the text touches on either side.
bool standsAlone(const std::vector<bool>& units, const TextRange& range) {
    const bool before = range.start > 0 && units[static_cast<size_t>(range.start - 1)];
    const bool after = range.end < qsizetype(units.size()) && units[static_cast<size_t>(range.end)];
    return !before && !after;
}

} // namespace

QList<TextRange> SearchText::termRanges(const QStringList& terms, QStringView text, TextRange shown) {
    shown.start = std::clamp<qsizetype>(shown.start, 0, text.size());
    shown.end = std::clamp<qsizetype>(shown.end, shown.start, text.size());
    if (shown.length() == 0) return {};
    const std::vector<bool> units = wordUnits(text);
    QList<TextRange> found;
    QStringList seen;
    for (const QString& term : terms) {
        if (seen.contains(term)) continue;
        seen.append(term);
        const QList<TextRange> all = ranges(term, text);
        const bool asWord = std::any_of(all.cbegin(), all.cend(),
                                        [&](const TextRange& range) { return standsAlone(units, range); });
        for (const TextRange& range : all)
            if (range.start >= shown.start && range.end <= shown.end &&
                (!asWord || standsAlone(units, range)))
                found.append(range);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    return found;
}

} // namespace corvane

#pragma once

// The one folded form in which every search compares texts. The index database folds the prompts
// it stores and the words it is asked for with `SearchText::fold`, so both sides must keep using
// this function: changing its tables means re-folding what was stored.

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace corvane {

// A stretch of a text in UTF-16 positions: `start` inclusive, `end` exclusive.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;

    qsizetype length() const { return end - start; }
    bool operator==(const TextRange&) const = default;
};

inline size_t qHash(const TextRange& range, size_t seed = 0) noexcept {
    return qHashMulti(seed, range.start, range.end);
}

class SearchText {
public:
    SearchText() = delete;

    // Which differences a comparison ignores. The bit values are those of the options this set stands
    // in for, so they can be stored or logged without translation.
    enum class CompareOption {
        caseInsensitive = 0x1,
        diacriticInsensitive = 0x80,
        widthInsensitive = 0x100,
    };
    Q_DECLARE_FLAGS(CompareOptions, CompareOption)

    // Case-, diacritic- and width-insensitive: the options that find in unfolded text what `fold`
    // makes equal.
    static constexpr CompareOptions compareOptions{
        CompareOption::caseInsensitive, CompareOption::diacriticInsensitive, CompareOption::widthInsensitive};
    // The shortest word the prompt index (a trigram index) can match.
    static constexpr int minimumTrigramLength = 3;

    // Canonical composition, then locale-independent folding with `compareOptions`: lower case, no
    // diacritical marks, ordinary widths. Nothing else is removed or trimmed.
    static QString fold(QStringView text);
    // The same; a text that folding leaves unchanged (most prompts) comes back shared, not copied.
    static QString fold(const QString& text);
    // The same with only the given options (composition always applies).
    static QString fold(QStringView text, CompareOptions options);

    // The folded text cut into maximal runs of letters and numbers (judged by the first scalar of
    // each character), in order, repeats kept.
    static QStringList words(QStringView text);

    // Where `needle` occurs in `text` when both are compared with `options`: every non-overlapping
    // match from left to right, as ranges of `text` that cover whole characters. An empty needle (or
    // one that folds to nothing) matches nowhere.
    static QList<TextRange> ranges(QStringView needle, QStringView text,
                                   CompareOptions options = compareOptions);
    // The same matches searched from the end: each is the last occurrence before the previous one's
    // start, so of two overlapping candidates the later is found. Last match first.
    static QList<TextRange> rangesFromEnd(QStringView needle, QStringView text,
                                          CompareOptions options = compareOptions);
    // Where a search's terms stand in the stretch `shown` of `text`, by their starts, in `text`'s positions:
    // a term that stands as a word somewhere in `text` (a letter or number touching it on neither side) only
    // where it stands as a word, not inside other words; a term found only inside words wherever it occurs.
    // Judged in the whole text, so that a match at an edge of a stretch cut inside a word is inside that
    // word; a match that an edge crosses is left out.
    static QList<TextRange> termRanges(const QStringList& terms, QStringView text, TextRange shown);
    static QList<TextRange> termRanges(const QStringList& terms, QStringView text) {
        return termRanges(terms, text, TextRange{0, text.size()});
    }
    // The first of `ranges`, or none.
    static std::optional<TextRange> range(QStringView needle, QStringView text,
                                          CompareOptions options = compareOptions);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SearchText::CompareOptions)

// `SearchText::fold` of the text.
inline QString foldedForSearch(QStringView text) {
    return SearchText::fold(text);
}

} // namespace corvane

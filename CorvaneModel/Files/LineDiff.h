#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <variant>

namespace corvane {

// Line differences of two texts as hunks with context, in the manner of a unified diff. The records
// are also the form in which git's diffs are shown.
namespace LineDiff {

// Lines (old plus new) that differ beyond which two texts are not compared.
inline constexpr int defaultLimit = 5000;

enum class Kind {
    context,
    removed,
    added,
};

struct Line {
    Kind kind = Kind::context;
    // Without its line feed.
    QString text;
    // 1-based; absent for added lines.
    std::optional<int> oldNumber;
    // 1-based; absent for removed lines.
    std::optional<int> newNumber;
    // The last line of a text that does not end with a line feed.
    bool missingNewline = false;

    bool operator==(const Line&) const = default;
};

struct Hunk {
    // The first old line shown; with no old lines, the line after which the new ones stand (0 at the start).
    int oldStart = 0;
    // Context and removed lines.
    int oldCount = 0;
    int newStart = 0;
    // Context and added lines.
    int newCount = 0;
    QList<Line> lines;

    // "@@ -3,7 +3,9 @@"; a range of one line is its start alone.
    QString header() const;

    bool operator==(const Hunk&) const = default;
};

// The differing part exceeds the limit.
struct TooLarge {
    // The first line that differs, the same number in both texts.
    int firstLine = 1;
    // Lines left after the common leading and trailing lines are set aside.
    int oldLines = 0;
    int newLines = 0;

    bool operator==(const TooLarge&) const = default;
};

struct Identical {
    bool operator==(const Identical&) const = default;
};

// Never empty.
struct Hunks {
    QList<Hunk> hunks;

    bool operator==(const Hunks&) const = default;
};

using Result = std::variant<Identical, Hunks, TooLarge>;

// One line of a split text; refers to the text and copies nothing.
struct TextLine {
    QStringView text;
    // A line feed followed this line.
    bool terminated = false;

    // Texts are equal under canonical equivalence: a precomposed letter equals its decomposed form.
    bool operator==(const TextLine& other) const;
};

// Cuts at line feeds; a carriage return plus line feed is one character and does not cut.
QList<TextLine> lines(QStringView text);

// Compares line by line. A negative context counts as 0; differing lines (old plus new) beyond `limit`
// give `TooLarge`, and equal texts of any size are `Identical`.
Result compare(QStringView oldText, QStringView newText, int context, int limit = defaultLimit);

size_t qHash(const Line& line, size_t seed = 0) noexcept;
size_t qHash(const Hunk& hunk, size_t seed = 0) noexcept;
size_t qHash(const TooLarge& tooLarge, size_t seed = 0) noexcept;
size_t qHash(const Result& result, size_t seed = 0) noexcept;

} // namespace LineDiff

} // namespace corvane

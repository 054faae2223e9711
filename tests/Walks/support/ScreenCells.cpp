/*
 * Turns a tmux pane capture into a grid of cells and checks a picture of the drawn terminal
 * against that grid, pixel by pixel. paneCells walks the captured text with one pen, which
 * applyRendition changes at each SGR sequence and which is copied into the cells written after it.
 * drawnDifferences resolves those cells' colours through the drawing's palette, measures the
 * pixels in each cell's box, and returns an empty list when nothing differs. screenText flattens
 * the same grid to plain text. A cell of width 0 is the covered right half of a wide character,
 * and both readers skip it.
 */
#include "Walks/support/ScreenCells.h"

#include "support/screen/Screenshots.h"

#include <QStringView>

#include <clocale>
#include <cmath>
#include <cwchar>
#include <locale.h>

namespace corvane::test {

namespace {

// The cells a character takes as tmux counts them (its wcwidth in a UTF-8 locale, whatever the walk's).
int widthOf(char32_t character) {
    // Made once and kept for the life of the process. uselocale switches the calling thread alone,
    // and the earlier locale is put back below; where "C.UTF-8" cannot be had, the width comes
    // from whatever locale is current.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const locale_t before = utf8 ? uselocale(utf8) : nullptr;
    const int width = wcwidth(static_cast<wchar_t>(character));
    if (utf8) uselocale(before);
    // wcwidth gives -1 for a character it cannot print; counting it as one cell keeps the column
    // moving.
    return width < 0 ? 1 : width;
}

// One attribute of an SGR with its colon-joined parts; `rest` holds the ones that follow, which the extended
// colours of the semicolon form take their values from.
TerminalColor extendedColor(QList<QStringList>& parameters, const QStringList& own) {
    // Ends up as the kind followed by its numbers: "38:5:208" gives {5, 208}, and "38:2::10:20:30"
    // gives {2, 0, 10, 20, 30}, then {2, 10, 20, 30} once the colour space is dropped.
    QList<int> values;
    if (own.size() > 1) {
        for (qsizetype at = 1; at < own.size(); ++at)
            values << own[at].toInt();
        // "38:2::r:g:b" names a colour space before the channels.
        if (values.value(0) == 2 && values.size() == 5) values.removeAt(1);
    } else {
        // The numbers are taken out of the caller's list, so for "38;5;208" its loop never sees 5
        // and 208 as attributes of their own. A sequence cut short stops at what is there, and
        // absent channels read as 0.
        const int kind = parameters.isEmpty() ? 0 : parameters.takeFirst().value(0).toInt();
        values << kind;
        for (int i = 0; i < (kind == 2 ? 3 : kind == 5 ? 1 : 0) && !parameters.isEmpty(); ++i)
            values << parameters.takeFirst().value(0).toInt();
    }
    if (values.value(0) == 5) return TerminalColor::indexedColor(quint8(values.value(1)));
    if (values.value(0) == 2)
        return TerminalColor::rgbColor(quint8(values.value(1)), quint8(values.value(2)), quint8(values.value(3)));
    return TerminalColor::foreground();
}

// Works left to right on the pen it is given, so later parameters win: "0;1;31" clears the pen,
// then makes it bold, then gives it colour 1.
void applyRendition(TerminalCell& pen, QStringView body) {
    QList<QStringList> parameters;
    for (const QStringView one : body.split(u';'))
        parameters << one.toString().split(u':');
    if (parameters.isEmpty()) parameters << QStringList{QStringLiteral("0")};
    while (!parameters.isEmpty()) {
        const QStringList own = parameters.takeFirst();
        // An empty parameter reads as 0, so a bare ESC[m resets the pen, as does the gap in
        // "1;;31".
        const int code = own.value(0).toInt();
        if (code == 0) {
            pen = TerminalCell();
        } else if (code == 1) {
            pen.bold = true;
        } else if (code == 2) {
            pen.faint = true;
        } else if (code == 3) {
            pen.italic = true;
        } else if (code == 4) {
            // A plain "4" is a single underline and "4:0" takes it off; styles above 3 are all
            // held as 3.
            const int style = own.size() > 1 ? own[1].toInt() : 1;
            pen.underline = quint8(std::min(style, 3));
        } else if (code == 7) {
            pen.reverse = true;
        } else if (code == 9) {
            pen.strike = true;
        } else if (code == 21) {
            pen.underline = TerminalCell::doubleUnderline;
        } else if (code == 22) {
            // SGR has one code to end both weights, so neither may outlast it.
            pen.bold = pen.faint = false;
        } else if (code == 23) {
            pen.italic = false;
        } else if (code == 24) {
            pen.underline = 0;
        } else if (code == 27) {
            pen.reverse = false;
        } else if (code == 29) {
            pen.strike = false;
        } else if (code >= 30 && code <= 37) {
            pen.foreground = TerminalColor::indexedColor(quint8(code - 30));
        } else if (code == 38) {
            pen.foreground = extendedColor(parameters, own);
        } else if (code == 39) {
            pen.foreground = TerminalColor::foreground();
        } else if (code >= 40 && code <= 47) {
            pen.background = TerminalColor::indexedColor(quint8(code - 40));
        } else if (code == 48) {
            pen.background = extendedColor(parameters, own);
            // extendedColor falls back to the default foreground for a kind it does not know; for
            // a ground that has to become the default background.
            if (pen.background == TerminalColor::foreground()) pen.background = TerminalColor::background();
        } else if (code == 49) {
            pen.background = TerminalColor::background();
        } else if (code == 58) {
            // Called for what it takes from the list: without it, the 1 in "58;5;1" would turn on
            // bold.
            extendedColor(parameters, own); // the underline's colour: not told apart here
        } else if (code >= 90 && code <= 97) {
            // The bright colours follow the first eight: 91 becomes index 9.
            pen.foreground = TerminalColor::indexedColor(quint8(code - 90 + 8));
        } else if (code >= 100 && code <= 107) {
            pen.background = TerminalColor::indexedColor(quint8(code - 100 + 8));
        }
        // Blink, conceal and overline are not drawn by the view: left as they are.
    }
}

QColor halfway(const QColor& a, const QColor& b) {
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// The largest difference in a single channel: (10, 20, 30) and (15, 60, 30) are 40 apart.
int channelDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// How far `pixel` lies from `ground` toward `ink` (0 at the ground, 1 at the ink), and how far it is off the
// way between them.
std::pair<double, double> along(const QColor& pixel, const QColor& ground, const QColor& ink) {
    // Projects the pixel onto the line from ground to ink. With a black ground, ink (200, 100, 0)
    // and pixel (100, 50, 20), t is 25000 / 50000 = 0.5 and the pixel is 20 off, from its blue.
    const double d[3] = {double(ink.red() - ground.red()), double(ink.green() - ground.green()),
                         double(ink.blue() - ground.blue())};
    const double p[3] = {double(pixel.red() - ground.red()), double(pixel.green() - ground.green()),
                         double(pixel.blue() - ground.blue())};
    const double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Equal colours give no direction, and the division below would be by zero.
    if (length == 0) return {0, 0};
    const double t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length;
    double off = 0;
    for (int i = 0; i < 3; ++i)
        off = std::max(off, std::abs(p[i] - t * d[i]));
    return {t, off};
}

QString described(const TerminalCell& cell) {
    const QString text = cell.text();
    return text.isEmpty() ? QStringLiteral("blank") : u'\'' + text + u'\'';
}

} // namespace

// The grid is `lines` by `columns` whatever was captured: missing rows stay default cells, surplus
// ones are ignored.
ScreenCells paneCells(const QString& captured, int columns, int lines) {
    ScreenCells screen(lines, QList<TerminalCell>(columns));
    // Outlives the row loop, so an attribute left on at the end of one captured line still holds
    // on the next.
    TerminalCell pen;
    const QStringList rows = captured.split(u'\n');
    for (int row = 0; row < lines && row < rows.size(); ++row) {
        const QString& text = rows[row];
        int column = 0;
        int last = -1; // the cell the last character went to, for the marks that follow it
        for (qsizetype at = 0; at < text.size();) {
            if (text[at] == u'\x1b') {
                // ESC [ body final; only SGR is written by the capture.
                qsizetype end = at + 2;
                while (end < text.size() && !(text[end] >= u'@' && text[end] <= u'~'))
                    ++end;
                // For ESC[1;31m the body passed on is "1;31". Other sequences are stepped over,
                // and an unfinished one ends the row.
                if (at + 1 < text.size() && text[at + 1] == u'[' && end < text.size() && text[end] == u'm')
                    applyRendition(pen, QStringView(text).sliced(at + 2, end - at - 2));
                at = end + 1;
                continue;
            }
            char32_t character = text[at].unicode();
            qsizetype length = 1;
            if (text[at].isHighSurrogate() && at + 1 < text.size()) {
                character = QChar::surrogateToUcs4(text[at], text[at + 1]);
                length = 2;
            }
            at += length;
            const int width = widthOf(character);
            if (width == 0) {
                // A mark of no width joins the character before it; one with nothing before it in
                // the row, or beyond the cell's capacity, is dropped.
                if (last >= 0) {
                    TerminalCell& base = screen[row][last];
                    if (base.count < TerminalCell::maxCharacters) base.characters[base.count++] = character;
                }
                continue;
            }
            // Also keeps the write to column + 1 inside the row when a wide character meets the
            // last column.
            if (column + width > columns) break;
            TerminalCell cell = pen;
            cell.characters = {};
            cell.characters[0] = character;
            cell.count = 1;
            cell.width = quint8(width);
            screen[row][column] = cell;
            last = column;
            if (width == 2) {
                // The covered half keeps the pen's colours but holds no character.
                TerminalCell covered = pen;
                covered.width = 0;
                screen[row][column + 1] = covered;
            }
            column += width;
        }
    }
    return screen;
}

QStringList drawnDifferences(const DrawnTerminal& drawn, const ScreenCells& cells) {
    QStringList differences;
    const QImage& grab = drawn.grab;
    for (int row = 0; row < cells.size(); ++row) {
        for (int column = 0; column < cells[row].size(); ++column) {
            const TerminalCell& cell = cells[row][column];
            if (cell.width == 0) continue;
            // The caret's cell is left out, whichever half of a wide character it stands on.
            if (drawn.caret && drawn.caret->y() == row &&
                (drawn.caret->x() == column || (cell.width == 2 && drawn.caret->x() == column + 1)))
                continue;
            QColor ink = drawn.palette.resolve(cell.foreground);
            QColor ground = drawn.palette.resolve(cell.background);
            // Swapped before dimming, so that faint weakens the colour that ends up as ink and
            // leaves the ground whole.
            if (cell.reverse) std::swap(ink, ground);
            if (cell.faint) ink = halfway(ink, ground);
            // The cell's pixels, a pixel in from its sides: a glyph may reach a little into its neighbours.
            const int left = int(std::lround(drawn.origin.x() + column * drawn.cell.width()));
            // Edges are rounded from the origin, so fractions do not add up: at origin 0 and width
            // 8.4, column 10 spans pixels 84 to 91 and its box 85 to 90.
            const int right = int(std::lround(drawn.origin.x() + (column + cell.width) * drawn.cell.width())) - 1;
            const int top = int(std::lround(drawn.origin.y() + row * drawn.cell.height()));
            const int bottom = int(std::lround(drawn.origin.y() + (row + 1) * drawn.cell.height())) - 1;
            const QRect box = QRect(QPoint(left + 1, top), QPoint(right - 1, bottom)) & grab.rect();
            const QString where = QStringLiteral("row %1 column %2 %3").arg(row).arg(column).arg(described(cell));
            if (box.isEmpty()) {
                differences << where + QStringLiteral(": outside the grab");
                continue;
            }
            int grounds = 0;
            int inks = 0;
            double deepest = 0;
            double deepestOff = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QColor pixel = grab.pixelColor(x, y);
                    const int distance = channelDistance(pixel, ground);
                    // Up to 12 is ground and above 40 is ink; what lies between, such as a glyph's
                    // soft edge, counts as neither.
                    if (distance <= 12) ++grounds;
                    if (distance <= 40) continue;
                    ++inks;
                    const auto [t, off] = along(pixel, ground, ink);
                    // Smoothed strokes may never reach the full ink colour, so the pixel that
                    // comes nearest speaks for the cell.
                    if (t > deepest) {
                        deepest = t;
                        deepestOff = off;
                    }
                }
            const int pixels = box.width() * box.height();
            const bool marked = !cell.isBlank() || cell.underline != 0 || cell.strike;
            // Ink within 40 of its ground could not be counted above, so none is demanded of such
            // a cell.
            const bool visible = channelDistance(ink, ground) > 40;
            // Block elements may cover their ground whole.
            const char32_t first = cell.count ? cell.characters[0] : U' ';
            const bool solid = first >= 0x2580 && first <= 0x259F;
            // The first failing test is the one reported, so a cell adds at most one line. A
            // quarter of the box must be ground: 32 pixels of 128. Visible ink must get 0.45 of
            // the way to its colour, with no channel more than 64 off.
            if (!solid && grounds * 4 < pixels)
                differences << where + QStringLiteral(": its ground is not %1 (%2 of %3 pixels are)")
                                           .arg(ground.name())
                                           .arg(grounds)
                                           .arg(pixels);
            else if (!(marked && visible) && inks > 0)
                differences << where + QStringLiteral(": %1 pixels of ink where none is drawn").arg(inks);
            else if (marked && visible && inks == 0)
                differences << where + QStringLiteral(": no ink (%1 on %2)").arg(ink.name(), ground.name());
            else if (marked && visible && (deepest < 0.45 || deepestOff > 64))
                differences << where + QStringLiteral(": its ink is not %1 (at most %2 of the way from %3, %4 off)")
                                           .arg(ink.name())
                                           .arg(deepest, 0, 'f', 2)
                                           .arg(ground.name())
                                           .arg(int(deepestOff));
        }
    }
    return differences;
}

// Rows keep their trailing blanks. A wide character adds its text once, so beyond it a position in
// the line is no longer the column.
QString screenText(const ScreenCells& cells) {
    QStringList lines;
    for (const QList<TerminalCell>& row : cells) {
        QString line;
        for (const TerminalCell& cell : row)
            if (cell.width != 0) line += cell.count ? cell.text() : QStringLiteral(" ");
        lines << line;
    }
    return lines.join(u'\n');
}

} // namespace corvane::test

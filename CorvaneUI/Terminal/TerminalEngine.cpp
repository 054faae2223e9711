/*
 * Turns a program's output into a screen of cells and turns keys, pastes, mouse and focus into
 * bytes for the program. Output enters through `write`, passes the scanner, whose handlers answer
 * or keep some sequences, and the rest goes to libvterm. libvterm calls back into `Private`, which
 * notes damage, cursor visibility, modes and lines leaving the top. Damage gathers in one
 * rectangle that `write` and `resize` report at their end, while answers and the bell go out as
 * they occur. The constructor must have set up libvterm before any of this runs.
 */
#include "CorvaneUI/Terminal/TerminalEngine.h"

#include "CorvaneUI/Terminal/SequenceScanner.h"
#include "CorvaneUI/Terminal/TerminalScrollback.h"

#include <QStringList>

#include <vterm.h>

#include <algorithm>
#include <vector>

namespace corvane {

namespace {

// The kitty keyboard protocol keeps at most this many entries per screen; the oldest goes first.
constexpr size_t keyboardStackLimit = 8;
// libvterm 0.1.4 keeps no faint; the scanner hands it on as this alternative font, which nothing draws.
constexpr unsigned faintFont = 1;

// The private modes the engine keeps itself rather than libvterm: synchronized output, which libvterm
// does not know, and bracketed paste and focus reports, so that one flag answers for each.
constexpr int synchronizedMode = 2026;
constexpr int bracketedPasteMode = 2004;
constexpr int focusReportMode = 1004;

// The default marks are tested first because libvterm sets them on top of an indexed or RGB value.
// Tested later, a default colour would come out as a fixed one and no longer follow
// `setDefaultColors`.
TerminalColor colorOf(const VTermColor& color) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&color)) return TerminalColor::foreground();
    if (VTERM_COLOR_IS_DEFAULT_BG(&color)) return TerminalColor::background();
    if (VTERM_COLOR_IS_INDEXED(&color)) return TerminalColor::indexedColor(color.indexed.idx);
    return TerminalColor::rgbColor(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalCell cellOf(const VTermScreenCell& source) {
    TerminalCell cell;
    // libvterm marks the cell covered by the right half of a wide character with -1 in its first
    // character. Such a cell gets width 0 and no characters, which `cellTexts` and `onPopLine`
    // rely on.
    if (source.chars[0] == static_cast<uint32_t>(-1)) {
        cell.width = 0;
    } else {
        // The characters end at the first zero or when the cell is full, whichever comes first; a
        // blank cell ends with a count of 0.
        while (cell.count < TerminalCell::maxCharacters && source.chars[cell.count] != 0) {
            cell.characters[cell.count] = source.chars[cell.count];
            ++cell.count;
        }
        cell.width = static_cast<quint8>(std::clamp<int>(source.width, 1, 2));
    }
    cell.foreground = colorOf(source.fg);
    cell.background = colorOf(source.bg);
    cell.bold = source.attrs.bold;
    cell.italic = source.attrs.italic;
    cell.reverse = source.attrs.reverse;
    cell.strike = source.attrs.strike;
    cell.underline = static_cast<quint8>(source.attrs.underline);
    cell.faint = source.attrs.font == faintFont;
    return cell;
}

// Multiplying by 257 repeats the byte, which spreads 0 to 255 evenly over 0 to 65535: 138 (0x8A)
// becomes 35466, written "8a8a". Small values need the padding: 5 gives "505" and then "0505".
QByteArray hexChannel(int value) {
    return QByteArray::number(value * 257, 16).rightJustified(4, '0');
}

QByteArray rgbText(QRgb color) {
    return "rgb:" + hexChannel(qRed(color)) + '/' + hexChannel(qGreen(color)) + '/' +
           hexChannel(qBlue(color));
}

} // namespace

// The scanner's handlers and libvterm's callbacks all hold this object's address, so it must stay
// where it was allocated for as long as `vt` exists.
struct TerminalEngine::Private {
    // The handlers only capture `this`; `vt` and `state` are still null here, so nothing may be
    // fed to the scanner before the engine's constructor has filled them in.
    explicit Private(int scrollbackLines)
        : scrollback(scrollbackLines)
        , scanner(SequenceScanner::Handlers{
              .pass = [this](QByteArrayView bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); },
              .osc = [this](QByteArrayView body,
                            SequenceScanner::Terminator terminator) { return takeOsc(body, terminator); },
              .dcs = [this](QByteArrayView body, SequenceScanner::Terminator) { return takeDcs(body); },
              .control =
                  [this](const SequenceScanner::ControlSequence& sequence) { return takeControl(sequence); },
              .reset = [this] { forgetModes(); },
              .cursorRestored = [this] { keepCursorOnScreen(); },
          }) {}

    ~Private() {
        // Frees the screen and the state too, as they belong to `vt`. It runs before the members
        // are destroyed, so the callbacks' target is still whole.
        if (vt) vterm_free(vt);
    }

    TerminalEngine::Callbacks callbacks;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermState* state = nullptr;
    TerminalScrollback scrollback;
    SequenceScanner scanner;
    // A null rectangle means that nothing waits to be reported.
    QRect damage;
    QRgb foreground = qRgb(0x8A, 0x8A, 0x8A);
    QRgb background = qRgb(0, 0, 0);
    // Follows libvterm's alternate screen property; it selects the keyboard stack and decides
    // whether `onMoveRect` counts lines.
    bool alternate = false;
    int mouseMode = VTERM_PROP_MOUSE_NONE;
    bool cursorVisible = true;
    bool synchronized = false;
    bool bracketedPaste = false;
    bool focusReports = false;
    // Index 0 serves the main screen and 1 the alternate one; the last entry of a stack is the one
    // in force.
    std::vector<int> keyboardStacks[2];

    std::vector<int>& keyboardStack() { return keyboardStacks[alternate ? 1 : 0]; }

    void emitOutput(QByteArrayView bytes) {
        if (callbacks.output && !bytes.isEmpty()) callbacks.output(bytes);
    }

    // Keeps one bounding rectangle, which may cover unchanged cells: single cells at column 0, row
    // 0 and at column 5, row 2 make a rectangle 6 wide and 3 high.
    void addDamage(QRect rect) { damage = damage.isNull() ? rect : damage.united(rect); }

    void flushDamage() {
        // libvterm holds merged damage back until it is flushed, and then delivers it through
        // `onDamage`. Testing `damage` before this call would miss those cells.
        vterm_screen_flush_damage(screen);
        if (damage.isNull()) return;
        // Emptied before the callback runs, so that damage added from within the callback starts a
        // new rectangle instead of being lost.
        const QRect rect = std::exchange(damage, QRect());
        if (callbacks.damage) callbacks.damage(rect);
    }

    // Returns true when the string is dealt with here and false to leave it to libvterm, as
    // `takeDcs` and `takeControl` do.
    bool takeOsc(QByteArrayView body, SequenceScanner::Terminator terminator) {
        if (body.startsWith("52;")) {
            // The payload goes out as it came, still encoded. The string counts as taken even when
            // no callback is set.
            if (callbacks.clipboardWrite) callbacks.clipboardWrite(body.sliced(3).toByteArray());
            return true;
        }
        if (body == "10;?" || body == "11;?") {
            const QRgb color = body.startsWith("10") ? foreground : background;
            QByteArray answer = "\x1b]" + body.first(2).toByteArray() + ';' + rgbText(color);
            // The answer ends the way the question did, with BEL or with ESC and a backslash. With
            // the initial foreground, "10;?" is answered by "10;rgb:8a8a/8a8a/8a8a" between the
            // OSC introducer and that terminator.
            answer += terminator == SequenceScanner::Terminator::bell ? "\a" : "\x1b\\";
            emitOutput(answer);
            return true;
        }
        return false;
    }

    // DECRQSS: libvterm 0.1.4 answers a setting it does not know with a format that reads its length
    // as a string's address; such a request is answered here as the invalid request it is.
    bool takeDcs(QByteArrayView body) {
        if (!body.startsWith("$q")) return false;
        const QByteArrayView setting = body.sliced(2);
        // These settings go on to libvterm, which can answer them. Any other, such as "$qt", gets
        // the answer below.
        if (setting == "m" || setting == "r" || setting == "s" || setting == " q" || setting == "\"q")
            return false;
        emitOutput("\x1bP0$r\x1b\\");
        return true;
    }

    bool takeControl(const SequenceScanner::ControlSequence& sequence) {
        // Must come before the test for intermediates, since a mode request carries "$" and would
        // be turned away there.
        if (sequence.leader == '?' && sequence.intermediates == "$" && sequence.final == 'p')
            return answerModeRequest(sequence.parameter(0, 0));
        if (!sequence.intermediates.isEmpty()) return false;
        // Only a `u` with a leader belongs to the keyboard protocol; a bare one is not taken.
        if (sequence.final == 'u' && sequence.leader != 0) return takeKeyboardFlags(sequence);
        if (sequence.final == 'm' && sequence.leader == '>')
            return true; // key modifier options: nothing to do
        // Without the "?" the numbers name a different set of modes, so those sequences are not
        // looked at here.
        if ((sequence.final == 'h' || sequence.final == 'l') && sequence.leader == '?')
            return takeModes(sequence.parameters, sequence.final == 'h');
        return false;
    }

    // The single list of modes kept here, shared by `takeModes` and `answerModeRequest`; a null
    // result means that the mode is libvterm's. A mode added here is both withheld from libvterm
    // and answered for by the engine.
    bool* ownedMode(int mode) {
        switch (mode) {
        case synchronizedMode:
            return &synchronized;
        case bracketedPasteMode:
            return &bracketedPaste;
        case focusReportMode:
            return &focusReports;
        default:
            return nullptr;
        }
    }

    // Notes the modes kept here and hands the others to libvterm.
    bool takeModes(const std::vector<int>& modes, bool set) {
        // One sequence can mix both kinds. "?25;2004h" sets `bracketedPaste` here and leaves "25"
        // in `others`, so that libvterm receives "?25h".
        QByteArray others;
        bool owned = false;
        for (const int mode : modes) {
            bool* flag = ownedMode(mode);
            if (!flag) {
                // A negative entry is no mode number and must not be written into the rebuilt
                // sequence.
                if (mode < 0) continue;
                if (!others.isEmpty()) others += ';';
                others += QByteArray::number(mode);
                continue;
            }
            owned = true;
            // Setting a mode to the value it already has is no change, so listeners hear only real
            // starts and ends of synchronized output.
            if (*flag == set) continue;
            *flag = set;
            // Only this mode is announced; the other two flags are read when a paste or a change
            // of focus happens.
            if (mode == synchronizedMode && callbacks.synchronizedOutput) callbacks.synchronizedOutput(set);
        }
        // With no mode of ours in it, the sequence is left whole for libvterm, and the rebuilt
        // list is dropped.
        if (!owned) return false;
        if (!others.isEmpty()) {
            const QByteArray rest = "\x1b[?" + others + (set ? 'h' : 'l');
            // Written straight to libvterm, past the scanner, which would otherwise hand the
            // sequence back to these handlers.
            vterm_input_write(vt, rest.constData(), static_cast<size_t>(rest.size()));
        }
        return true;
    }

    // DECRQM: 1 set, 2 reset.
    bool answerModeRequest(int mode) {
        // A request without a number arrives as mode 0, which is not kept here and so is left to
        // libvterm. With bracketed paste on, "?2004$p" is answered by "?2004;1$y".
        const bool* flag = ownedMode(mode);
        if (!flag) return false;
        emitOutput("\x1b[?" + QByteArray::number(mode) + (*flag ? ";1$y" : ";2$y"));
        return true;
    }

    // libvterm 0.1.4 can leave its cursor off the screen: a screen that loses rows scrolls the lines
    // above the content into the scrollback and the cursor with them, and a cursor saved before the
    // screen was made smaller comes back where it was. The next output would be written outside the
    // screen's memory; the cursor goes to the nearest cell instead.
    void keepCursorOnScreen() {
        VTermPos position;
        vterm_state_get_cursorpos(state, &position);
        int rows = 0;
        int columns = 0;
        vterm_get_size(vt, &rows, &columns);
        // A cursor already on the screen is left alone, so that in the usual case no movement is
        // sent.
        if (position.row >= 0 && position.row < rows && position.col >= 0 && position.col < columns) return;
        // Positions count from 0 but the sequence counts from 1. On 24 rows, a cursor at row 30,
        // column 5 is clamped to row 23 and sent as "24;6H".
        const QByteArray move = "\x1b[" + QByteArray::number(std::clamp(position.row, 0, rows - 1) + 1) +
                                ';' + QByteArray::number(std::clamp(position.col, 0, columns - 1) + 1) + 'H';
        vterm_input_write(vt, move.constData(), static_cast<size_t>(move.size()));
    }

    // The parser resets its own state on ESC c; these modes are kept here.
    void forgetModes() {
        // The end of synchronized output is announced, or a listener that holds its painting would
        // go on waiting after the reset.
        if (synchronized) {
            synchronized = false;
            if (callbacks.synchronizedOutput) callbacks.synchronizedOutput(false);
        }
        bracketedPaste = false;
        focusReports = false;
        keyboardStacks[0].clear();
        keyboardStacks[1].clear();
    }

    // Works on the stack of the screen shown at this moment: "?" asks for the flags in force, ">"
    // pushes, "<" pops and "=" changes the top entry.
    bool takeKeyboardFlags(const SequenceScanner::ControlSequence& sequence) {
        std::vector<int>& stack = keyboardStack();
        switch (sequence.leader) {
        case '?':
            emitOutput("\x1b[?" + QByteArray::number(stack.empty() ? 0 : stack.back()) + 'u');
            return true;
        case '>':
            // A full stack loses its oldest entry, so a program that pushes without popping cannot
            // make it grow.
            if (stack.size() == keyboardStackLimit) stack.erase(stack.begin());
            stack.push_back(sequence.parameter(0, 0));
            return true;
        case '<': {
            // A missing or zero count pops one entry. The `min` below keeps the subtraction from
            // wrapping: popping 5 from a stack of 2 just empties it.
            const size_t count = static_cast<size_t>(std::max(sequence.parameter(0, 1), 1));
            stack.resize(stack.size() - std::min(count, stack.size()));
            return true;
        }
        case '=': {
            const int flags = sequence.parameter(0, 0);
            const int current = stack.empty() ? 0 : stack.back();
            int next = flags;
            // The second parameter picks how the flags combine. With 5 in force and 3 given, 2
            // adds them (7), 3 removes them (4), and 1, a missing or an unknown value replaces
            // them (3).
            switch (sequence.parameter(1, 1)) {
            case 2:
                next = current | flags;
                break;
            case 3:
                next = current & ~flags;
                break;
            default:
                break;
            }
            // Flags set before any push need an entry to live in, so the first one is made here; a
            // later pop removes it like any other.
            if (stack.empty())
                stack.push_back(next);
            else
                stack.back() = next;
            return true;
        }
        default:
            return false;
        }
    }

    // The reverse of `cellOf`, for lines that return from the scrollback to the screen.
    VTermScreenCell toVTerm(const TerminalCell& cell) const {
        VTermScreenCell out{};
        VTermColor defaultForeground;
        VTermColor defaultBackground;
        // Default colours are taken from the state, which keeps them marked as defaults; built
        // from plain RGB values they would turn into fixed colours.
        vterm_state_get_default_colors(state, &defaultForeground, &defaultBackground);
        auto convert = [&](const TerminalColor& color) {
            VTermColor result;
            switch (color.kind) {
            case TerminalColor::Kind::defaultForeground:
                result = defaultForeground;
                break;
            case TerminalColor::Kind::defaultBackground:
                result = defaultBackground;
                break;
            case TerminalColor::Kind::indexed:
                vterm_color_indexed(&result, color.index);
                break;
            case TerminalColor::Kind::rgb:
                vterm_color_rgb(&result, color.red, color.green, color.blue);
                break;
            }
            return result;
        };
        if (cell.width == 0) {
            out.chars[0] = static_cast<uint32_t>(-1);
        } else {
            for (int i = 0; i < cell.count; ++i)
                out.chars[i] = cell.characters[static_cast<size_t>(i)];
        }
        // A covered cell is known by its -1 character alone, so its width of 0 goes back as 1.
        out.width = static_cast<char>(std::max<int>(cell.width, 1));
        out.fg = convert(cell.foreground);
        out.bg = convert(cell.background);
        out.attrs.bold = cell.bold;
        out.attrs.italic = cell.italic;
        out.attrs.reverse = cell.reverse;
        out.attrs.strike = cell.strike;
        out.attrs.underline = cell.underline;
        out.attrs.font = cell.faint ? faintFont : 0;
        return out;
    }

    static int onDamage(VTermRect rect, void* user) {
        auto* self = static_cast<Private*>(user);
        // libvterm's end column and end row lie just past the rectangle, so plain differences give
        // the size: columns 2 to 5 are 3 wide.
        self->addDamage(QRect(rect.start_col, rect.start_row, rect.end_col - rect.start_col,
                              rect.end_row - rect.start_row));
        return 1;
    }

    static int onMoveCursor(VTermPos position, VTermPos old, int visible, void* user) {
        auto* self = static_cast<Private*>(user);
        // The caret's cells are damaged once per write, where it was and where it ends (`write`): a
        // redraw walks the cursor across the screen and back, and every stop would widen the frame.
        Q_UNUSED(position);
        Q_UNUSED(old);
        self->cursorVisible = visible;
        return 1;
    }

    // Keeps the properties that the engine's own queries need; the others are accepted and
    // ignored.
    static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<Private*>(user);
        switch (prop) {
        case VTERM_PROP_ALTSCREEN:
            self->alternate = value->boolean;
            break;
        case VTERM_PROP_MOUSE:
            self->mouseMode = value->number;
            break;
        case VTERM_PROP_CURSORVISIBLE:
            self->cursorVisible = value->boolean;
            break;
        default:
            break;
        }
        return 1;
    }

    static int onBell(void* user) {
        auto* self = static_cast<Private*>(user);
        if (self->callbacks.bell) self->callbacks.bell();
        return 1;
    }

    static int onPushLine(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Private*>(user);
        // Without a scrollback the line is only counted, which keeps the numbering of lines moving
        // as if it had been stored.
        if (self->scrollback.capacity() == 0) {
            self->scrollback.passed(1);
            return 1;
        }
        // Blank cells at the end are not kept: a cell past a line's end reads as blank.
        auto isBlank = [](const VTermScreenCell& cell) {
            // Only cells that draw nothing count as blank: a coloured background, reverse video,
            // an underline or a strike shows even without a character. A line of 80 columns
            // holding a plain "ls" is stored as 2 cells.
            return cell.chars[0] == 0 && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && !cell.attrs.reverse &&
                   !cell.attrs.underline && !cell.attrs.strike;
        };
        while (columns > 0 && isBlank(cells[columns - 1]))
            --columns;
        TerminalScrollback::Line line = self->scrollback.spare();
        line.reserve(static_cast<size_t>(columns));
        for (int column = 0; column < columns; ++column)
            line.push_back(cellOf(cells[column]));
        self->scrollback.push(std::move(line));
        return 1;
    }

    // libvterm pushes lines only from the main screen. A terminal that keeps no scrollback (a held
    // view: tmux keeps the history and draws on the other screen) still counts the lines that leave
    // the top of either screen, so that a selection moves with its text. The moved cells are damaged
    // as they would be without this callback.
    static int onMoveRect(VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<Private*>(user);
        // Returning 0 says that the move was not carried out here, so libvterm reports the cells
        // as damage.
        if (!self->alternate || self->scrollback.capacity() != 0) return 0;
        int rows = 0;
        int columns = 0;
        vterm_get_size(self->vt, &rows, &columns);
        const bool upward = src.start_row > dest.start_row;
        // Only a move across the full width that ends at row 0 pushes lines off the top. The
        // source row is then their number: a scroll by 3 moves row 3 to row 0 and counts 3 lines.
        // Scrolls inside a region lower down are not counted.
        if (upward && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == columns)
            self->scrollback.passed(src.start_row);
        return 0;
    }

    // Called when the screen grows and libvterm wants lines back. The newest line is taken out of
    // the scrollback, so that it does not exist in both places; 0 tells libvterm that there is
    // none.
    static int onPopLine(int columns, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Private*>(user);
        auto line = self->scrollback.popNewest();
        if (!line) return 0;
        // Each requested column is filled, because the stored line may be shorter through trimming
        // or an earlier, narrower screen.
        for (int column = 0; column < columns; ++column) {
            TerminalCell cell = column < static_cast<int>(line->size()) ? (*line)[static_cast<size_t>(column)]
                                                                        : TerminalCell{};
            // A line kept at another width: half a wide character is a blank (libvterm 0.1.4 crashes on
            // a wide character in the last column).
            const bool cutOff = cell.width == 2 && column == columns - 1;
            // A covered cell needs a wide one directly before it. The test for column 0 comes
            // first, since there is no cell before it to read.
            const bool headless = cell.width == 0 && (column == 0 || cells[column - 1].width != 2);
            if (cutOff || headless) {
                cell.count = 0;
                cell.width = 1;
            }
            cells[column] = self->toVTerm(cell);
        }
        return 1;
    }

    // libvterm's own answers and its encoded keys and mouse reports leave through the same
    // `output` callback as the engine's, which keeps them in order.
    static void onOutput(const char* bytes, size_t length, void* user) {
        static_cast<Private*>(user)->emitOutput(QByteArrayView(bytes, static_cast<qsizetype>(length)));
    }
};

namespace {

// libvterm keeps the pointer to this table rather than a copy, so the table must outlive each
// engine. No resize callback is needed, as `resize` reports the whole screen as damaged itself.
const VTermScreenCallbacks screenCallbacks = {
    .damage = &TerminalEngine::Private::onDamage,
    .moverect = &TerminalEngine::Private::onMoveRect,
    .movecursor = &TerminalEngine::Private::onMoveCursor,
    .settermprop = &TerminalEngine::Private::onTermProp,
    .bell = &TerminalEngine::Private::onBell,
    .resize = nullptr,
    .sb_pushline = &TerminalEngine::Private::onPushLine,
    .sb_popline = &TerminalEngine::Private::onPopLine,
};

VTermModifier modifiers(bool shift, bool control, bool meta) {
    int mod = VTERM_MOD_NONE;
    if (shift) mod |= VTERM_MOD_SHIFT;
    if (control) mod |= VTERM_MOD_CTRL;
    if (meta) mod |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(mod);
}

VTermKey vtermKey(const SpecialKey& key) {
    using Name = SpecialKey::Name;
    switch (key.name) {
    case Name::enter:
        return VTERM_KEY_ENTER;
    case Name::keypadEnter:
        return VTERM_KEY_KP_ENTER;
    case Name::tab:
        return VTERM_KEY_TAB;
    case Name::backspace:
        return VTERM_KEY_BACKSPACE;
    case Name::escape:
        return VTERM_KEY_ESCAPE;
    case Name::up:
        return VTERM_KEY_UP;
    case Name::down:
        return VTERM_KEY_DOWN;
    case Name::left:
        return VTERM_KEY_LEFT;
    case Name::right:
        return VTERM_KEY_RIGHT;
    case Name::insert:
        return VTERM_KEY_INS;
    case Name::deleteKey:
        return VTERM_KEY_DEL;
    case Name::home:
        return VTERM_KEY_HOME;
    case Name::end:
        return VTERM_KEY_END;
    case Name::pageUp:
        return VTERM_KEY_PAGEUP;
    case Name::pageDown:
        return VTERM_KEY_PAGEDOWN;
    case Name::function:
        // Function keys outside F1 to F12 go to the nearest one: 0 is sent as F1 and 15 as F12.
        return static_cast<VTermKey>(VTERM_KEY_FUNCTION(std::clamp(key.number, 1, 12)));
    }
    return VTERM_KEY_NONE;
}

} // namespace

// The callbacks are in place before the screen is reset, and libvterm requires that reset before
// the screen is used. `callbacks` is still empty, so nothing is told outside during construction;
// damage from the reset waits for the first flush.
TerminalEngine::TerminalEngine(int rows, int columns, int scrollbackLines)
    : d(std::make_unique<Private>(scrollbackLines)) {
    d->vt = vterm_new(std::max(rows, 1), std::max(columns, minimumColumns));
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    d->screen = vterm_obtain_screen(d->vt);
    vterm_screen_set_callbacks(d->screen, &screenCallbacks, d.get());
    // Scrolls are told one by one: merged, a write that scrolls a whole screen or more would be
    // told as an erase, and the lines it moved off the top would go uncounted.
    vterm_screen_set_damage_merge(d->screen, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(d->screen, 1);
    vterm_screen_reset(d->screen, 1);
    // Uses the size libvterm really has, after the minimums were applied; `resize` must keep this
    // limit in step.
    d->scanner.setRepeatLimit(this->columns());
    setDefaultColors(d->foreground, d->background);
}

// Defined here because deleting `Private` needs its full definition, which the header does not
// give.
TerminalEngine::~TerminalEngine() = default;

// Replaces the whole set; a member left empty drops its events, as each is tested before it is
// called.
void TerminalEngine::setCallbacks(Callbacks callbacks) {
    d->callbacks = std::move(callbacks);
}

void TerminalEngine::write(QByteArrayView bytes) {
    // libvterm's cursor moves are not taken as damage, so the caret's old and new cells are added
    // by comparing the two ends of the write. This must happen before the flush, which then
    // reports everything as one rectangle.
    const Cursor before = cursor();
    d->scanner.feed(bytes);
    const Cursor after = cursor();
    if (after.row != before.row || after.column != before.column || after.visible != before.visible) {
        d->addDamage(QRect(before.column, before.row, 1, 1));
        d->addDamage(QRect(after.column, after.row, 1, 1));
    }
    d->flushDamage();
}

void TerminalEngine::resize(int rows, int columns) {
    rows = std::max(rows, 1);
    columns = std::max(columns, minimumColumns);
    // Compared after the minimums are applied, so asking for 0 rows on a screen of 1 row changes
    // nothing.
    if (rows == this->rows() && columns == this->columns()) return;
    // Has to be read before `vterm_set_size`, because `rows()` asks libvterm for the current size.
    const bool fewerRows = rows < this->rows();
    vterm_set_size(d->vt, rows, columns);
    d->keepCursorOnScreen();
    if (fewerRows) {
        // libvterm 0.1.4 keeps a scrolling region's top row past the new bottom and then scrolls a
        // negative number of lines; the region goes back to the whole screen, the cursor where it was.
        VTermPos position;
        // Read after `keepCursorOnScreen`, so the position is valid. Resetting the region sends
        // the cursor home, hence the move behind it: row 4, column 9 is restored with "5;10H".
        vterm_state_get_cursorpos(d->state, &position);
        const QByteArray reset = "\x1b[r\x1b[" + QByteArray::number(position.row + 1) + ';' +
                                 QByteArray::number(position.col + 1) + 'H';
        vterm_input_write(d->vt, reset.constData(), static_cast<size_t>(reset.size()));
    }
    d->scanner.setRepeatLimit(columns);
    d->addDamage(QRect(0, 0, columns, rows));
    d->flushDamage();
}

int TerminalEngine::rows() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(d->vt, &rows, &columns);
    return rows;
}

int TerminalEngine::columns() const {
    int rows = 0;
    int columns = 0;
    vterm_get_size(d->vt, &rows, &columns);
    return columns;
}

// The colours are kept twice: here for the answers to colour queries and for the getters, and in
// libvterm for the default colours of its cells.
void TerminalEngine::setDefaultColors(QRgb foreground, QRgb background) {
    d->foreground = foreground;
    d->background = background;
    VTermColor fg;
    VTermColor bg;
    vterm_color_rgb(&fg, static_cast<uint8_t>(qRed(foreground)), static_cast<uint8_t>(qGreen(foreground)),
                    static_cast<uint8_t>(qBlue(foreground)));
    vterm_color_rgb(&bg, static_cast<uint8_t>(qRed(background)), static_cast<uint8_t>(qGreen(background)),
                    static_cast<uint8_t>(qBlue(background)));
    vterm_state_set_default_colors(d->state, &fg, &bg);
}

QRgb TerminalEngine::defaultForeground() const {
    return d->foreground;
}

QRgb TerminalEngine::defaultBackground() const {
    return d->background;
}

TerminalCell TerminalEngine::cell(int row, int column) const {
    if (column < 0) return {};
    if (row < 0) {
        // Row -1 is the newest line: with 100 lines it gives index 99, and -100 gives index 0.
        // Anything further up is blank.
        const int index = d->scrollback.size() + row;
        if (index < 0) return {};
        const auto& line = d->scrollback.line(index);
        // Stored lines have lost their trailing blanks, so a column past the end is an ordinary
        // case and not an error.
        return column < static_cast<int>(line.size()) ? line[static_cast<size_t>(column)] : TerminalCell{};
    }
    if (row >= rows() || column >= columns()) return {};
    VTermScreenCell source;
    if (!vterm_screen_get_cell(d->screen, VTermPos{row, column}, &source)) return {};
    return cellOf(source);
}

bool TerminalEngine::rowContinues(int row) const {
    // The oldest line has nothing above it to continue: with 3 lines kept, row -3 stops here, as
    // row 0 does when there are none.
    if (row <= -scrollbackSize()) return false;
    return !cell(row - 1, columns() - 1).isBlank();
}

// The index in the list equals the column. A wide character fills two entries, itself and an empty
// string, so that `rowText` joins it without an extra space; blanks at the end of the row remain
// as spaces.
QStringList TerminalEngine::cellTexts(int row) const {
    QStringList cells;
    const int count = columns();
    cells.reserve(count);
    for (int column = 0; column < count; ++column) {
        const TerminalCell current = cell(row, column);
        if (current.width == 0)
            cells.append(QString());
        else
            cells.append(current.count == 0 ? QStringLiteral(" ") : current.text());
    }
    return cells;
}

QString TerminalEngine::rowText(int row) const {
    return cellTexts(row).join(QString());
}

int TerminalEngine::scrollbackSize() const {
    return d->scrollback.size();
}

const TerminalScrollback& TerminalEngine::scrollback() const {
    return d->scrollback;
}

// A capacity of 0 also changes what the callbacks do: from then on lines that leave the top are
// counted and not stored, on the alternate screen too.
void TerminalEngine::setScrollbackCapacity(int lines) {
    d->scrollback.setCapacity(lines);
}

void TerminalEngine::clearScrollback() {
    d->scrollback.clear();
}

// The position is asked of libvterm each time, while the visibility is what the callbacks last
// noted.
TerminalEngine::Cursor TerminalEngine::cursor() const {
    VTermPos position;
    vterm_state_get_cursorpos(d->state, &position);
    return Cursor{.row = position.row, .column = position.col, .visible = d->cursorVisible};
}

bool TerminalEngine::isAlternateScreen() const {
    return d->alternate;
}

bool TerminalEngine::tracksMouse() const {
    return d->mouseMode != VTERM_PROP_MOUSE_NONE;
}

// Reads the stack of the screen shown now, so the result can change when the program switches
// screens without sending any keyboard sequence.
int TerminalEngine::keyboardFlags() const {
    const auto& stack = d->keyboardStacks[d->alternate ? 1 : 0];
    return stack.empty() ? 0 : stack.back();
}

// Only reports the state: while it is true, output is still parsed and damage still reported, and
// holding back the painting is up to the caller.
bool TerminalEngine::holdsPainting() const {
    return d->synchronized;
}

bool TerminalEngine::bracketsPaste() const {
    return d->bracketedPaste;
}

bool TerminalEngine::reportsFocus() const {
    return d->focusReports;
}

// Ready bytes go out unchanged. Named keys go through libvterm, since their encoding depends on
// modes the program has set, and come back through `onOutput`.
void TerminalEngine::sendKey(const KeyStroke& key) {
    if (const auto* bytes = std::get_if<QByteArray>(&key)) {
        d->emitOutput(*bytes);
        return;
    }
    const auto& special = std::get<SpecialKey>(key);
    vterm_keyboard_key(d->vt, vtermKey(special), modifiers(special.shift, special.control, special.meta));
}

void TerminalEngine::paste(const QString& text) {
    // One piece, its bracket markers included.
    d->emitOutput(pasteBytes(text));
}

// With bracketed paste on, even an empty text yields the two markers; with it off, an empty text
// gives no bytes and `emitOutput` sends nothing.
QByteArray TerminalEngine::pasteBytes(const QString& text) const {
    const QByteArray bytes = text.toUtf8();
    return d->bracketedPaste ? "\x1b[200~" + bytes + "\x1b[201~" : bytes;
}

// Rows and columns count from 0. libvterm remembers the position and sends a report only if the
// program's mouse mode asks for one.
void TerminalEngine::mouseMove(int row, int column, bool shift, bool control, bool meta) {
    vterm_mouse_move(d->vt, row, column, modifiers(shift, control, meta));
}

// Carries no position: libvterm reports the button at the place of the last `mouseMove`, so that
// call has to come first.
void TerminalEngine::mouseButton(int button, bool pressed, bool shift, bool control, bool meta) {
    vterm_mouse_button(d->vt, button, pressed, modifiers(shift, control, meta));
}

void TerminalEngine::focusChanged(bool focused) {
    // A program that did not ask for focus reports would read these bytes as typed input.
    if (d->focusReports) d->emitOutput(focused ? "\x1b[I" : "\x1b[O");
}

} // namespace corvane

/*
 * Holds one open text file in a QTextDocument and tracks how that text differs from the text last
 * loaded or saved. An edit reaches contentsChanged through the document's signal, and
 * textDidChange then raises the revision, logs the edit, carries the unsaved span through it,
 * updates the dirty flag and asks for new colouring. Replacements made in code are cut down to the
 * differing middle before replace applies them and puts the views' selections back. Undo lives in
 * two stacks that must stay in step: the document's own levels and a QUndoStack with one named
 * step for each. The static prepare functions decode bytes without touching the buffer, so they
 * can run on a worker.
 */
#include "CorvaneUI/Editors/EditorBuffer.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/CommonEnds.h"
#include "CorvaneCore/ProjectFiles/MarkdownHighlighter.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUndoStack>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// The comparisons read this many code units at a time.
constexpr qint64 comparisonChunk = 4096;

qsizetype commonPrefix(QStringView a, QStringView b) {
    return commonEnds::start(a.data(), b.data(), std::min(a.size(), b.size()));
}

// At most `limit`.
qsizetype commonSuffix(QStringView a, QStringView b, qsizetype limit) {
    // The helper takes pointers just past the last unit and walks backwards. Callers pass what the
    // common prefix leaves of the shorter text as `limit`, so that prefix and suffix never claim
    // the same units.
    return commonEnds::end(a.data() + a.size(), b.data() + b.size(), limit);
}

// Where a position of the text before a replacement of (j, l) by n units ends up.
qint64 carried(qint64 position, qint64 j, qint64 l, qint64 n) {
    // With 5 units at 10 replaced by 2, position 10 stays, 14 falls inside the old stretch and is
    // held at 12, and 20 becomes 17.
    const qint64 oldEnd = j + l;
    if (position <= j) return position;
    if (position < oldEnd) return std::min(position, j + n);
    return position + (n - l);
}

} // namespace

// One undo level of the document, named by its step; undoing and redoing go to the document.
class EditorBuffer::DocumentStep : public QUndoCommand {
public:
    // Holds no text of its own: it relies on the document's top undo level being the one this step
    // was pushed for. Whatever clears one stack has to clear the other.
    DocumentStep(QTextDocument* document, const QString& name)
        : QUndoCommand(name)
        , m_document(document) {}

    void undo() override { m_document->undo(); }
    void redo() override {
        // The document made the level itself before it was pushed.
        if (m_pushed) m_document->redo();
        // QUndoStack::push calls redo at once. That first call only sets the flag; redoing there
        // would act on a level the document has already applied.
        m_pushed = true;
    }

private:
    QTextDocument* m_document;
    bool m_pushed = false;
};

// readOnlyReason compares the stored reason with this very text to choose the wording for another
// computer, so the reason has to be set from here and not from a copy.
const QString& EditorBuffer::readOnlyOnDisk() {
    static const QString text = QStringLiteral("This file is read-only on disk.");
    return text;
}

const QString& EditorBuffer::protectedHere() {
    static const QString text = QStringLiteral(
        "This file is part of an agent\u2019s own data, which Corvane never changes. It is open read-only.");
    return text;
}

const QString& EditorBuffer::unkeepableText() {
    static const QString text =
        QStringLiteral("This file has line ends or characters that Corvane can\u2019t "
                       "keep as they are, so it is open read-only.");
    return text;
}

const QString& EditorBuffer::reloadActionName() {
    static const QString text = QStringLiteral("Reload from Disk");
    return text;
}

EditorBuffer::EditorBuffer(Opening opening, QObject* parent)
    : QObject(parent)
    , m_id(opening.key)
    , m_fileSystems(std::move(opening.fileSystems))
    , m_clock(opening.clock ? opening.clock : &SystemWallClock::shared())
    , m_highlighter(opening.highlighter
                        ? std::move(opening.highlighter)
                        : std::function<QList<MarkdownSpan>(const QString&)>(
                              [](const QString& text) { return MarkdownHighlighter::spans(text); }))
    , m_storage(new QTextDocument(this))
    , m_undo(new QUndoStack(this))
    , m_machineName([](const MachineID&) { return std::optional<QString>(); }) {
    // The URL asked for is kept as given, while the resolved one follows the links. Either path is
    // enough to make the file Markdown, so a link counts by its own name or by its target's.
    m_url = opening.url.value_or(QUrl::fromLocalFile(opening.location.path));
    m_resolvedURL = QUrl::fromLocalFile(opening.resolvedPath);
    m_location = opening.location;
    m_resolvedLocation = FileLocation{opening.location.machine, opening.resolvedPath};
    m_isMarkdown = MarkdownHighlighter::isMarkdown(opening.resolvedPath) ||
                   MarkdownHighlighter::isMarkdown(m_url.value().path());
    m_format = opening.decoded.format;
    m_diskData = opening.data;
    m_textFont = font(opening.fontSize);

    // QPlainTextEdit accepts only a document with this layout, so it is set before any view can
    // show the text.
    m_storage->setDocumentLayout(new QPlainTextDocumentLayout(m_storage));
    m_storage->setDefaultFont(m_textFont.value());
    m_storage->setPlainText(opening.decoded.text);
    m_storage->clearUndoRedoStacks();
    m_length = m_storage->characterCount() - 1;
    bool kept = false;
    // The saved text is what the document gives back, not the raw decoding. A file with characters
    // the document changes therefore opens clean, and `kept` records that the two differ.
    m_savedText = keptByDocument(opening.decoded.text, &kept);
    m_savedTextDecodesDisk = kept;

    // The first reason found wins: one from the decoding, then text the document can't keep, then
    // the file's permissions. The first two hold even when the file is writable.
    if (auto reason = opening.decoded.readOnlyReason())
        m_formatReason = std::move(reason);
    else if (!kept)
        m_formatReason = unkeepableText();
    else
        m_formatReason = permissionReason(resolvedLocation(), opening.writable, std::nullopt);

    // Connected only after the text is in, so loading counts neither as an edit nor as an undo
    // step.
    connect(m_storage, &QTextDocument::contentsChange, this, &EditorBuffer::contentsChanged);
    connect(m_storage, &QTextDocument::undoCommandAdded, this, &EditorBuffer::undoLevelAdded);

    m_savedLength = m_savedText.size();
    // Text and saved text are equal here, so an empty span is right and updateFlags needs no
    // comparison of the whole text.
    m_unsavedSpan = EditorRange{0, 0};
    updateFlags();
    scheduleHighlight(true);
}

EditorBuffer::~EditorBuffer() = default;

QString EditorBuffer::displayName() const {
    return url().fileName();
}

std::optional<QUrl> EditorBuffer::projectURL() const {
    if (!m_project || m_project->machine) return std::nullopt;
    QString path = m_project->path;
    // The closing slash marks the URL as a folder; without it, resolving a relative name would
    // replace the folder's last part instead of going inside it.
    if (!path.endsWith(u'/')) path += u'/';
    return QUrl::fromLocalFile(path);
}

void EditorBuffer::setMachineName(std::function<std::optional<QString>(const MachineID&)> name) {
    // An empty function is replaced by one that knows no name, because nameOfMachine calls it
    // untested and calling an empty std::function throws.
    m_machineName = name ? std::move(name) : [](const MachineID&) { return std::optional<QString>(); };
}

void EditorBuffer::setSeenOnDisk(std::optional<FileStamp> stamp) {
    // Two levels of "none" are kept apart: an unset m_seenOnDisk means nothing has been noted yet,
    // a SeenOnDisk without a stamp means no file was there.
    m_seenOnDisk = SeenOnDisk{stamp};
}

QString EditorBuffer::text() const {
    // toRawText leaves no-break spaces alone, where toPlainText would turn them into plain spaces
    // and make an untouched file differ from its saved text.
    QString text = m_storage->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

qint64 EditorBuffer::length() const {
    // A QTextDocument counts a closing block separator that isn't part of the text: an empty
    // document has one character and so length 0.
    return m_storage->characterCount() - 1;
}

// Tells whether the text holds a unit the document would turn into a block break and so not give
// back: a carriage return, U+2029, or the two frame marks U+FDD0 and U+FDD1. A line feed isn't
// one, since it comes back as a line feed.
bool EditorBuffer::touchesDocument(QStringView text) {
    // One pass in blocks the compiler vectorises (integer flags, no branch within a block), each
    // tested once: a reload scans megabytes.
    constexpr qsizetype block = 32;
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    const auto touched = [](char16_t unit) {
        // Setting the lowest bit maps U+FDD0 onto U+FDD1, so one comparison finds both.
        return unsigned(unit == u'\r') | unsigned(unit == u'\u2029') | unsigned((unit | 1) == u'\uFDD1');
    };
    qsizetype at = 0;
    for (; at + block <= size; at += block) {
        unsigned any = 0;
        for (qsizetype i = 0; i < block; ++i)
            any |= touched(units[at + i]);
        if (any) return true;
    }
    // The units left after the last full block, at most 31, are tested one by one.
    for (; at < size; ++at)
        if (touched(units[at])) return true;
    return false;
}

QString EditorBuffer::keptByDocument(const QString& text, bool* same) {
    const bool touched = touchesDocument(text);
    *same = !touched;
    // The usual case hands back the same string, sharing its data; only touched text pays for a
    // scratch document.
    if (!touched) return text;
    QTextDocument scratch;
    scratch.setDocumentLayout(new QPlainTextDocumentLayout(&scratch));
    scratch.setPlainText(text);
    QString kept = scratch.toRawText();
    kept.replace(QChar::ParagraphSeparator, u'\n');
    return kept;
}

std::optional<TextFile::Change> EditorBuffer::changeFrom(const QByteArray& bytes,
                                                         const std::optional<Basis>& basis) {
    // A change can be worked out only when the basis text is the whole decoding of bytes still at
    // hand. Otherwise the caller decodes everything.
    if (!basis || !basis->decodedFrom) return std::nullopt;
    return TextFile::changeOf(*basis->decodedFrom, basis->text, basis->format, bytes);
}

std::optional<EditorBuffer::Prepared> EditorBuffer::prepareRead(QByteArray& bytes,
                                                                const std::optional<QByteArray>& known,
                                                                QString storage, std::optional<Basis> basis) {
    // The change found from the bytes also tells whether they differ: no second compare of megabytes.
    std::optional<TextFile::Change> change;
    // Equal addresses prove cheaply that the basis was decoded from the known bytes. The change
    // then describes the step from those bytes to the new ones, and an empty change can stand for
    // "the same bytes".
    if (known && basis && basis->decodedFrom && basis->decodedFrom->constData() == known->constData())
        change = changeFrom(bytes, basis);
    if (change ? change->removed == 0 && change->inserted.isEmpty() : bytes == known) {
        // Taking over the known array drops the new copy and keeps later comparisons by address
        // working.
        if (known) bytes = *known;
        return std::nullopt;
    }
    return prepare(bytes, std::move(storage), std::move(basis), std::move(change));
}

EditorBuffer::Prepared EditorBuffer::prepare(QByteArray bytes, QString storage, std::optional<Basis> basis) {
    // Worked out before `bytes` is moved into the next call, which would leave it empty.
    auto change = changeFrom(bytes, basis);
    return prepare(std::move(bytes), std::move(storage), std::move(basis), std::move(change));
}

EditorBuffer::Prepared EditorBuffer::prepare(QByteArray bytes, QString storage, std::optional<Basis> basis,
                                             std::optional<TextFile::Change> change) {
    Prepared prepared{std::move(bytes), {}, {}, true, std::nullopt, std::nullopt, std::nullopt};
    if (basis) prepared.basisGeneration = basis->generation;
    // The old text changes only where the bytes did; the text it would not keep falls to the whole path.
    if (change && !touchesDocument(change->inserted)) {
        prepared.decoded.format = basis->format;
        prepared.change = std::move(change);
        return prepared;
    }
    prepared.decoded = TextFile::decode(prepared.bytes, std::move(storage));
    const QString& text = prepared.decoded.text;
    if (basis) {
        // The basis text is already as the document keeps it, so only the inserted stretch can
        // hold units it wouldn't keep. Searching just that stretch saves a second pass over a
        // large file.
        const Middle middle = differingMiddle(basis->text, text);
        prepared.same = !touchesDocument(QStringView(text).sliced(middle.location, middle.inserted));
        prepared.middle = middle;
    } else {
        prepared.same = !touchesDocument(text);
    }
    // What the document makes of the rest is worked out on the main thread, where documents live.
    if (prepared.same) prepared.kept = prepared.decoded.text;
    return prepared;
}

// Read-only reasons.

std::optional<QString> EditorBuffer::readOnlyReason() const {
    // Checked from the strongest reason down. Protection comes before all else; for another
    // computer the protection there comes next, then the known cause, and last the format reason,
    // where the on-disk wording is swapped for one that names the computer.
    if (auto reason = m_protectedReason.value()) return reason;
    if (const auto onMachine = machine()) {
        const QString name = nameOfMachine();
        if (m_isProtectedThere.value())
            return QStringLiteral("This file is part of an agent\u2019s own data on ") + name +
                   QStringLiteral(", which Corvane never changes. It is open read-only.");
        if (const auto cause = m_readOnlyCause.value()) return MachineWording::readOnlyFiles(*cause, name);
        const auto reason = m_formatReason.value();
        if (reason == readOnlyOnDisk()) return MachineWording::readOnlyThere(name);
        return reason;
    }
    return m_formatReason.value();
}

QString EditorBuffer::nameOfMachine() const {
    const auto onMachine = machine();
    if (!onMachine) return {};
    return m_machineName(*onMachine).value_or(QStringLiteral("its computer"));
}

std::optional<QString> EditorBuffer::permissionReason(const FileLocation& location,
                                                      std::optional<bool> writable,
                                                      std::optional<QString> keeping) {
    // A known writability decides alone and drops the kept reason. Only when a read of another
    // computer's file didn't say does the earlier reason stay, so that a silent answer doesn't
    // make the file editable.
    if (writable) return *writable ? std::nullopt : std::optional(readOnlyOnDisk());
    // This computer's writability always comes from a read's stat, taken on a worker; without one
    // there is no file.
    if (location.machine) return keeping;
    return std::nullopt;
}

std::optional<QString> EditorBuffer::permissionReason(const QString& localPath) {
    const QByteArray path = localPath.toLocal8Bit();
    // A missing file fails the write test too, so its absence is tested first and gives no reason
    // instead of "read-only".
    if (::access(path.constData(), F_OK) != 0) return std::nullopt;
    if (::access(path.constData(), W_OK) != 0) return readOnlyOnDisk();
    return std::nullopt;
}

// Changes of the text.

void EditorBuffer::contentsChanged(int position, int, int added) {
    const qint64 now = length();
    // The change of length comes from the tracked length instead of Qt's counts, and the clamps
    // keep the range inside the text. With 10 units and 3 typed at 4, `now` is 13, the delta 3 and
    // the range 3 units at 4.
    const qint64 delta = now - m_length;
    m_length = now;
    const qint64 start = std::clamp<qint64>(position, 0, now);
    textDidChange(EditorRange{start, std::clamp<qint64>(added, 0, now - start)}, delta);
}

void EditorBuffer::textDidChange(EditorRange edited, qint64 delta) {
    m_textRevision = m_textRevision.value() + 1;
    // Keeps the rule behind m_unsavedSpan: before the span, and after it counted from the end,
    // text and saved text agree. An unset span means that isn't known, and updateFlags then
    // compares in full.
    if (m_unsavedSpan) m_unsavedSpan = span(*m_unsavedSpan, edited, delta);
    m_edits.append(Edit{m_textRevision.value(), edited, delta});
    // The oldest entries go first, so the log covers an unbroken run of the latest edits but not
    // older revisions.
    if (m_edits.size() > editLogLimit) m_edits.remove(0, m_edits.size() - editLogLimit);
    hideOutsideReloadCue();
    // While m_adoptingSavedText is set the span is still carried, but the dirty flag isn't worked
    // out here.
    if (!m_adoptingSavedText) updateFlags();
    scheduleHighlight(false);
}

EditorRange EditorBuffer::span(EditorRange range, EditorRange edited, qint64 changeInLength) {
    const qint64 start = std::min(range.location, edited.location);
    qint64 h = range.end();
    // The end of the replaced stretch before the edit. Say the range is 10 units at 10 and 5 units
    // at 5 became 2: the delta is -3, the replaced end 10, the range's end moves from 20 to 17,
    // and the result is 12 units at 5.
    const qint64 replacedEnd = edited.location + edited.length - changeInLength;
    if (h <= edited.location) {
    } else if (h < replacedEnd) {
        // The range ended inside the replaced text, where no exact position survives, so it is
        // widened to the end of the new text.
        h = edited.end();
    } else {
        h += changeInLength;
    }
    const qint64 end = std::max(h, edited.end());
    return EditorRange{start, end - start};
}

void EditorBuffer::updateFlags() {
    const EditorRange span = m_unsavedSpan ? *m_unsavedSpan : differingSpan(text(), m_savedText);
    // Different lengths prove the text dirty without reading it. Only at equal length is the span
    // compared, which is how undoing or retyping back to the saved text turns the buffer clean.
    // The span then shrinks to what really differs, or to nothing.
    if (length() == m_savedLength) {
        const auto found = differingInStorage(span);
        m_unsavedSpan = found.value_or(EditorRange{span.location, 0});
        setDirty(found.has_value());
    } else {
        m_unsavedSpan = span;
        m_isDirty = true;
    }
}

void EditorBuffer::setDirty(bool dirty) {
    if (dirty == m_isDirty.value()) return;
    m_isDirty = dirty;
    // Runs only on the step from dirty to clean, whether a save or an edit back to the saved text
    // caused it.
    if (!dirty && m_onSaved) m_onSaved();
}

QChar EditorBuffer::characterAt(qint64 position) const {
    const QChar c = m_storage->characterAt(static_cast<int>(position));
    return c == QChar::ParagraphSeparator ? QChar(u'\n') : c;
}

namespace {

// Reads a stretch of the document through a cursor, block breaks as line feeds.
QString storageChunk(QTextDocument* document, qint64 from, qint64 count) {
    QTextCursor cursor(document);
    cursor.setPosition(static_cast<int>(from));
    cursor.setPosition(static_cast<int>(from + count), QTextCursor::KeepAnchor);
    QString chunk = cursor.selectedText();
    chunk.replace(QChar::ParagraphSeparator, u'\n');
    return chunk;
}

} // namespace

// Needs the document and m_savedText to be equally long, since both are read at the same offsets;
// updateFlags checks that first. Reading in chunks avoids copying the whole text on each
// keystroke. For "abXYef" against "abcdef" the forward pass finds k = 2, the backward pass t = 2,
// and the answer is 2 units at 2.
std::optional<EditorRange> EditorBuffer::differingInStorage(EditorRange range) const {
    const qint64 total = length();
    const qint64 from = std::clamp<qint64>(range.location, 0, total);
    const qint64 to = std::clamp<qint64>(range.end(), from, total);
    qint64 k = -1;
    for (qint64 at = from; at < to && k < 0; at += comparisonChunk) {
        const qint64 count = std::min(comparisonChunk, to - at);
        const QString chunk = storageChunk(m_storage, at, count);
        for (qint64 i = 0; i < count; ++i) {
            if (chunk.at(i) != m_savedText.at(at + i)) {
                k = at + i - from;
                break;
            }
        }
    }
    if (k < 0) return std::nullopt;
    const qint64 length = to - from;
    qint64 t = 0;
    // Counts equal units from the end. The unit at `from + k` is known to differ, so this pass
    // stops there at the latest and the result is never empty.
    for (qint64 at = to; at > from + k && t < length - k;) {
        const qint64 count = std::min(comparisonChunk, at - (from + k));
        const QString chunk = storageChunk(m_storage, at - count, count);
        qint64 i = count - 1;
        while (i >= 0 && t < length - k && chunk.at(i) == m_savedText.at(at - count + i)) {
            --i;
            ++t;
        }
        if (i >= 0) break;
        at -= count;
    }
    return EditorRange{from + k, length - k - t};
}

EditorRange EditorBuffer::differingSpan(const QString& a, const QString& b) {
    const qint64 n = std::min(a.size(), b.size());
    const qint64 p = commonPrefix(a, b);
    // Limiting the suffix to what the prefix left matters for repeated text: "aa" against "aaa"
    // has prefix 2 and so suffix 0, giving an empty stretch at 2 instead of a negative length.
    const qint64 s = commonSuffix(a, b, n - p);
    return EditorRange{p, a.size() - p - s};
}

std::optional<EditorRange> EditorBuffer::differingSpan(const QString& a, const QString& b,
                                                       EditorRange range) {
    qint64 k = 0;
    while (k < range.length && a.at(range.location + k) == b.at(range.location + k))
        ++k;
    // An empty range also ends here, as nothing in it can differ.
    if (k == range.length) return std::nullopt;
    qint64 t = 0;
    while (t < range.length - k && a.at(range.end() - 1 - t) == b.at(range.end() - 1 - t))
        ++t;
    return EditorRange{range.location + k, range.length - k - t};
}

void EditorBuffer::setSavedText(QString text, bool decodesDisk) {
    m_savedText = std::move(text);
    // Comparisons made on a worker carry the generation they were made against; the new number
    // marks them as outdated.
    ++m_savedGeneration;
    m_savedTextDecodesDisk = decodesDisk;
    m_savedLength = m_savedText.size();
    // The old span was measured against the old saved text. Dropping it makes the next updateFlags
    // compare everything; until then the dirty flag is unchanged.
    m_unsavedSpan.reset();
}

void EditorBuffer::undoLevelAdded() {
    // Set during a replacement that can't be undone: its levels are about to be cleared, so no
    // step may be pushed for them.
    if (m_ignoringUndoLevels) return;
    m_undo->push(new DocumentStep(m_storage, m_stepName.value_or(QStringLiteral("Typing"))));
}

// Replacements.

void EditorBuffer::replaceAll(const QString& text, const QString& actionName, bool undoable) {
    replaceDiffering(this->text(), text, actionName, undoable);
}

// Finds the smallest replacement turning `old` into `text`. Prefix and suffix are exact in code
// units, then shortened where they would split a surrogate pair.
EditorBuffer::Middle EditorBuffer::differingMiddle(QStringView old, QStringView text) {
    const qint64 m = std::min(old.size(), text.size());
    qint64 p = commonPrefix(old, text);
    // Two emoji that share their high surrogate have a common prefix of 1, which would leave half
    // a pair behind. Stepping back to 0 replaces the whole character; the suffix does the same for
    // a shared low surrogate.
    if (p > 0 && p < m && old.at(p - 1).isHighSurrogate()) --p;
    qint64 s = commonSuffix(old, text, m - p);
    if (s > 0 && s < m - p && old.at(old.size() - s).isLowSurrogate()) --s;
    return Middle{p, old.size() - p - s, text.size() - p - s};
}

void EditorBuffer::replaceDiffering(const QString& old, const QString& text, const QString& actionName,
                                    bool undoable) {
    replaceMiddle(differingMiddle(old, text), text, actionName, undoable);
}

void EditorBuffer::replaceMiddle(const Middle& middle, const QString& text, const QString& actionName,
                                 bool undoable) {
    // Equal texts stop here, so they make no undo level and no new revision, and the undo history
    // stays as it is even when `undoable` is false.
    if (middle.removed == 0 && middle.inserted == 0) return;
    replace(EditorRange{middle.location, middle.removed}, text.mid(middle.location, middle.inserted),
            actionName, undoable);
}

void EditorBuffer::replace(EditorRange range, const QString& text, const QString& actionName, bool undoable) {
    const qint64 total = length();
    const qint64 j = std::clamp<qint64>(range.location, 0, total);
    const qint64 l = std::clamp<qint64>(range.length, 0, total - j);
    const qint64 n = text.size();

    // What each view showed before the edit. The pointer is guarded because the edit sends
    // signals, and a view may be gone by the time its place is restored.
    struct Kept {
        QPointer<QPlainTextEdit> view;
        qint64 anchor;
        qint64 position;
        int vertical;
        int horizontal;
    };
    QList<Kept> kept;
    for (QPlainTextEdit* view : liveViews()) {
        if (!view->textCursor().block().layout()->preeditAreaText().isEmpty())
            QGuiApplication::inputMethod()->commit();
        const QTextCursor cursor = view->textCursor();
        kept.append({view, cursor.anchor(), cursor.position(), view->verticalScrollBar()->value(),
                     view->horizontalScrollBar()->value()});
    }

    // Set before the edit because the document announces its new undo level while the edit runs,
    // and undoLevelAdded reads both fields then. They are reset right after, so that later typing
    // gets the default name.
    m_stepName = actionName;
    m_ignoringUndoLevels = !undoable;
    QTextCursor cursor(m_storage);
    // The edit block joins removal and insertion into one undo level, so one undo step takes back
    // the whole replacement.
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(j));
    cursor.setPosition(static_cast<int>(j + l), QTextCursor::KeepAnchor);
    cursor.insertText(text);
    cursor.endEditBlock();
    if (!undoable) {
        // Both stacks are cleared together. Steps left in m_undo would have no document level to
        // undo.
        m_storage->clearUndoRedoStacks();
        m_undo->clear();
    }
    m_stepName.reset();
    m_ignoringUndoLevels = false;

    for (const Kept& view : kept) {
        if (!view.view) continue;
        QTextCursor selection(m_storage);
        // Anchor first, then position, so that a selection made backwards keeps its direction.
        selection.setPosition(static_cast<int>(carried(view.anchor, j, l, n)));
        selection.setPosition(static_cast<int>(carried(view.position, j, l, n)), QTextCursor::KeepAnchor);
        view.view->setTextCursor(selection);
        // Scroll bars are set after the cursor, since setting a cursor may scroll the view to show
        // it.
        view.view->verticalScrollBar()->setValue(view.vertical);
        view.view->horizontalScrollBar()->setValue(view.horizontal);
    }
}

// Views.

void EditorBuffer::attach(QPlainTextEdit* view) {
    // Removing the view before appending it keeps a repeated attach from listing it twice, and
    // drops entries of deleted views on the way.
    m_views.removeIf([view](const QPointer<QPlainTextEdit>& entry) { return !entry || entry == view; });
    m_views.append(view);
    relayout();
}

void EditorBuffer::detach(QPlainTextEdit* view) {
    m_views.removeIf([view](const QPointer<QPlainTextEdit>& entry) { return !entry || entry == view; });
    relayout();
}

QList<QPlainTextEdit*> EditorBuffer::liveViews() const {
    QList<QPlainTextEdit*> views;
    for (const auto& view : m_views)
        if (view) views.append(view.data());
    return views;
}

bool EditorBuffer::isComposing() const {
    // Unfinished input isn't part of the document's text; it sits in the layout of the block that
    // holds the caret, so text() doesn't show it.
    for (QPlainTextEdit* view : liveViews())
        if (!view->textCursor().block().layout()->preeditAreaText().isEmpty()) return true;
    return false;
}

void EditorBuffer::relayout(bool announcing) {
    // A plain-text layout keeps one width, the widest view's; every view so narrows its viewport to
    // the narrowest, leaving the rest of a wider view empty rather than cutting lines in a narrower.
    std::optional<int> narrowest;
    for (QPlainTextEdit* view : liveViews()) {
        if (!view->isVisible() || view->document() != m_storage) continue;
        // Adding the margin back gives the width the view would have without narrowing. With views
        // of 800 and 600 the wider one takes a margin of 200; measured without it, it would still
        // count as 600 after the other closes and never widen again.
        const int width = view->viewport()->width() + view->property(layoutMarginProperty).toInt();
        narrowest = narrowest ? std::min(*narrowest, width) : width;
    }
    // With no visible view the last width stays. An unchanged width sends no signal unless
    // announcing asks for it.
    if (!narrowest || (narrowest == m_layoutWidth && !announcing)) return;
    m_layoutWidth = narrowest;
    Q_EMIT layoutWidthChanged();
}

// Fonts.

QFont EditorBuffer::font() {
    static const QFont shared = font(TerminalViewRegistry::defaultFontSize());
    return shared;
}

QFont EditorBuffer::font(qreal size) {
    QFont font = MonospacedFont::preferred();
    // Qt takes only point sizes above zero; for others the preferred font keeps its own size.
    if (size > 0) font.setPointSizeF(size);
    font.setWeight(QFont::Normal);
    return font;
}

void EditorBuffer::setFontSize(qreal size) {
    if (size == m_textFont.value().pointSizeF()) return;
    m_textFont = font(size);
    m_storage->setDefaultFont(m_textFont.value());
    for (QPlainTextEdit* view : liveViews())
        view->setFont(m_textFont.value());
    // A new font can change the viewports' widths, so the shared width is worked out again once
    // the views have it.
    relayout();
}

// Cues.

void EditorBuffer::setCueDurations(std::chrono::milliseconds saveCue,
                                   std::chrono::milliseconds outsideReload) {
    m_saveCueDuration = saveCue;
    m_outsideReloadCueDuration = outsideReload;
}

void EditorBuffer::show(const SaveCue& cue) {
    // Files of this computer show no save cue.
    if (!machine()) return;
    m_saveCueHide.reset();
    if (m_saveCue.value() == cue) {
        // A check has no set end, so its cue gets no timer and stays until another cue replaces it
        // or hideSaveCue runs. Showing any other cue again starts its time anew.
        if (cue.kind == SaveCue::Kind::checking) return;
    } else {
        m_saveCue = cue;
        if (cue.kind == SaveCue::Kind::checking) return;
    }
    m_saveCueHide = std::make_unique<CancellationSource>();
    hideSaveCueLater(cue, m_saveCueHide->token());
}

// The cue is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the first wait.
QCoro::Task<> EditorBuffer::hideSaveCueLater(SaveCue cue, CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(m_saveCueDuration, cancelled);
    const bool slept = co_await std::move(sleeping);
    // `alive` is tested before any member is read: the buffer may have been destroyed during the
    // wait.
    if (alive.isGone() || !slept || cancelled.isCancelled()) co_return;
    // A different cue may have come up meanwhile; only the one this timer was started for is taken
    // down.
    if (m_saveCue.value() == cue) m_saveCue = std::nullopt;
}

void EditorBuffer::hideSaveCue() {
    m_saveCueHide.reset();
    m_saveCue = std::nullopt;
}

// Call it after the reloaded text is in place: textDidChange hides this cue on every change of the
// text, the reload's own included.
void EditorBuffer::showOutsideReloadCue() {
    m_outsideReloadCue.reset();
    m_showsOutsideReload = true;
    m_outsideReloadCue = std::make_unique<CancellationSource>();
    hideOutsideReloadCueLater(m_outsideReloadCue->token());
}

QCoro::Task<> EditorBuffer::hideOutsideReloadCueLater(CancellationToken cancelled) {
    const auto alive = m_lifetime.watch();
    auto sleeping = m_clock->sleep(m_outsideReloadCueDuration, cancelled);
    const bool slept = co_await std::move(sleeping);
    if (alive.isGone() || !slept || cancelled.isCancelled()) co_return;
    hideOutsideReloadCue();
}

void EditorBuffer::hideOutsideReloadCue() {
    m_outsideReloadCue.reset();
    m_showsOutsideReload = false;
}

} // namespace corvane

/*
 * Types dropped files into the terminal as escaped paths, and finds the word under a point. A drop
 * passes from dragEnterEvent, which looks only at the kind of data, to dropEvent and drop, which
 * decides whether the paths may be typed and pastes them in one piece. For words, a point becomes
 * a cell, wrapped rows are joined into one list of cells, and FileLink picks the word from it.
 */
#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneUI/Drags/MachineFileDrag.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace corvane {

namespace {

QStringList localFilePaths(const QMimeData& data) {
    QStringList paths;
    if (!data.hasUrls()) return paths;
    for (const QUrl& url : data.urls()) {
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    return paths;
}

// A control character in a path would type another path, continue the line or end a bracketed paste.
bool holdsControl(const QString& path) {
    return std::any_of(path.begin(), path.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F);
    });
}

} // namespace

// Points outside the grid land on its nearest edge cell: with cells 8 wide, x = 20 gives column 2
// and x = -20 gives 0. An empty grid gives 0 without calling clamp, whose upper bound would be
// below its lower one.
QPoint CorvaneTerminalView::cell(QPointF at) const {
    const int columns = m_engine.columns();
    const int rows = m_engine.rows();
    const int column = static_cast<int>(at.x() / m_metrics.cell.width());
    const int row = static_cast<int>(at.y() / m_metrics.cell.height());
    return QPoint(columns > 0 ? std::clamp(column, 0, columns - 1) : 0, rows > 0 ? std::clamp(row, 0, rows - 1) : 0);
}

// Gives one entry per screen column, so that a column number can index the result. A 0 after a 2
// is the second half of a wide character and stays empty: "a漢b" with widths 1, 2, 0, 1 gives "a",
// "漢", "", "b". Columns past the end of the text become spaces.
QStringList CorvaneTerminalView::columns(const QString& text, const QList<int>& widths) {
    QStringList cells;
    cells.reserve(widths.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    int previous = 1;
    for (int width : widths) {
        if (width == 0 && previous == 2) {
            cells.append(QString());
        } else if (start < text.size()) {
            finder.setPosition(start);
            qsizetype next = finder.toNextBoundary();
            if (next < 0) next = text.size();
            cells.append(text.mid(start, next - start));
            start = next;
        } else {
            cells.append(QStringLiteral(" "));
        }
        previous = width;
    }
    return cells;
}

std::optional<QString> CorvaneTerminalView::word(QPointF at) const {
    const QPoint clicked = cell(at);
    const QList<VisibleLine> lines = visibleLines();
    qsizetype index = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].row == clicked.y()) index = i;
    }
    if (index < 0) return std::nullopt;
    qsizetype first = index;
    // A soft-wrapped line continues the one above it. The row numbers are compared too, so that
    // lines are joined only when they are direct neighbours on the screen.
    while (first > 0 && lines[first].softWrapped && lines[first - 1].row == lines[first].row - 1)
        --first;
    qsizetype last = index;
    while (last + 1 < lines.size() && lines[last + 1].softWrapped && lines[last + 1].row == lines[last].row + 1)
        ++last;
    QStringList cells;
    qsizetype before = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const QStringList lineCells = columns(lines[i].text, lines[i].widths);
        // Counts the cells ahead of the clicked line: column 3 of the second row, after a first
        // row of 80 cells, is cell 83.
        if (i < index) before += lineCells.size();
        cells += lineCells;
    }
    return FileLink::word(cells, clicked.x() + before);
}

QString CorvaneTerminalView::shellEscaped(const QString& path) {
    static const QString special = QStringLiteral(" \t\n!\"#$&'()*;<>?[\\]`{|}~");
    QString escaped;
    escaped.reserve(path.size() * 2);
    for (QChar c : path) {
        if (special.contains(c)) escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// All or nothing: one unsuitable path refuses the whole drop. Files dragged with a machine are
// looked at first, and if there are any, local URLs in the same data are not used.
CorvaneTerminalView::DropOutcome CorvaneTerminalView::drop(const QMimeData& data) {
    QStringList paths;
    const QList<MachineFileDrag::File> remote = MachineFileDrag::files(data);
    if (!remote.isEmpty()) {
        // A path means something only on its own machine, so each file must come from this
        // terminal's; with no machine set, such a drag is refused.
        const bool ours = machine && std::all_of(remote.begin(), remote.end(), [&](const MachineFileDrag::File& file) {
                              return file.machine == machine->rawValue();
                          });
        if (!ours) {
            beep::play();
            return DropOutcome::refusedWithBeep;
        }
        for (const auto& file : remote)
            paths.append(file.path);
    } else {
        paths = localFilePaths(data);
        if (paths.isEmpty()) return DropOutcome::notTaken;
        // When set, this callback takes over drops of local files, and no beep is played here.
        if (refuseDrop) {
            refuseDrop();
            return DropOutcome::refusedByOwner;
        }
    }
    if (std::any_of(paths.begin(), paths.end(), holdsControl)) {
        beep::play();
        return DropOutcome::refusedWithBeep;
    }
    QStringList escaped;
    for (const QString& path : paths)
        escaped.append(shellEscaped(path));
    // The space at the end separates the last path from whatever is typed next; no line break is
    // added, so the command line stays open for editing.
    paste(escaped.join(u' ') + u' ');
    return DropOutcome::typed;
}

void CorvaneTerminalView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && (!localFilePaths(*data).isEmpty() || !MachineFileDrag::files(*data).isEmpty())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void CorvaneTerminalView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data && drop(*data) == DropOutcome::typed) {
        // Reporting a copy tells the source of the drag to keep its files, where a move could lead
        // it to delete them.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace corvane

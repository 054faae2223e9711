/*
 * Compares the editor's text with the bytes of a conflict and shows the outcome on one of three
 * pages: a message, a spinner or a list of hunks. The buffer's conflict and text signals lead to
 * inputsMayHaveChanged, which starts a comparison only when its inputs differ from the last ones.
 * The coroutine comparing decodes and diffs on a worker, stores the answer in m_result and calls
 * refresh. refresh derives the wording, buttons and page from the buffer and m_result, and starts
 * no work itself.
 */
#include "CorvaneUI/Changes/CompareView.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/TextFile.h"
#include "CorvaneUI/Changes/DiffHunkList.h"
#include "CorvaneUI/Changes/DiffLook.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int contextLines = 3;

// A legend's marker in its tinted square.
class LegendSquare final : public QWidget {
public:
    LegendSquare(QString marker, bool removed, QWidget* parent)
        : QWidget(parent)
        , m_marker(std::move(marker))
        , m_removed(removed) {
        setFixedSize(16, 16);
        setObjectName(removed ? QStringLiteral("legendRemoved") : QStringLiteral("legendAdded"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = m_removed ? DiffLook::removed(palette()) : DiffLook::added(palette());
        QPainterPath square;
        square.addRoundedRect(QRectF(rect()), 3, 3);
        painter.fillPath(square,
                         withOpacity(colour, m_removed ? DiffLook::removedTint : DiffLook::addedTint));
        // The marker takes the editor's font, as the markers in the hunk rows do, at the callout
        // size of the legend text beside it.
        QFont font = EditorBuffer::font(DiffLook::callout(this->font()).pointSizeF());
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, m_marker);
    }

private:
    QString m_marker;
    bool m_removed;
};

// No conflict and a conflict of another kind both count as not changed, so the conflict's bytes
// are compared only for Kind::changed.
bool isChanged(const std::optional<EditorBuffer::Conflict>& conflict) {
    return conflict && conflict->kind == EditorBuffer::Conflict::Kind::changed;
}

} // namespace

CompareView::CompareView(std::shared_ptr<EditorBuffer> buffer, std::optional<QString> machineName,
                         std::function<void()> dismiss, QWidget* parent, FileServices* services)
    : QDialog(parent)
    , m_buffer(std::move(buffer))
    , m_machineName(std::move(machineName))
    , m_dismiss(std::move(dismiss)) {
    if (services) {
        m_fontSize = services->textSize();
        // A new text size needs no new comparison: refresh hands the same hunks to the list with
        // the new size. With `this` as context the connection ends with the view.
        connect(services, &FileServices::textSizeChanged, this, [this, services] {
            m_fontSize = services->textSize();
            refresh();
        });
    }
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 300);
    resize(760, 520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 12, 16, 12);
    headerColumn->setSpacing(6);
    m_title = new ElidedText(QString(), Qt::ElideMiddle, header);
    m_title->setFont(DiffLook::headline(font()));
    headerColumn->addWidget(m_title);
    auto* legend = new QHBoxLayout;
    legend->setSpacing(14);
    // Builds one legend entry and hands its label back through `text`. The label starts empty
    // because its wording names the place, which refresh fills in.
    const auto item = [&](const QString& marker, bool removed, QLabel** text) {
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        row->addWidget(new LegendSquare(marker, removed, header));
        *text = new QLabel(header);
        (*text)->setTextFormat(Qt::PlainText);
        (*text)->setFont(DiffLook::callout(font()));
        row->addWidget(*text);
        legend->addLayout(row);
    };
    item(QString(QChar(0x2212)), true, &m_removedText);
    item(QStringLiteral("+"), false, &m_addedText);
    legend->addStretch(1);
    m_summary = new QLabel(header);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(DiffLook::callout(font()));
    legend->addWidget(m_summary);
    headerColumn->addLayout(legend);
    column->addWidget(header);
    column->addWidget(new Divider(this));

    auto* place = new QWidget(this);
    // The three pages stay in this stack for the view's whole life; refresh only switches between
    // them.
    m_content = new QStackedLayout(place);
    m_messagePage = new QWidget(place);
    auto* messageColumn = new QVBoxLayout(m_messagePage);
    messageColumn->setContentsMargins(24, 24, 24, 24);
    m_message = new QLabel(m_messagePage);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    messageColumn->addWidget(m_message);
    m_content->addWidget(m_messagePage);
    m_progressPage = new QWidget(place);
    auto* progressColumn = new QVBoxLayout(m_progressPage);
    auto* progress = new Spinner(16, m_progressPage);
    progress->setObjectName(QStringLiteral("compareSpinner"));
    progressColumn->addWidget(progress, 0, Qt::AlignCenter);
    m_content->addWidget(m_progressPage);
    m_list = new DiffHunkList({}, place);
    m_content->addWidget(m_list);
    column->addWidget(place, 1);
    column->addWidget(new Divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(8);
    m_reload = new QPushButton(QStringLiteral("Reload"), this);
    m_keep = new QPushButton(QStringLiteral("Keep Mine"), this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Return pressed
    // elsewhere in the sheet could trigger Reload and replace the person's edits.
    for (QPushButton* each : {m_reload, m_keep, m_close})
        each->setAutoDefault(false);
    footer->addWidget(m_reload);
    footer->addWidget(m_keep);
    footer->addStretch(1);
    footer->addWidget(m_close);
    column->addLayout(footer);

    connect(m_reload, &QPushButton::clicked, this, [this] {
        // The buffer sees its reload through; the sheet closes without waiting for it.
        auto reloading = m_buffer->reloadFromDisk();
        closeSheet();
    });
    connect(m_keep, &QPushButton::clicked, this, [this] {
        m_buffer->keepMine();
        closeSheet();
    });
    connect(m_close, &QPushButton::clicked, this, &CompareView::closeSheet);

    EditorBuffer* observed = m_buffer.get();
    connect(observed, &EditorBuffer::conflictChanged, this, &CompareView::inputsMayHaveChanged);
    connect(observed, &EditorBuffer::textRevisionChanged, this, &CompareView::inputsMayHaveChanged);
    // Neither the kept flag nor the URL is part of Inputs. They change wording and buttons only,
    // so they go straight to refresh.
    connect(observed, &EditorBuffer::conflictKeptChanged, this, &CompareView::refresh);
    connect(observed, &EditorBuffer::urlChanged, this, &CompareView::refresh);
    // m_compared is still empty, so this first call counts as a change and compares if there is a
    // changed conflict. It has to follow the building of the widgets, because refresh writes to
    // them.
    inputsMayHaveChanged();
    refresh();
}

CompareView::~CompareView() = default;

CompareView* CompareView::inSheet(std::shared_ptr<EditorBuffer> buffer, std::optional<QString> machineName,
                                  std::function<void()> dismiss, QWidget* sheet, FileServices* services) {
    auto* view = new CompareView(std::move(buffer), std::move(machineName), std::move(dismiss), sheet, services);
    // A QDialog is a window of its own even with a parent. Replacing its window flags lets it lie
    // inside `sheet` as an ordinary child.
    view->setWindowFlags(Qt::Widget);
    return view;
}

QSize CompareView::sizeHint() const {
    // The fixed size is a floor, not a cap: if the footer's buttons needed 800 pixels, the hint
    // would become 800 by 520.
    return QSize(760, 520).expandedTo(minimumSize()).expandedTo(minimumSizeHint());
}

// The phrase is put into the middle of sentences, so the local one starts in lower case; title
// capitalises it where it opens a part.
QString CompareView::there() const {
    return m_machineName ? MachineWording::compareSide(*m_machineName) : QStringLiteral("on disk");
}

CompareView::Inputs CompareView::inputs() const {
    // The revision number stands for the text, so noticing an edit takes no comparison of the text
    // itself.
    return {m_buffer->conflict(), m_buffer->textRevision()};
}

void CompareView::inputsMayHaveChanged() {
    const Inputs now = inputs();
    // Signals can arrive without a real change of inputs. Equal inputs only redraw, and a
    // comparison already running for them keeps its serial and stays valid.
    if (m_compared == now) {
        refresh();
        return;
    }
    // Stored before the comparison starts, so another signal with the same inputs cannot start a
    // second one.
    m_compared = now;
    compare();
    refresh();
}

void CompareView::compare() {
    // A newer comparison drops the answer of any still running.
    const qint64 serial = ++m_serial;
    const std::optional<EditorBuffer::Conflict> conflict = m_buffer->conflict();
    if (!isChanged(conflict)) return;
    // Letting go of the returned task does not stop the coroutine, which runs on to its end. That
    // is why comparing checks for itself whether its answer is still wanted.
    auto running = comparing(serial, m_buffer->text(), conflict->bytes);
}

// Text and bytes come by value and move into the worker's lambda, so the worker does not touch the
// buffer while the person goes on typing.
QCoro::Task<> CompareView::comparing(qint64 serial, QString text, QByteArray bytes) {
    const auto alive = m_lifetime.watch();
    auto work = runOnWorker([text = std::move(text), bytes = std::move(bytes)] {
        const TextFile disk = TextFile::decode(bytes);
        // The person's text is the old side and the disk's the new one. From this order "removed"
        // means only in yours and "added" only in the other version; the legend, summary, title
        // and spoken wording depend on it.
        return LineDiff::compare(text, disk.text, contextLines, LineDiff::defaultLimit);
    });
    LineDiff::Result answer = co_await std::move(work);
    // The view may have been destroyed during the wait, so `alive` is asked first: m_serial is a
    // member and must not be read once the view is gone.
    if (alive.isGone() || serial != m_serial) co_return;
    m_result = std::move(answer);
    refresh();
}

void CompareView::refresh() {
    const QString place = there();
    const QString name = FilePathText::name(m_buffer->url().path());
    m_title->setText(u'“' + name + QStringLiteral("”: your version and the one ") + place);
    m_removedText->setText(QStringLiteral("Only in your version"));
    m_addedText->setText(QStringLiteral("Only ") + place);
    const std::optional<QString> summarised = summary();
    m_summary->setText(summarised.value_or(QString()));
    m_summary->setVisible(summarised.has_value());
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_summary->setPalette(secondary);
    m_message->setPalette(secondary);

    const std::optional<EditorBuffer::Conflict> conflict = m_buffer->conflict();
    const bool changed = isChanged(conflict);
    m_reload->setVisible(changed);
    // Once the conflict is marked as kept, Keep Mine has nothing left to do and hides; Reload
    // stays as long as the changed conflict does.
    m_keep->setVisible(changed && !m_buffer->conflictKept());
    const QString undoKey = QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText);
    m_reload->setToolTip(PlainText::toolTip(QStringLiteral("Replace your edits with the version ") + place +
                                            QStringLiteral(". ") + undoKey +
                                            QStringLiteral(" brings them back.")));
    m_keep->setToolTip(PlainText::toolTip(
        QStringLiteral("Keep editing your version. Saving will ask before replacing the file ") + place +
        u'.'));

    // Sets the state, the text and the page together, which lets messageShown trust m_shown.
    const auto message = [&](Shown shown, const QString& text) {
        m_shown = shown;
        m_message->setText(text);
        m_content->setCurrentWidget(m_messagePage);
    };
    // Asked before the result, because m_result outlives the conflict it was made for and would
    // otherwise bring up old hunks here.
    if (!changed) {
        message(Shown::noLongerDiffers,
                QStringLiteral("The file ") + place +
                    QStringLiteral(" no longer differs from what the editor was loaded "
                                   "from, so there is nothing to compare."));
        return;
    }
    // m_result is never cleared, so the spinner can show only until the first answer arrives.
    if (!m_result) {
        m_shown = Shown::progress;
        m_content->setCurrentWidget(m_progressPage);
        return;
    }
    if (std::holds_alternative<LineDiff::Identical>(*m_result)) {
        message(Shown::identical,
                QStringLiteral("Your version and the one ") + place + QStringLiteral(" are the same text."));
        return;
    }
    if (const auto* tooLarge = std::get_if<LineDiff::TooLarge>(&*m_result)) {
        message(Shown::tooLarge, tooLargeMessage(*tooLarge, place));
        return;
    }
    const auto& hunks = std::get<LineDiff::Hunks>(*m_result).hunks;
    // setContent resets the model and with it the selection, so the list is left alone while hunks
    // and text size are the same. The title and spoken functions capture `place` by value because
    // the list keeps them and calls them long after refresh has returned.
    if (m_shown != Shown::hunks || m_list->content().hunks != hunks || m_list->content().fontSize != m_fontSize)
        m_list->setContent(DiffHunkList::Content{
            .hunks = hunks,
            .title = [place](const LineDiff::Hunk& hunk) { return title(hunk, place); },
            .spoken = [place](const LineDiff::Line& line) { return spoken(line, place); },
            .notes = {},
            .background = palette().color(QPalette::Base),
            .fontSize = m_fontSize,
            .numberWidth = std::nullopt,
        });
    m_shown = Shown::hunks;
    DiffLook::showPage(*m_content, m_list);
}

void CompareView::closeSheet() {
    // m_dismiss runs the owner's code, which may delete this view. The pointer is then null and
    // done() is not called on a dead object.
    const QPointer<CompareView> self(this);
    if (m_dismiss) m_dismiss();
    if (self) done(QDialog::Rejected);
}

// QDialog sends Escape and the closing of its window here, so these also run m_dismiss. closeSheet
// ends with done() rather than reject(), which would lead back here without end.
void CompareView::reject() {
    closeSheet();
}

std::optional<QString> CompareView::summary() const {
    if (!m_result) return std::nullopt;
    const auto* hunks = std::get_if<LineDiff::Hunks>(&*m_result);
    if (!hunks) return std::nullopt;
    qint64 removed = 0;
    qint64 added = 0;
    for (const LineDiff::Hunk& hunk : hunks->hunks)
        for (const LineDiff::Line& line : hunk.lines) {
            // Context lines count for neither side. Hunks with 3 context, 2 removed and 4 added
            // lines in all give "2 lines only in yours · 4 only on disk".
            if (line.kind == LineDiff::Kind::removed) ++removed;
            if (line.kind == LineDiff::Kind::added) ++added;
        }
    return QString::number(removed) + u' ' + DiffLook::lineNoun(removed) +
           QStringLiteral(" only in yours · ") + QString::number(added) + QStringLiteral(" only ") + there();
}

QString CompareView::title(const LineDiff::Hunk& hunk, const QString& there) {
    return QStringLiteral("Yours: ") + DiffLook::lineRange(hunk.oldStart, hunk.oldCount) +
           QStringLiteral(" · ") + DiffLook::capitalized(there) + QStringLiteral(": ") +
           DiffLook::lineRange(hunk.newStart, hunk.newCount);
}

QString CompareView::spoken(const LineDiff::Line& line, const QString& there) {
    // The 0 for an absent number is not heard as long as removed lines carry an old number, added
    // lines a new one and context lines both.
    const QString oldNumber = QString::number(line.oldNumber.value_or(0));
    const QString newNumber = QString::number(line.newNumber.value_or(0));
    const QString text = DiffLook::spokenText(line.text);
    QString label;
    switch (line.kind) {
    case LineDiff::Kind::removed:
        label = QStringLiteral("Only in your version, line ") + oldNumber + QStringLiteral(": ") + text;
        break;
    case LineDiff::Kind::added:
        label = QStringLiteral("Only ") + there + QStringLiteral(", line ") + newNumber +
                QStringLiteral(": ") + text;
        break;
    case LineDiff::Kind::context:
        label = line.oldNumber.value_or(0) == line.newNumber.value_or(0)
                    ? QStringLiteral("In both, line ") + oldNumber + QStringLiteral(": ") + text
                    : QStringLiteral("In both, line ") + oldNumber + QStringLiteral(" of yours, ") +
                          newNumber + u' ' + there + QStringLiteral(": ") + text;
        break;
    }
    if (line.missingNewline) label += QStringLiteral(". No line break at the end of the file");
    return label;
}

QString CompareView::tooLargeMessage(const LineDiff::TooLarge& tooLarge, const QString& there) {
    // The locale may group digits, so 12000 can read "12,000", unlike the plain numbers of summary
    // and spoken.
    const QLocale locale;
    return QStringLiteral("The versions differ from line ") + locale.toString(tooLarge.firstLine) +
           QStringLiteral(" on: ") + locale.toString(tooLarge.oldLines) + u' ' +
           DiffLook::lineNoun(tooLarge.oldLines) + QStringLiteral(" of yours and ") +
           locale.toString(tooLarge.newLines) + u' ' + there + QStringLiteral(", too many to compare here.");
}

QString CompareView::headerTitle() const {
    return m_title->text();
}

QString CompareView::legendRemoved() const {
    return m_removedText->text();
}

QString CompareView::legendAdded() const {
    return m_addedText->text();
}

QString CompareView::summaryShown() const {
    // isHidden tells whether the label itself was hidden. isVisible would also be false while the
    // whole view is not yet on screen.
    return m_summary->isHidden() ? QString() : m_summary->text();
}

QString CompareView::messageShown() const {
    // The label keeps its last text while another page is in front, so the state decides whether
    // that text counts as shown.
    switch (m_shown) {
    case Shown::noLongerDiffers:
    case Shown::identical:
    case Shown::tooLarge:
        return m_message->text();
    case Shown::progress:
    case Shown::hunks:
        return {};
    }
    return {};
}

} // namespace corvane

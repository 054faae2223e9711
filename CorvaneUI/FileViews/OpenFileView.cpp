/*
 * Shows the finder model as a card with a query field, a list or a line of text in its place, and
 * a notice below. Typing, arrows, Return and clicks go out to the model or the host; the model's
 * signals come back into rebuild, which redraws the whole card from the model's present state. The
 * selection lives in the model and reaches the list as a flag on a row, while the keyboard stays
 * in the field. Model and host may go away or be partly empty, so both are checked before use.
 */
#include "CorvaneUI/FileViews/OpenFileView.h"

#include "CorvaneUI/FileViews/FileResultRow.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SwitcherCard.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

// The finder's rows as the list shows them.
class FileResultItems : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // With an unchanged row count the rows are swapped in place and only dataChanged goes out, so
    // the view keeps its indexes. Moving the selection from row 0 to row 1 takes this path.
    // Another count needs a full reset. Two empty lists emit nothing, as there is no first or last
    // index to name.
    void setRows(QList<FileResultRow> rows) {
        if (rows.size() == m_rows.size()) {
            m_rows = std::move(rows);
            if (!m_rows.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
            return;
        }
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat: only the invalid root index has children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= m_rows.size()) return {};
        const FileResultRow& row = m_rows.at(index.row());
        // The whole row travels under UserRole; the click handler reads the path back from it.
        if (role == Qt::UserRole) return QVariant::fromValue(row);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return row.isUnsaved ? row.result.path + QStringLiteral(", unsaved changes") : row.result.path;
        return {};
    }

private:
    QList<FileResultRow> m_rows;
};

namespace {

// The small turning arc shown while the project is listed.
class OpenFileSpinner : public QWidget {
public:
    explicit OpenFileSpinner(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(16, 16);
        m_timer.setInterval(60);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // Angles are in sixteenths of a degree and negative steps turn clockwise. A step of 30
            // degrees every 60 ms makes a turn in 12 steps, or 720 ms; the remainder then brings
            // -5760 back to 0.
            m_angle = (m_angle - 30 * 16) % (360 * 16);
            update();
        });
    }

protected:
    // The timer runs only while the spinner is shown, so an idle card causes no repaints.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(NamedColor::secondary().resolved(palette()), 1.6, Qt::SolidLine, Qt::RoundCap));
        // The inset of 2 leaves room for the 1.6 wide pen, which would otherwise be cut off at the
        // widget's edge.
        painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), m_angle, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The list with its rows padded 6 from its edges.
class OpenFileList : public QListView {
public:
    explicit OpenFileList(QWidget* parent)
        : QListView(parent) {
        // setViewportMargins is protected in Qt, which is why the list needs a class of its own.
        setViewportMargins(6, 6, 6, 6);
    }
};

} // namespace

OpenFileView::OpenFileView(OpenFileModel& finder, Host host, QWidget* parent)
    : QWidget(parent)
    , m_finder(&finder)
    , m_host(std::move(host)) {
    QVBoxLayout* column = SwitcherCard::holdIn(this, maximumWidth);
    QWidget* card = column->parentWidget();

    auto* header = new QWidget(card);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    auto* glass = new QLabel(header);
    glass->setPixmap(SymbolIcons::icon(QStringLiteral("doc.text.magnifyingglass"),
                                       NamedColor::secondary().resolved(palette()), 16)
                         .pixmap(16));
    row->addWidget(glass);
    m_field = new QLineEdit(header);
    m_field->setFrame(false);
    QFont large = m_field->font();
    large.setPointSizeF(large.pointSizeF() * 1.25);
    m_field->setFont(large);
    // A plain field on the card's own background.
    QPalette plain = m_field->palette();
    plain.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(plain);
    // The filter sees the field's keys before the field does, so eventFilter can take the arrows,
    // Return and Escape.
    m_field->installEventFilter(this);
    row->addWidget(m_field, 1);
    m_spinner = new OpenFileSpinner(header);
    row->addWidget(m_spinner);
    column->addWidget(header);
    column->addWidget(SwitcherCard::divider(card));

    m_body = new QStackedWidget(card);
    m_empty = new QLabel(m_body);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setContentsMargins(16, 16, 16, 16);
    m_empty->setWordWrap(true);
    QPalette secondary = m_empty->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_empty->setPalette(secondary);
    m_body->addWidget(m_empty);
    m_list = new OpenFileList(m_body);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's own selection is off, because the selected row comes from the model through
    // FileResultRow. Without focus the list cannot take the keyboard from the field when clicked.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setAccessibleName(QStringLiteral("Files"));
    m_items = new FileResultItems(this);
    m_list->setModel(m_items);
    m_list->setItemDelegate(new FileResultRowDelegate(m_list));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const auto row = index.data(Qt::UserRole).value<FileResultRow>();
        if (m_host.openResult) m_host.openResult(row.result.path);
    });
    m_body->addWidget(m_list);
    column->addWidget(m_body);

    m_noticeDivider = SwitcherCard::divider(card);
    column->addWidget(m_noticeDivider);
    m_notice = new QLabel(card);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 6, 12, 6);
    QFont caption = m_notice->font();
    // The floor keeps the size positive, as Qt requires: 13 points become 11, while a font sized
    // in pixels reports -1 and ends at 1.
    caption.setPointSizeF(std::max(1.0, caption.pointSizeF() - 2));
    m_notice->setFont(caption);
    m_notice->setPalette(secondary);
    column->addWidget(m_notice);

    // textEdited fires for the person's typing but not for setText, so the setText in rebuild does
    // not come back here as a new query.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_finder) m_finder->setQuery(text);
    });
    for (auto signal :
         {&OpenFileModel::queryChanged, &OpenFileModel::resultsChanged, &OpenFileModel::isLoadingChanged,
          &OpenFileModel::isCompleteChanged, &OpenFileModel::noticeChanged})
        connect(&finder, signal, this, &OpenFileView::rebuild);
    // The rows are rebuilt first, so that the index to scroll to exists in the list.
    connect(&finder, &OpenFileModel::selectionChanged, this, [this] {
        rebuild();
        followSelection();
    });
    // Both calls reach into the field, the body and the notice, so they must stay after the
    // creation of those widgets.
    setMachineName(std::nullopt);
    rebuild();
}

OpenFileView::~OpenFileView() = default;

QString OpenFileView::prompt(const std::optional<QString>& machineName) {
    return machineName ? QStringLiteral("Open a file on ") + *machineName + QStringLiteral("\u2026")
                       : QStringLiteral("Open a file by name");
}

QString OpenFileView::listing(const std::optional<QString>& machineName) {
    return machineName ? QStringLiteral("Listing files on ") + *machineName + QStringLiteral("\u2026")
                       : QStringLiteral("Listing files\u2026");
}

QString OpenFileView::emptyText(bool isLoading, const QString& query,
                                const std::optional<QString>& machineName) {
    // Loading wins over the query: while files are still being listed, an empty result does not
    // yet mean that nothing matches.
    if (isLoading) return listing(machineName);
    return query.isEmpty() ? QStringLiteral("No files.") : QStringLiteral("Nothing matches.");
}

void OpenFileView::setMachineName(const std::optional<QString>& name) {
    m_machineName = name;
    m_field->setPlaceholderText(prompt(name));
    m_field->setAccessibleName(prompt(name));
    // The text shown while listing names the computer too, so it has to be made again.
    rebuild();
}

void OpenFileView::rebuild() {
    if (!m_finder) return;
    const OpenFileModel& finder = *m_finder;
    // Setting equal text would still send the cursor to the end, which would disturb typing in the
    // middle of the query.
    if (m_field->text() != finder.query()) m_field->setText(finder.query());
    m_spinner->setVisible(finder.isLoading());

    const QList<FileMatch::Result> results = finder.results();
    const QStringList unsaved = finder.unsaved();
    QList<FileResultRow> rows;
    rows.reserve(results.size());
    for (int i = 0; i < results.size(); ++i)
        rows.append({results.at(i), i == finder.selection(), unsaved.contains(results.at(i).path)});
    m_items->setRows(rows);
    if (results.isEmpty()) {
        m_empty->setText(emptyText(finder.isLoading(), finder.query(), m_machineName));
        m_body->setCurrentWidget(m_empty);
        // The body takes the height of the page it shows; a stacked widget left alone would make
        // room for its largest page.
        m_body->setFixedHeight(m_empty->sizeHint().height());
    } else {
        // The list grows with its rows up to its limit and scrolls beyond it.
        const int natural = int(results.size()) * (FileResultRow::height + 1) + 12;
        m_list->setFixedHeight(std::min(natural, maximumListHeight));
        m_body->setFixedHeight(m_list->height());
        m_body->setCurrentWidget(m_list);
    }
    // A notice counts only while the listing is incomplete. Its label keeps the old text when
    // hidden, so shownNotice looks at the hidden state and not at the text.
    const bool notice = !finder.isComplete() && finder.notice().has_value();
    m_noticeDivider->setVisible(notice);
    m_notice->setVisible(notice);
    if (notice) m_notice->setText(*finder.notice());
    updateGeometry();
}

void OpenFileView::followSelection() {
    // Without a selected path the list stays where it was scrolled.
    if (!m_finder || !m_finder->selectedPath()) return;
    const QModelIndex index = m_items->index(m_finder->selection());
    if (index.isValid()) m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::optional<QString> OpenFileView::shownText() const {
    if (m_body->currentWidget() != m_empty) return std::nullopt;
    return m_empty->text();
}

std::optional<QString> OpenFileView::shownNotice() const {
    // isHidden tells whether the label itself was hidden, so the answer also holds while the card
    // is not on screen; isVisible would then be false. isSpinning relies on the same.
    if (m_notice->isHidden()) return std::nullopt;
    return m_notice->text();
}

bool OpenFileView::isSpinning() const {
    return !m_spinner->isHidden();
}

bool OpenFileView::eventFilter(QObject* watched, QEvent* event) {
    // Without a model the keys go on to the field as usual.
    if (watched != m_field || event->type() != QEvent::KeyPress || !m_finder)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Down:
        m_finder->selectNext();
        // Returning true keeps the key from the field, here and in the other handled cases.
        return true;
    case Qt::Key_Up:
        m_finder->selectPrevious();
        return true;
    case Qt::Key_Escape:
        if (m_host.hide) m_host.hide();
        // The model is checked again because the host's callback has run in between and may have
        // ended it.
        if (m_finder) m_finder->stop();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return without a selected path does nothing, but is still swallowed.
        if (const auto path = m_finder->selectedPath(); path && m_host.openResult) m_host.openResult(*path);
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void OpenFileView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeKeyboard();
}

void OpenFileView::takeKeyboard() {
    m_field->setFocus(Qt::OtherFocusReason);
    // Focus is asked for at once and checked 20 ms later. The card is the timer's context, so no
    // check runs after its destruction.
    QTimer::singleShot(20, this, [this] { tryKeyboard(1); });
}

// At most three attempts, 20 ms apart: something of the window may take the keyboard as the card comes.
void OpenFileView::tryKeyboard(int attempt) {
    // The tries end early when the finder is hidden, another window is active or the field already
    // has the keyboard. Otherwise focus is asked for again at about 20, 40 and 60 ms, and the
    // third try sets no further timer.
    if (!m_host.isVisible || !m_host.isVisible()) return;
    QWidget* active = QApplication::activeWindow();
    if (!active || m_field->window() != active) return;
    if (QApplication::focusWidget() == m_field) return;
    m_field->setFocus(Qt::OtherFocusReason);
    if (attempt < 3) QTimer::singleShot(20, this, [this, attempt] { tryKeyboard(attempt + 1); });
}

} // namespace corvane

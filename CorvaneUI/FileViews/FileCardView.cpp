/*
 * Builds a centred card that stands in for a file's content: icon, name, a few lines of facts and
 * a row of buttons. The text comes from a function of the card and locale alone, so it can be
 * checked without a widget. The buttons depend on whether the card names a machine, and they act
 * only through the callbacks of the window passed in, which are looked up at the moment of the
 * click.
 */
#include "CorvaneUI/FileViews/FileCardView.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/ByteCount.h"
#include "CorvaneUI/Files/FileCells.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int cardIconSide = 48;

} // namespace

// The first line is the size, with the type after a dot when known. The modified line appears only
// when there is a time, and the last only for binary or too large files, so a text file without a
// time gives a single line.
QString FileCardView::summary(const FileCard& card, const QLocale& locale) {
    QStringList lines;
    QString first = byteCount(card.size, locale);
    if (card.typeDescription) first += QStringLiteral(" · ") + *card.typeDescription;
    lines.append(first);
    if (card.modifiedAt) {
        const QDateTime local = card.modifiedAt->toLocalTime();
        lines.append(QStringLiteral("Modified ") +
                     locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
                     locale.toString(local.time(), QLocale::ShortFormat));
    }
    switch (card.kind) {
    case FileContentKind::text:
        break;
    case FileContentKind::binary:
        lines.append(QStringLiteral("Not a text file, so it is not shown here."));
        break;
    case FileContentKind::tooLarge:
        // The figure comes from the editor's own limit, so the sentence stays right when that
        // limit changes.
        lines.append(QStringLiteral("Larger than the ") + byteCount(EditorBuffer::openLimit, locale) +
                     QStringLiteral(" the editor opens."));
        break;
    }
    return lines.join(u'\n');
}

FileCardView::FileCardView(FileCard card, Window window, QWidget* parent)
    : QWidget(parent)
    , m_card(std::move(card))
    , m_window(std::move(window)) {
    setObjectName(QStringLiteral("fileCard"));
    auto* outer = new QVBoxLayout(this);
    // Equal stretches above and below keep the stack in the vertical middle.
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    outer->addLayout(stack);
    outer->addStretch(1);

    const QString path = m_card.url.path(QUrl::FullyDecoded);
    // Named by its extension alone: no file is read on the main thread for its icon.
    auto* icon = new QLabel(this);
    // suffix() works on the text of the path and takes what follows the last dot: notes.tar.gz
    // gives gz, and a name without a dot gives an empty string.
    icon->setPixmap(FileIcons::icon(false, QFileInfo(path).suffix()).pixmap(cardIconSide, cardIconSide));
    icon->setFixedSize(cardIconSide, cardIconSide);
    // An icon may supply a pixmap smaller than asked for; this stretches it to the fixed square.
    icon->setScaledContents(true);
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new QLabel(this);
    QFont headline = name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() + 1);
    name->setFont(headline);
    PlainText::setText(*name, FilePathText::name(path));
    name->setObjectName(QStringLiteral("fileCardName"));
    stack->addWidget(name, 0, Qt::AlignHCenter);

    auto* lines = new QLabel(this);
    lines->setObjectName(QStringLiteral("fileCardSummary"));
    PlainText::setText(*lines, summary(m_card));
    lines->setAlignment(Qt::AlignHCenter);
    QPalette muted = lines->palette();
    muted.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    lines->setPalette(muted);
    stack->addWidget(lines, 0, Qt::AlignHCenter);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The captures by reference hold because add is called only within this constructor; the
    // action itself is moved into the connection.
    const auto add = [&](const QString& title, std::function<void()> action) {
        auto* button = new QPushButton(title, this);
        // Inside a dialog, push buttons are otherwise auto-default and could be pressed by Return.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, std::move(action));
        row->addWidget(button);
    };
    if (m_card.machine) {
        add(QStringLiteral("Copy Path"), [this, path] {
            // Each callback is tested first, because calling an empty std::function throws. The
            // path is captured by value, as the local is gone by the time of a click.
            if (m_window.copyToPasteboard) m_window.copyToPasteboard(FilePathText::trimmed(path));
            if (m_window.onCopiedPath) m_window.onCopiedPath(m_card.machine);
        });
    } else {
        add(QStringLiteral("Open with Default App"), [this] {
            if (m_window.openWithDefaultApp) m_window.openWithDefaultApp(m_card.url);
        });
        add(QStringLiteral("Reveal in the File Manager"), [this] {
            if (m_window.revealExternally) m_window.revealExternally(m_card.url);
        });
    }
    row->addStretch(1);
    stack->addLayout(row);
}

// The search reaches every descendant; the buttons are found because add makes them children of
// the card, whatever layout holds them.
QList<QPushButton*> FileCardView::buttons() const {
    return findChildren<QPushButton*>();
}

} // namespace corvane

/*
 * Shows the latest clipboard copy made by a terminal program, as a symbol with words that shorten
 * to fit the width. follow runs once on construction and again at each latestChanged; it rebuilds
 * m_forms, the tooltip and the accessible name, and announces a new copy. The size hints,
 * shownForm and paintEvent work from m_forms, where an empty list means that there is nothing to
 * show.
 */
#include "CorvaneUI/Workspace/ProgramCopyItem.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/ProgramCopies.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QPainter>

namespace corvane {

namespace {

const QString clipboardSymbol = QStringLiteral("doc.on.clipboard");
constexpr int symbolGap = 4;

} // namespace

QString ProgramCopyItem::countText(int characters, const QLocale& locale) {
    if (characters == 1) return QStringLiteral("1 character");
    return locale.toString(characters) + QStringLiteral(" characters");
}

QStringList ProgramCopyItem::forms(const QString& source, const QString& count) {
    // Runs from longest to shortest, an order that shownForm relies on. The empty last form stands
    // for the symbol alone.
    return {source + QStringLiteral(" copied ") + count, QStringLiteral("Copied ") + count,
            QStringLiteral("Copied"), QString()};
}

QString ProgramCopyItem::help(const QString& source) {
    return QStringLiteral("A program in ") + source +
           QStringLiteral(
               " put text on the clipboard. Settings › General can stop programs in terminals from doing "
               "that.");
}

QString ProgramCopyItem::accessibleLabel(const QString& source, const QString& count) {
    return source + QStringLiteral(" copied ") + count + QStringLiteral(" to the clipboard");
}

QString ProgramCopyItem::announcement(const QString& source, const QString& count) {
    return accessibleLabel(source, count) + QStringLiteral(".");
}

ProgramCopyItem::ProgramCopyItem(const WorkspaceModel& app, Announcer announcer, QWidget* parent)
    : QWidget(parent)
    , m_app(app)
    , m_announcer(std::move(announcer)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (SessionRunner* runner = app.runner()) {
        m_copies = &runner->terminals().programCopies();
        connect(m_copies, &ProgramCopies::latestChanged, this, &ProgramCopyItem::follow);
    }
    // A copy made before this item existed sends it no signal, so the current one is fetched here.
    follow();
}

void ProgramCopyItem::follow() {
    const std::optional<ProgramCopy> latest = m_copies ? m_copies->latest() : std::nullopt;
    if (!latest) {
        if (m_forms.isEmpty()) return;
        m_forms.clear();
        m_serial = 0;
        setToolTip(QString());
        setAccessibleName(QString());
    } else {
        // The serial tells copies apart: a signal about the copy already shown changes nothing and
        // isn't announced again.
        if (latest->serial == m_serial) return;
        m_serial = latest->serial;
        const QString source = m_app.programCopySource(latest->execution);
        const QString count = countText(latest->characters);
        m_forms = forms(source, count);
        setToolTip(PlainText::toolTip(help(source)));
        setAccessibleName(accessibleLabel(source, count));
        if (m_announcer.announce) m_announcer.announce(announcement(source, count));
    }
    // The size hints depend on m_forms, so the layout has to ask for them again before the new
    // words can get their room.
    updateGeometry();
    update();
}

int ProgramCopyItem::formWidth(int form) const {
    const QFontMetrics metrics(font());
    const int symbol = metrics.height();
    const QString& text = m_forms.at(form);
    return text.isEmpty() ? symbol : symbol + symbolGap + metrics.horizontalAdvance(text);
}

std::optional<int> ProgramCopyItem::shownForm() const {
    if (m_forms.isEmpty()) return std::nullopt;
    // The last form isn't measured, as it is the fallback however narrow the item is. With forms
    // 200, 120, 60 and 16 wide, a width of 100 picks the third.
    for (int form = 0; form < m_forms.size() - 1; ++form)
        if (formWidth(form) <= width()) return form;
    return int(m_forms.size()) - 1;
}

QSize ProgramCopyItem::sizeHint() const {
    const int height = QFontMetrics(font()).height();
    return {m_forms.isEmpty() ? 0 : formWidth(0), height};
}

QSize ProgramCopyItem::minimumSizeHint() const {
    const int height = QFontMetrics(font()).height();
    // Lets a layout squeeze the item down to the square symbol, while sizeHint asks for the
    // longest form.
    return {m_forms.isEmpty() ? 0 : height, height};
}

void ProgramCopyItem::paintEvent(QPaintEvent*) {
    const std::optional<int> form = shownForm();
    if (!form) return;
    QPainter painter(this);
    const QColor secondary = NamedColor::secondary().resolved(palette());
    const int side = QFontMetrics(font()).height();
    // Centres the symbol: one of 16 in an item 20 high starts at 2.
    SymbolIcons::paint(painter, QRectF(0, (height() - side) / 2.0, side, side), clipboardSymbol, secondary);
    const QString& text = m_forms.at(*form);
    if (text.isEmpty()) return;
    painter.setPen(secondary);
    painter.drawText(QRect(side + symbolGap, 0, width() - side - symbolGap, height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

} // namespace corvane

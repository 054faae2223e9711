#include "CorvaneUI/Look/PlainText.h"

#include <QLabel>
#include <QMessageBox>

namespace corvane::PlainText {

QString toolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<qt><p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p></qt>");
}

void setText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setOpenExternalLinks(false);
    label.setText(text);
}

void setTexts(QMessageBox& box, const QString& text, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // The box makes its second line's label when that line is first set and drops it, later, when the line
    // is emptied: a label made anew may stand beside one still waiting to go.
    box.setInformativeText(informative);
    for (QLabel* second : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        setText(*second, informative);
}

QString menuText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            shown.append(QStringLiteral("&&"));
        else if (c.category() == QChar::Other_Control)
            shown.append(u' '); // a tab would start the item's shortcut column
        else
            shown.append(c);
    }
    return shown;
}

} // namespace corvane::PlainText

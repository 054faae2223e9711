#include "CorvaneUI/Look/PlainText.h"

namespace corvane::PlainText {

QString toolTip(const QString& text) {
    if (text.isEmpty()) return text;
    return QStringLiteral("<qt><p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p></qt>");
}

} // namespace corvane::PlainText

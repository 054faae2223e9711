#pragma once

#include <QString>

class QLabel;
class QMessageBox;

// Text from outside the program (names of sessions, programs and folders, paths, errors, transcripts) shown
// exactly as it is: never read as markup, never a link that opens by itself, never a menu's key mark. Every
// dialog, label, tooltip and menu item that shows such text goes through here.
namespace corvane::PlainText {

// A tooltip that shows `text` exactly, tags and entities included: Qt would take a text that looks like
// markup for rich text, so the text is escaped inside a rich-text frame that keeps its line breaks.
QString toolTip(const QString& text);

// Shows `text` in the label as typed.
void setText(QLabel& label, const QString& text);

// The message box's first and second lines as typed. A message box reads its second line as markup by
// itself, with links that open at a click, whatever its own text format says.
void setTexts(QMessageBox& box, const QString& text, const QString& informative);

// A menu item's title whose "&" shows as itself rather than marking the item's key; control characters
// become spaces.
QString menuText(const QString& text);

} // namespace corvane::PlainText

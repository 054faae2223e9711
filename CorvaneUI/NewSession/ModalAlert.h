#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

// The program's one application-modal question: a warning with a title, a body and a row of buttons in
// the given order, the first the default. Title and body are plain text. Main thread.
namespace ModalAlert {

// Not shown yet, for callers that adjust it before running it.
std::unique_ptr<QMessageBox> make(const QString& title, const QString& body, const QStringList& buttons);
// Runs the alert and answers the position of the pressed button; none for an alert closed without one of
// the given buttons (with no titles Qt adds its own OK, which answers none too).
std::optional<int> ask(const QString& title, const QString& body, const QStringList& buttons);
// The answer of an alert made by `make` and run: the position of its pressed button, or none.
std::optional<int> answer(const QMessageBox& alert, const QStringList& buttons);

} // namespace ModalAlert

} // namespace corvane

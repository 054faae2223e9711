/*
 * Keeps at most one message box in step with the launch failure that the window's shells report.
 * Signals from the runner and its shells lead to follow(), which compares the current failure with
 * the one on display and then keeps, replaces or removes the box. Only a box closed by the person
 * dismisses the failure in the model; boxes taken down by the code are disconnected first.
 */
#include "CorvaneUI/Root/LaunchFailureAlert.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvane {

LaunchFailureAlert::Texts LaunchFailureAlert::texts(const CorvaneError& failure) {
    Texts made{.title = failure.userMessage()};
    if (std::optional<QString> suggestion = failure.recoverySuggestion())
        made.message = std::move(suggestion);
    else if (failure.kind() == CorvaneError::Kind::shellNotStarted)
        made.message = failure.underlying();
    return made;
}

LaunchFailureAlert::LaunchFailureAlert(SessionRunner* runner, WindowShells& shells, QWidget* window)
    : QObject(window)
    , m_shells(&shells)
    , m_window(window) {
    if (runner) {
        connect(runner, &SessionRunner::launchFailureChanged, this, &LaunchFailureAlert::follow);
        connect(&runner->shells(), &SessionShells::launchFailureChanged, this, &LaunchFailureAlert::follow);
    }
    follow();
}

// The box is a child of the window, not of this object, so it has to be deleted here.
// Disconnecting first keeps its closing from dismissing the failure.
LaunchFailureAlert::~LaunchFailureAlert() {
    if (m_alert) {
        m_alert->disconnect(this);
        delete m_alert.data();
    }
}

void LaunchFailureAlert::follow() {
    const std::optional<CorvaneError> failure = m_shells ? m_shells->launchFailureShown() : std::nullopt;
    // Several signals may report the same failure; a box already up for it stays as it is instead
    // of being reopened.
    if (failure == m_shown && (m_alert || !failure)) return;
    m_shown = failure;
    if (m_alert) {
        // Replaced or gone: the old box goes without dismissing anything.
        m_alert->disconnect(this);
        m_alert->close();
        m_alert->deleteLater();
        m_alert = nullptr;
    }
    if (!failure) return;
    const Texts words = texts(*failure);
    auto* box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("launchFailureAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    // Messages carry names and output of other programs.
    PlainText::setTexts(*box, words.title, words.message.value_or(QString()));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    // Both members are cleared before the dismissal, so a follow() that it sets off starts afresh
    // and does not touch the box that is just finishing.
    connect(box, &QMessageBox::finished, this, [this] {
        m_alert = nullptr;
        m_shown.reset();
        if (m_shells) m_shells->dismissLaunchFailure();
    });
    m_alert = box;
    box->open();
}

} // namespace corvane

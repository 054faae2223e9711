#include "CorvaneUI/AppServices/SettingsSaving.h"

#include "CorvaneCore/Support/UserDefaults.h"

namespace corvane {

SettingsSaving::SettingsSaving(UserDefaults& defaults, QObject* parent)
    : QObject(parent) {
    connect(&defaults, &UserDefaults::writeFailed, this, &SettingsSaving::failed);
    connect(&defaults, &UserDefaults::writeRecovered, this, &SettingsSaving::recovered);
}

QString SettingsSaving::noticeText(const QString& failure) {
    QString reason = failure;
    if (reason.endsWith(u'.')) reason.chop(1);
    return QStringLiteral("Corvane couldn\u2019t save your settings (%1). Your changes work until Corvane quits, "
                          "then they are lost; each new change tries again.")
        .arg(reason);
}

std::optional<QString> SettingsSaving::notice() const {
    if (!m_failure || m_dismissed) return std::nullopt;
    return noticeText(*m_failure);
}

void SettingsSaving::dismiss() {
    if (m_dismissed || !m_failure) return;
    m_dismissed = true;
    Q_EMIT noticeChanged();
}

void SettingsSaving::failed(const QString& message) {
    // A failure while the person has been told already changes nothing they see.
    if (m_failure && m_dismissed) {
        m_failure = message;
        return;
    }
    if (m_failure == message) return;
    m_failure = message;
    Q_EMIT noticeChanged();
}

void SettingsSaving::recovered() {
    if (!m_failure) return;
    const bool shown = !m_dismissed;
    m_failure.reset();
    m_dismissed = false;
    if (shown) Q_EMIT noticeChanged();
}

} // namespace corvane

#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class UserDefaults;

// Whether the person's settings reach their file. A change that cannot be written still takes effect but
// is gone at the next start, so the windows say so: once, when writing starts failing, until the person
// dismisses it or a later write succeeds (each change tries again). Main thread.
class SettingsSaving final : public QObject {
    Q_OBJECT

public:
    explicit SettingsSaving(UserDefaults& defaults, QObject* parent = nullptr);

    // What the windows show while writes fail and the person has not dismissed it; none otherwise.
    std::optional<QString> notice() const;
    bool isFailing() const { return m_failure.has_value(); }
    // Hides the notice until writing has worked again and then fails anew.
    void dismiss();

    static QString noticeText(const QString& failure);

Q_SIGNALS:
    void noticeChanged();

private:
    void failed(const QString& message);
    void recovered();

    std::optional<QString> m_failure;
    bool m_dismissed = false;
};

} // namespace corvane

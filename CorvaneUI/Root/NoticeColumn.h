#pragma once

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Providers/FormatNotice.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace corvane {

class SettingsSaving;

// The bars above the workspace, top to bottom: the window's failure, the tmux server that ended under its
// sessions, the settings that cannot be saved,
// the agents' format notices in their order, the arrangement notice, then one phone console notice; each
// followed by a divider.
class NoticeColumn final : public QWidget {
    Q_OBJECT

public:
    static inline const QString phoneQuestionText = QStringLiteral(
        "Corvane\u2019s console in the Claude app is waiting for an answer in Settings \u203a Claude App.");

    // What the column reads besides the window model: the format watch and the phone console, which other
    // parts of the program provide. Empty functions read as nothing to show.
    struct Sources {
        std::function<QList<FormatNotice>()> formatNotices;
        std::function<void(const FormatNotice&)> dismissFormatNotice;
        std::function<bool()> phoneQuestionWaits;
        std::function<bool()> showsPhoneNotice;
        std::function<std::optional<QString>()> phoneNoticeText;
        std::function<void()> dismissPhoneNotice;
        std::function<void()> openSettings;
        SettingsSaving* settingsSaving = nullptr;
        std::function<std::optional<QString>()> serverEndedNotice;
        std::function<void()> dismissServerEndedNotice;
    };

    struct Notice {
        enum class Kind { failure, serverEnded, settingsSaving, format, arrangement, phoneQuestion, phoneNotice };
        Kind kind = Kind::failure;
        // The message of the bars; the failure's user message.
        QString text;
        std::optional<CorvaneError> failure;
        std::optional<FormatNotice> format;
        bool operator==(const Notice&) const = default;
    };
    struct Inputs {
        std::optional<CorvaneError> failure;
        std::optional<QString> serverEnded;
        std::optional<QString> settingsSaving;
        QList<FormatNotice> formats;
        std::optional<QString> arrangement;
        bool phoneQuestionWaits = false;
        bool showsPhoneNotice = false;
        std::optional<QString> phoneNoticeText;
    };
    // The notices in the order they stack.
    static QList<Notice> notices(const Inputs& inputs);

    NoticeColumn(const WorkspaceModel& app, Sources sources, QWidget* parent = nullptr);

    const QList<Notice>& shown() const { return m_shown; }
    // Reads the model and the sources again; rebuilds only when what shows differs.
    void refresh();

private:
    Inputs read() const;
    QWidget* make(const Notice& notice);

    const WorkspaceModel m_app;
    Sources m_sources;
    QVBoxLayout* m_stack = nullptr;
    QList<Notice> m_shown;
};

} // namespace corvane

#pragma once

// What is logged while a capture lives, for tests that check a message was (or was not) written. One capture
// at a time: it installs a message handler of its own and puts the previous one back when it goes.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace corvane::test {

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
                lines().push_back({type, QByteArray(context.category), text});
            });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged at `type` (any type when none) since the last take, which are then forgotten.
    QStringList take(std::optional<QtMsgType> type = std::nullopt) {
        QStringList texts;
        for (const Line& line : std::exchange(lines(), {}))
            if (!type || line.type == *type) texts.append(line.text);
        return texts;
    }
    // How many messages of exactly this text were logged.
    int count(const QString& text) const {
        int found = 0;
        for (const Line& line : lines())
            found += line.text == text ? 1 : 0;
        return found;
    }

private:
    struct Line {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static std::vector<Line>& lines() {
        static std::vector<Line> captured;
        return captured;
    }
    QtMessageHandler m_previous = nullptr;
};

} // namespace corvane::test

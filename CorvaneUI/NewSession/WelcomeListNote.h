#pragma once

#include "CorvaneModel/Identity/ProviderID.h"

#include <QFrame>
#include <QLocale>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QLabel;

namespace corvane {

// The "Already on this computer" note at the top of the session list while the welcome is open: how many
// sessions were found and that nothing was touched. "Got it" hides it for good.
class WelcomeListNote : public QFrame {
    Q_OBJECT

public:
    struct Facts {
        qsizetype sessions = 0;
        // The listed sessions' agents; none names every agent.
        QSet<ProviderID> providers;
        bool listFoldsSomething = false;
        bool operator==(const Facts&) const = default;
    };

    static QString title();
    static QString sentence(const Facts& facts, const QLocale& locale = QLocale());
    // Only while the list folds something into Earlier.
    static std::optional<QString> earlierSentence(const Facts& facts);

    WelcomeListNote(Facts facts, std::function<void()> dismiss, QWidget* parent = nullptr);
    const Facts& facts() const { return m_facts; }
    void setFacts(const Facts& facts);

private:
    void showFacts();

    Facts m_facts;
    std::function<void()> m_dismiss;
    QLabel* m_sentence = nullptr;
    QLabel* m_earlier = nullptr;
};

} // namespace corvane

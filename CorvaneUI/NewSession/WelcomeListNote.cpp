/*
 * Shows a small boxed note whose wording comes entirely from a Facts value. The static functions
 * turn facts into text, the constructor builds the widgets once, and showFacts puts the text into
 * the two caption labels at construction and after each real change. The button only calls the
 * callback given to the constructor, so hiding the note is up to whoever supplied it.
 */
#include "CorvaneUI/NewSession/WelcomeListNote.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/NewSession/WelcomePresentation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel* captionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette));
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

} // namespace

QString WelcomeListNote::title() {
    return QStringLiteral("Already on this computer");
}

QString WelcomeListNote::sentence(const Facts& facts, const QLocale& locale) {
    // An empty set stands for every provider, so the sentence does not end up with a gap where the
    // names belong.
    const QSet<ProviderID> providers =
        facts.providers.isEmpty() ? QSet<ProviderID>(allProviderIDs.cbegin(), allProviderIDs.cend())
                                  : facts.providers;
    // Only a count of exactly 1 drops the "s": 1 gives "1 … session", while 0 and 2 give
    // "sessions". The locale affects the digits alone; the words stay English.
    return locale.toString(static_cast<qlonglong>(facts.sessions)) + u' ' +
           WelcomePresentation::names(providers, QStringLiteral("and")) + QStringLiteral(" session") +
           (facts.sessions == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(", read where they're saved. Nothing was copied, changed or started.");
}

std::optional<QString> WelcomeListNote::earlierSentence(const Facts& facts) {
    if (!facts.listFoldsSomething) return std::nullopt;
    return QStringLiteral(
        "Showing the last few days and conversations you came back to; the rest is under Earlier.");
}

WelcomeListNote::WelcomeListNote(Facts facts, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent)
    , m_facts(std::move(facts))
    , m_dismiss(std::move(dismiss)) {
    auto* margins = new QVBoxLayout(this);
    margins->setContentsMargins(10, 4, 10, 6);
    auto* box = new QFrame(this);
    // The style sheet selects by this name, which keeps the background and rounded corners off the
    // labels and button inside the box.
    box->setObjectName(QStringLiteral("welcomeListNoteBox"));
    box->setStyleSheet(QStringLiteral("#welcomeListNoteBox { background: palette(alternate-base); border-radius: 8px; }"));
    margins->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* heading = new QLabel(title(), box);
    heading->setTextFormat(Qt::PlainText);
    QFont semibold = heading->font();
    semibold.setWeight(QFont::DemiBold);
    heading->setFont(semibold);
    column->addWidget(heading);
    m_sentence = captionLabel(box);
    column->addWidget(m_sentence);
    m_earlier = captionLabel(box);
    column->addWidget(m_earlier);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* gotIt = new QPushButton(QStringLiteral("Got it"), box);
    connect(gotIt, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (m_dismiss) m_dismiss();
    });
    row->addWidget(gotIt);
    column->addLayout(row);
    // Must come after both caption labels exist, since showFacts writes to them unchecked.
    showFacts();
}

void WelcomeListNote::setFacts(const Facts& facts) {
    if (facts == m_facts) return;
    m_facts = facts;
    showFacts();
}

void WelcomeListNote::showFacts() {
    m_sentence->setText(sentence(m_facts));
    const std::optional<QString> earlier = earlierSentence(m_facts);
    m_earlier->setText(earlier.value_or(QString()));
    // A hidden label takes no room in the column, so no blank line is left when nothing is folded.
    m_earlier->setVisible(earlier.has_value());
}

} // namespace corvane

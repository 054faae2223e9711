#include "CorvaneUI/Settings/PhoneConsoleViews.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Settings/PhoneSettingsModel.h"
#include "CorvaneUI/Settings/SettingsLook.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The widest an option's title is drawn; a longer one is cut in the middle and shown whole as its tooltip.
constexpr int optionWidth = 460;

QLabel* plainLabel(const QString& text, QWidget* parent, bool wraps = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    label->setText(text);
    return label;
}

QFont callout(const QWidget& widget, int weight = QFont::Normal) {
    QFont font = widget.font();
    font.setWeight(QFont::Weight(weight));
    return font;
}

// An option's title as a button shows it: one line, `&` shown as itself, cut to fit.
QString optionTitle(const QString& label, const QWidget& widget) {
    QString line = label;
    for (QChar& character : line)
        if (character.category() == QChar::Other_Control || character == u'\n' || character == u'\r')
            character = u' ';
    line = widget.fontMetrics().elidedText(line, Qt::ElideMiddle, optionWidth);
    return PlainText::menuText(line);
}

} // namespace

PhoneConsoleOwnQuestionView::PhoneConsoleOwnQuestionView(PhoneConsole& phone, StartupMenu menu, QWidget* parent)
    : QWidget(parent)
    , m_phone(&phone)
    , m_menu(std::move(menu)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* lead = plainLabel(QStringLiteral("Claude Code asks, before the console can start:"), this);
    column->addWidget(lead);
    auto* words = plainLabel(m_menu.words, this);
    words->setFont(callout(*this, QFont::Medium));
    column->addWidget(words);

    const QPointer<PhoneConsole> console = m_phone;
    if (m_menu.kind == StartupMenu::Kind::singleChoice) {
        for (const StartupMenu::Option& option : std::as_const(m_menu.options)) {
            auto* button = new QPushButton(optionTitle(option.label, *this), this);
            button->setToolTip(PlainText::toolTip(option.label));
            button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
            connect(button, &QPushButton::clicked, this, [console, label = option.label] {
                if (console) console->answerOwnQuestion({PhoneConsole::OwnAnswer::Choose{label}});
            });
            column->addWidget(button, 0, Qt::AlignLeft);
            m_choices.append(button);
        }
        return;
    }

    for (const StartupMenu::Option& option : std::as_const(m_menu.options))
        if (option.ticked.value_or(false)) m_ticked.insert(option.label);
    for (const StartupMenu::Option& option : std::as_const(m_menu.options)) {
        auto* box = new QCheckBox(optionTitle(option.label, *this), this);
        box->setToolTip(PlainText::toolTip(option.label));
        box->setChecked(m_ticked.contains(option.label));
        connect(box, &QCheckBox::toggled, this, [this, label = option.label](bool on) {
            if (on)
                m_ticked.insert(label);
            else
                m_ticked.remove(label);
        });
        column->addWidget(box);
        m_boxes.append(box);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const QString confirmation =
        m_menu.confirmation ? m_menu.confirmation->label : QStringLiteral("Confirm");
    m_confirm = new QPushButton(optionTitle(confirmation, *this), this);
    m_confirm->setToolTip(PlainText::toolTip(confirmation));
    connect(m_confirm, &QPushButton::clicked, this, [this, console] {
        if (console) console->answerOwnQuestion({PhoneConsole::OwnAnswer::Tick{m_ticked}});
    });
    m_rejectAll = new QPushButton(QStringLiteral("Reject All"), this);
    connect(m_rejectAll, &QPushButton::clicked, this, [console] {
        if (console) console->answerOwnQuestion({PhoneConsole::OwnAnswer::RejectAll{}});
    });
    row->addWidget(m_confirm);
    row->addWidget(m_rejectAll);
    row->addStretch(1);
    column->addLayout(row);
}

PhoneConsoleStatusView::PhoneConsoleStatusView(PhoneConsole& phone, QWidget* parent)
    : QWidget(parent)
    , m_phone(&phone) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    m_mark = new QLabel(this);
    m_mark->setAlignment(Qt::AlignTop);
    line->addWidget(m_mark, 0, Qt::AlignTop);
    m_words = plainLabel(QString(), this);
    line->addWidget(m_words, 1);
    m_tryAgain = new QPushButton(QStringLiteral("Try Again"), this);
    line->addWidget(m_tryAgain, 0, Qt::AlignTop);
    column->addLayout(line);
    const QPointer<PhoneConsole> console = m_phone;
    connect(m_tryAgain, &QPushButton::clicked, this, [console] {
        if (console) console->tryAgain();
    });

    m_questionSlot = new QVBoxLayout;
    m_questionSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_questionSlot);

    m_screenTitle = plainLabel(QStringLiteral("Its terminal shows:"), this);
    column->addWidget(m_screenTitle);
    m_screen = new QPlainTextEdit(this);
    m_screen->setReadOnly(true);
    m_screen->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_screen->setFixedHeight(screenHeight);
    m_screen->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(std::max(7.0, m_screen->font().pointSizeF() - 1));
    m_screen->setFont(fixed);
    column->addWidget(m_screen);

    m_startedAnew = new QWidget(this);
    auto* anew = new QHBoxLayout(m_startedAnew);
    anew->setContentsMargins(0, 0, 0, 0);
    anew->setSpacing(8);
    anew->addWidget(plainLabel(QStringLiteral("Its last conversation couldn\u2019t be brought back, so it started a "
                                              "new one, with a new entry in your Code list. The old entry can be "
                                              "archived in the Claude app."),
                               m_startedAnew),
                    1);
    m_gotIt = new QPushButton(QStringLiteral("Got it"), m_startedAnew);
    anew->addWidget(m_gotIt, 0, Qt::AlignTop);
    connect(m_gotIt, &QPushButton::clicked, this, [console] {
        if (console) console->dismissStartedAnew();
    });
    column->addWidget(m_startedAnew);

    connect(&phone, &PhoneConsole::statusChanged, this, &PhoneConsoleStatusView::followStatus);
    connect(&phone, &PhoneConsole::ownQuestionChanged, this, &PhoneConsoleStatusView::followQuestion);
    connect(&phone, &PhoneConsole::startupScreenChanged, this, &PhoneConsoleStatusView::followScreen);
    connect(&phone, &PhoneConsole::startedAnewChanged, this, &PhoneConsoleStatusView::followStartedAnew);
    followStatus();
    followQuestion();
    followScreen();
    followStartedAnew();
}

void PhoneConsoleStatusView::followStatus() {
    if (!m_phone) return;
    const PhoneSettingsModel::StatusLine shown = PhoneSettingsModel::statusLine(m_phone->status());
    m_symbolName = shown.symbol;
    const int side = std::max(10, m_words->fontMetrics().height());
    m_mark->setPixmap(SymbolIcons::icon(shown.symbol, shown.color.resolved(palette()), side).pixmap(side, side));
    m_words->setText(shown.words);
    SettingsLook::tint(*m_words, shown.color);
    m_tryAgain->setVisible(shown.offersTryAgain);
}

void PhoneConsoleStatusView::followQuestion() {
    if (!m_phone) return;
    const std::optional<StartupMenu>& menu = m_phone->ownQuestion();
    // Any difference in the menu is another question: its view starts from the menu's own ticks.
    if (m_question && menu && m_question->menu() == *menu) return;
    if (m_question) {
        m_questionSlot->removeWidget(m_question);
        m_question->hide();
        m_question->deleteLater();
        m_question = nullptr;
    }
    if (!menu) return;
    m_question = new PhoneConsoleOwnQuestionView(*m_phone, *menu, this);
    m_questionSlot->addWidget(m_question);
}

void PhoneConsoleStatusView::followScreen() {
    if (!m_phone) return;
    const std::optional<QString>& text = m_phone->startupScreen();
    m_screenTitle->setVisible(text.has_value());
    m_screen->setVisible(text.has_value());
    if (text && m_screen->toPlainText() != *text) m_screen->setPlainText(*text);
    if (!text) m_screen->clear();
}

void PhoneConsoleStatusView::followStartedAnew() {
    if (!m_phone) return;
    m_startedAnew->setVisible(m_phone->startedAnew());
}

PhoneConsoleLogView::PhoneConsoleLogView(QList<PhoneConsoleLog::Entry> entries, Calendar calendar, QWidget* parent)
    : QWidget(parent)
    , m_entries(std::move(entries))
    , m_calendar(std::move(calendar)) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_empty = plainLabel(QStringLiteral("Nothing yet."), this);
    SettingsLook::tint(*m_empty, NamedColor::secondary());
    m_column->addWidget(m_empty);
    rebuild();
}

void PhoneConsoleLogView::setEntries(QList<PhoneConsoleLog::Entry> entries) {
    if (entries == m_entries) return;
    m_entries = std::move(entries);
    rebuild();
}

void PhoneConsoleLogView::rebuild() {
    if (m_box) {
        m_column->removeWidget(m_box);
        m_box->deleteLater();
        m_box = nullptr;
        m_days = nullptr;
    } else if (m_days) {
        m_column->removeWidget(m_days);
        m_days->deleteLater();
        m_days = nullptr;
    }
    m_headings.clear();
    m_texts.clear();
    m_times.clear();
    m_empty->setVisible(m_entries.isEmpty());
    if (m_entries.isEmpty()) return;

    m_days = new QWidget;
    auto* days = new QVBoxLayout(m_days);
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(4);
    for (const PhoneSettingsModel::Day& day : PhoneSettingsModel::days(m_entries, m_calendar)) {
        auto* heading = plainLabel(PhoneSettingsModel::dayHeading(day.start, m_calendar), m_days, false);
        SettingsLook::useCaptionSize(*heading);
        QFont semibold = heading->font();
        semibold.setWeight(QFont::DemiBold);
        heading->setFont(semibold);
        SettingsLook::tint(*heading, NamedColor::secondary());
        days->addWidget(heading);
        m_headings.append(heading);
        for (const PhoneConsoleLog::Entry& entry : day.entries) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            auto* text = plainLabel(entry.text, m_days);
            row->addWidget(text, 1);
            auto* time = plainLabel(PhoneSettingsModel::entryTime(entry.at, m_calendar), m_days, false);
            SettingsLook::tint(*time, NamedColor::secondary());
            row->addWidget(time, 0, Qt::AlignTop);
            days->addLayout(row);
            m_texts.append(text);
            m_times.append(time);
        }
    }
    if (m_entries.size() < scrollingFrom) {
        m_days->setParent(this);
        m_column->addWidget(m_days);
        return;
    }
    m_box = new QScrollArea(this);
    m_box->setFrameShape(QFrame::NoFrame);
    m_box->setWidgetResizable(true);
    m_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_box->setFixedHeight(boxHeight);
    m_box->setWidget(m_days);
    m_column->addWidget(m_box);
}

} // namespace corvane

/*
 * Checks which welcome flags and stored values follow from a set of defaults keys, and what a
 * modal alert answers for the different ways of closing it. The fixture gives each welcome test
 * its own defaults file and logs changed keys, so a test can prove that a repeated call writes
 * nothing. Alert tests queue their reaction before asking, because the asking call returns only
 * once the alert has closed.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/NewSession/ModalAlert.h"
#include "CorvaneUI/NewSession/WelcomeState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace corvane;

namespace {

class Welcome : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QObject::connect(&defaults, &UserDefaults::changed,
                         [this](const QString& key) { written.append(key); });
    }
    // "finished decided listNote earlier phone" as 0 and 1.
    static QString flags(const WelcomeState& state) {
        // Each arg call fills the lowest placeholder left, so the call order sets the digit order,
        // and a bool goes in as 0 or 1.
        return QStringLiteral("%1%2%3%4%5")
            .arg(state.hasFinished())
            .arg(state.isDecided())
            .arg(state.isListNoteDismissed())
            .arg(state.showsEarlierNotice())
            .arg(state.showsPhoneNotice());
    }
    QString stored(const QString& key) const {
        const std::optional<QJsonValue> value = defaults.value(key);
        // The dash keeps an absent key apart from a stored false.
        if (!value) return QStringLiteral("-");
        if (value->isBool()) return value->toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return value->toString();
    }

    // The folder must come before the defaults, whose initialiser takes a path inside it; members
    // are built in this order.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    QStringList written;
};

TEST_F(Welcome, ReadsWhereThePersonStands) {
    const struct {
        const char* name;
        QJsonObject keys;
        QString flags;
        // Stored value once the state has been built and read, with "-" for still absent. A lone
        // Finished of true turns both notices to "show", and false turns both to "done".
        QString earlier;
        QString phone;
    } cases[] = {
        {"first launch ever", {}, "00000", "-", "-"},
        {"finished, no notice keys", {{"Welcome.Finished", true}}, "11011", "show", "show"},
        {"decided but open, no notice keys", {{"Welcome.Finished", false}}, "01000", "done", "done"},
        {"a notice other than show",
         {{"Welcome.Finished", true}, {"Welcome.EarlierNotice", "later"}, {"Welcome.PhoneNotice", "done"}},
         "11000",
         "later",
         "done"},
        {"the list note dismissed",
         {{"Welcome.ListNoteDismissed", true}, {"Welcome.PhoneNotice", "show"}},
         "00101",
         "-",
         "show"},
    };
    for (const auto& testCase : cases) {
        // The rows share one defaults file. Without the removal, the "show" values from the second
        // row would still stand in the third, which expects "done".
        for (const char* key : {"Welcome.Finished", "Welcome.ListNoteDismissed", "Welcome.EarlierNotice",
                                "Welcome.PhoneNotice"})
            defaults.remove(key);
        for (auto it = testCase.keys.begin(); it != testCase.keys.end(); ++it)
            defaults.setValue(it.key(), it.value());
        const WelcomeState state(&defaults);
        EXPECT_EQ(flags(state), testCase.flags) << testCase.name;
        EXPECT_EQ(stored("Welcome.EarlierNotice"), testCase.earlier) << testCase.name;
        EXPECT_EQ(stored("Welcome.PhoneNotice"), testCase.phone) << testCase.name;
    }
}

TEST_F(Welcome, ANewInstallKeepsTheWelcomeOpenAndNeverSeesTheNotes) {
    {
        WelcomeState state(&defaults);
        EXPECT_TRUE(written.isEmpty());
        state.decide(true);
        EXPECT_EQ(flags(state), "01000");
        EXPECT_EQ(stored("Welcome.Finished"), "false");
        EXPECT_EQ(stored("Welcome.EarlierNotice"), "done");
        written.clear();
        // The first answer stands: a second decide changes nothing, and a notice that isn't
        // showing has nothing to dismiss, so neither call writes.
        state.decide(false);
        state.dismissEarlierNotice();
        EXPECT_TRUE(written.isEmpty());
    }
    // Built over the same defaults after the first state is gone, so its flags can come only from
    // what was stored.
    WelcomeState next(&defaults);
    EXPECT_EQ(flags(next), "01000");
    next.finish();
    next.finish();
    EXPECT_EQ(written, QStringList{"Welcome.Finished"});
    EXPECT_EQ(flags(next), "11000");
}

TEST_F(Welcome, AnExistingInstallFinishesAndSeesEachNoteOnce) {
    WelcomeState state(&defaults);
    state.decide(false);
    EXPECT_EQ(flags(state), "11011");
    EXPECT_EQ(stored("Welcome.Finished"), "true");
    EXPECT_EQ(stored("Welcome.PhoneNotice"), "show");
    written.clear();
    state.dismissPhoneNotice();
    state.dismissPhoneNotice();
    state.dismissListNote();
    state.dismissListNote();
    // Each dismissal is called twice and logged once. The earlier notice is left alone, so its
    // digit stays 1 while the phone digit drops to 0.
    EXPECT_EQ(written, (QStringList{"Welcome.PhoneNotice", "Welcome.ListNoteDismissed"}));
    EXPECT_EQ(flags(state), "11110");
}

TEST_F(Welcome, WithoutDefaultsItStartsFinishedAndStoresNothing) {
    WelcomeState state(nullptr);
    // Finished, decided and list note dismissed, with both notices hidden: nothing is left to
    // show, and the calls below cannot move it.
    EXPECT_EQ(flags(state), "11100");
    state.decide(true);
    state.finish();
    state.dismissEarlierNotice();
    EXPECT_EQ(flags(state), "11100");
    EXPECT_TRUE(written.isEmpty());
}

// Runs `act` on the alert once it is shown modally.
void whenAlertShows(std::function<void(QMessageBox&)> act) {
    // Has to be queued before the alert opens, since the timer fires inside the alert's own event
    // loop. If no message box is the active modal widget yet, it queues itself again and so polls
    // until one is. The action must close the alert, or the asking call doesn't return.
    QTimer::singleShot(0, [act] {
        auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!alert) {
            whenAlertShows(act);
            return;
        }
        act(*alert);
    });
}

TEST(ModalAlerts, AnswerThePressedButtonsPosition) {
    whenAlertShows([](QMessageBox& alert) {
        EXPECT_EQ(alert.icon(), QMessageBox::Warning);
        ASSERT_EQ(alert.buttons().size(), 3);
        EXPECT_EQ(alert.defaultButton()->text(), "Quit");
        // Shown left to right in the given order.
        QList<QAbstractButton*> placed = alert.buttons();
        // The list from buttons() need not follow the screen order, so the buttons are sorted by
        // their x position, mapped to the alert to give them one common origin.
        std::sort(placed.begin(), placed.end(), [&](QAbstractButton* a, QAbstractButton* b) {
            return a->mapTo(&alert, QPoint()).x() < b->mapTo(&alert, QPoint()).x();
        });
        QStringList shown;
        for (QAbstractButton* button : placed)
            shown.append(button->text());
        EXPECT_EQ(shown, (QStringList{"Quit", "Stop All and Quit", "Cancel"}));
        for (QAbstractButton* button : alert.buttons())
            if (button->text() == "Stop All and Quit") button->click();
    });
    // Positions count from zero in the list passed in, so "Stop All and Quit" answers 1.
    EXPECT_EQ(ModalAlert::ask("Title", "Body", {"Quit", "Stop All and Quit", "Cancel"}), 1);

    // Closing without a button press gives no position, even though a Cancel button was offered.
    whenAlertShows([](QMessageBox& alert) { alert.reject(); });
    EXPECT_FALSE(ModalAlert::ask("Title", "Body", {"Quit", "Cancel"}));

    whenAlertShows([](QMessageBox& alert) {
        ASSERT_EQ(alert.buttons().size(), 1);
        alert.buttons()[0]->click();
    });
    // With no titles given there is still one button to close the alert, but it has no position in
    // the empty list.
    EXPECT_FALSE(ModalAlert::ask("Title", "Body", {}));
}

TEST(ModalAlerts, ShowTitleAndBodyAsPlainText) {
    const auto alert = ModalAlert::make("<b>x</b>", "<i>y</i>", {"OK"});
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // The informative text sits in a label of its own, found by the object name Qt gives it, so
    // its format is checked apart from the alert's.
    const auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->text(), "<i>y</i>");
}

} // namespace

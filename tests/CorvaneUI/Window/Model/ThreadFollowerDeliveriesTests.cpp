// A run of deliveries reconciled one after another: the follower keeps what it found in the delivery before
// (the rows by key, the pinned rows, the threads' newest rows, what the runner was told), so each step is
// taken once with the rows held before and once with fresh copies of every row, which finds everything
// again, and once with those copies announced as coming, so that their keys are mapped on a worker; each
// must leave the window, the open list and the runner as a reconcile from scratch does.

#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include <algorithm>
#include <functional>

using namespace corvane;
using namespace corvane::test;

namespace {

// mappedAhead hands over fresh copies too, so it differs from freshCopies only by the announcement
// made just before the reconcile.
enum class Delivery { heldRows, freshCopies, mappedAhead };

class ThreadFollowerDeliveriesTest : public WindowWithRunnerTest, public ::testing::WithParamInterface<Delivery> {
protected:
    // A new delivery mode counts as copying unless it is named here, since the test asks only
    // whether the mode is something other than heldRows.
    bool copies() const { return GetParam() != Delivery::heldRows; }

    // The tabs with their names (pinned ones marked), the front, the keys seen and the runner's names.
    QString state(AppModel& model) const {
        // The tabs stay in list order because their order is part of what is compared. The keys
        // seen and the runner's names are sorted below, as the order of a set, or in which the
        // runner lists its entries, is not under test.
        QStringList tabs;
        for (const SessionSummary& entry : open.sessions())
            tabs.append(entry.key().identifier() + "=" + entry.displayName() + (entry.isPinned() ? "*" : ""));
        const std::optional<SessionSummary> front = model.tabs().openSession();
        QStringList seen;
        // A follower that has seen no delivery yet has no key set at all; it reads here like an
        // empty one.
        for (const SessionKey& key : model.threads().rowKeysSeen().value_or(QSet<SessionKey>()))
            seen.append(key.identifier());
        seen.sort();
        QStringList named;
        for (const RunningSession& entry : world.runner->running())
            named.append(entry.session.identifier() + "=" + entry.displayName);
        named.sort();
        return "tabs " + tabs.join(",") + "; front " + (front ? front->displayName() : QString("none")) +
               "; seen " + seen.join(",") + "; runner " + named.join(",");
    }
};

SessionSummary listedRow(const QString& id, const QString& name,
                         std::optional<QString> thread = std::nullopt) {
    return summary(SummaryRow{.key = "claude:" + id, .conversation = std::move(thread), .name = name});
}

// Goes through the fields, as the conversation is the only thing to change: key, name and pin stay
// those of the given row.
SessionSummary inThread(const SessionSummary& row, const QString& thread) {
    SessionSummary::Fields fields = row.fields();
    fields.conversationID = thread;
    return SessionSummary(std::move(fields));
}

// Gives rows.size() when the id is absent, which is no valid index. A step may therefore name only
// rows that are still in the list at that point; "d", for one, is gone after the fifth step.
qsizetype placeOf(const QList<SessionSummary>& rows, const QString& id) {
    const auto found = std::find_if(rows.cbegin(), rows.cend(),
                                    [&](const SessionSummary& row) { return row.key().identifier() == id; });
    return found - rows.cbegin();
}

} // namespace

TEST_P(ThreadFollowerDeliveriesTest, EachDeliveryLeavesWhatAReconcileFromScratchLeaves) {
    auto model = restoredWithRunner();
    // Threads t1, t2 and t3 belong to "a", "c" and "f"; "b" and "d" have none. Only "a" and "c"
    // start as tabs, so the other rows can show which changes bring a tab and which do not.
    QList<SessionSummary> rows{listedRow("a", "A", "t1"), listedRow("b", "B"), listedRow("c", "C", "t2"),
                               listedRow("d", "D"), listedRow("f", "F", "t3")};
    open.append({rows[0], rows[2]});
    model->tabs().setOpenSession(rows[2]);
    // The entry is made from the key alone; the first step expects the follower to give it the
    // row's name, hence "c=C".
    world.put(runner::entry("claude:c"));

    struct Step {
        const char* name;
        std::function<void(QList<SessionSummary>&)> change;
        QString expected;
    };
    // Each change works on the list the step before left behind, and each expected text describes
    // the whole state, so moving, adding or dropping a step alters what the later ones must
    // expect.
    const QList<Step> steps{
        {"first delivery", [](QList<SessionSummary>&) {},
         "tabs a=A,c=C; front C; seen a,b,c,d,f; runner c=C"},
        {"a tab's row renamed",
         [](QList<SessionSummary>& rows) {
             // "c" is a tab, the front and the runner's session at once, so one new name has to
             // arrive in three places.
             rows[placeOf(rows, "c")] = rows[placeOf(rows, "c")].renamed("C1");
         },
         "tabs a=A,c=C1; front C1; seen a,b,c,d,f; runner c=C1"},
        {"a pinned row added",
         [](QList<SessionSummary>& rows) {
             // Nothing opens "e": being pinned is enough to give the row a tab, ahead of the
             // unpinned ones.
             rows.append(listedRow("e", "E").with(std::nullopt, true, std::nullopt));
         },
         "tabs e=E*,a=A,c=C1; front C1; seen a,b,c,d,e,f; runner c=C1"},
        {"a row pinned in its place",
         [](QList<SessionSummary>& rows) {
             // "b" stands before "e" in the rows, yet its tab lands behind it: a newly pinned tab
             // joins the end of the pinned ones.
             rows[placeOf(rows, "b")] = rows[placeOf(rows, "b")].with(std::nullopt, true, std::nullopt);
         },
         "tabs e=E*,b=B*,a=A,c=C1; front C1; seen a,b,c,d,e,f; runner c=C1"},
        {"a row removed", [](QList<SessionSummary>& rows) { rows.removeAt(placeOf(rows, "d")); },
         "tabs e=E*,b=B*,a=A,c=C1; front C1; seen a,b,c,e,f; runner c=C1"},
        {"a later row moved into a tab's thread",
         [](QList<SessionSummary>& rows) {
             // Now "a" and "f" share t1, and "f" is the later row, so it takes over the place of
             // the tab "a" in the list. The key "a" is still among those seen.
             rows[placeOf(rows, "f")] = inThread(rows[placeOf(rows, "f")], "t1");
         },
         "tabs e=E*,b=B*,f=F,c=C1; front C1; seen a,b,c,e,f; runner c=C1"},
        {"a row renamed that no tab shows",
         [](QList<SessionSummary>& rows) {
             // The tab of t1 shows "f" by now. A rename of "a" must neither bring that tab back to
             // "a" nor put "A1" on it.
             rows[placeOf(rows, "a")] = rows[placeOf(rows, "a")].renamed("A1");
         },
         "tabs e=E*,b=B*,f=F,c=C1; front C1; seen a,b,c,e,f; runner c=C1"},
        {"the runner holds another key, the rows unchanged",
         [this](QList<SessionSummary>&) { world.put(runner::entry("claude:e")); },
         "tabs e=E*,b=B*,f=F,c=C1; front C1; seen a,b,c,e,f; runner c=C1,e=E"},
    };
    // The last step changes only the runner, so the follower cannot take unchanged rows as a sign
    // that there is nothing left to tell: "e" still has to get its name.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(rows);
        // Copies replace the elements of this list only. The held rows stay as they are, so the
        // next step starts from the same list in each mode.
        QList<SessionSummary> delivered = rows;
        if (copies())
            for (SessionSummary& copy : delivered)
                copy = SessionSummary(copy.fields());
        // The reconcile follows at once, without waiting for the worker, so it has to give the
        // same result however far the mapping has come.
        if (GetParam() == Delivery::mappedAhead) model->threads().rowsComing(delivered);
        model->threads().reconcile(delivered);
        EXPECT_EQ(state(*model), step.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(HeldCopiedOrAhead, ThreadFollowerDeliveriesTest,
                         ::testing::Values(Delivery::heldRows, Delivery::freshCopies, Delivery::mappedAhead),
                         [](const ::testing::TestParamInfo<Delivery>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, and each must be unique within the suite.
                             switch (info.param) {
                             case Delivery::heldRows:
                                 return std::string("HeldRows");
                             case Delivery::freshCopies:
                                 return std::string("FreshCopies");
                             case Delivery::mappedAhead:
                                 return std::string("MappedAhead");
                             }
                             // Reached by no enumerator above, but the function has to return on
                             // every path; without a default label, compilers can still warn about
                             // an enumerator that was left out.
                             return std::string();
                         });

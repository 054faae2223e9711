// Putting a column's widgets in a new order: the layout ends holding exactly the widgets asked, in order,
// after its leading items, and a widget that stays keeps its own layout item (and so its measured size).
#include "CorvaneUI/Sidebar/WidgetOrder.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QVBoxLayout>
#include <QWidget>

using namespace corvane;

namespace {

// Each letter stands for one widget, and the same letter in both strings is the same widget. From
// "abcdef" to "abXdef", five widgets stay, c leaves and X is new.
struct Reorder {
    const char* name;
    QString before;
    QString after;
};

class WidgetOrderTest : public ::testing::TestWithParam<Reorder> {};

} // namespace

TEST_P(WidgetOrderTest, HoldsTheWidgetsAskedInOrderAndKeepsTheItemsOfThoseThatStay) {
    const Reorder& reorder = GetParam();
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    // Sits at index 0 as the leading item that placeInOrder, called with 1, has to leave alone.
    auto* lead = new QWidget(&column);
    layout->addWidget(lead);
    QHash<QChar, QWidget*> widgets;
    const auto widget = [&](QChar name) {
        // The hash inserts a null pointer for a new letter, so a widget is made the first time it
        // is asked for and found again later.
        QWidget*& made = widgets[name];
        if (!made) made = new QWidget(&column);
        return made;
    };
    for (QChar name : reorder.before)
        layout->addWidget(widget(name));
    QHash<QWidget*, QLayoutItem*> items;
    // Notes the layout item of every widget before the reorder, starting after the leading one.
    for (int i = 1; i < layout->count(); ++i)
        items.insert(layout->itemAt(i)->widget(), layout->itemAt(i));

    QList<QWidget*> wanted;
    for (QChar name : reorder.after)
        wanted.append(widget(name));
    placeInOrder(*layout, 1, wanted);

    // itemAt gives null past the end, so a short layout has to stop the test here.
    ASSERT_EQ(layout->count(), 1 + wanted.size()) << reorder.name;
    EXPECT_EQ(layout->itemAt(0)->widget(), lead) << reorder.name;
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        QLayoutItem* item = layout->itemAt(1 + int(i));
        EXPECT_EQ(item->widget(), wanted[i]) << reorder.name << " at " << i;
        // A widget that was not there before has no earlier item to compare with.
        if (items.contains(wanted[i])) {
            EXPECT_EQ(item, items.value(wanted[i])) << reorder.name << " at " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reorders, WidgetOrderTest,
    ::testing::Values(Reorder{"unchanged", "abcdef", "abcdef"}, Reorder{"last to the top", "abcdef", "fabcde"},
                      Reorder{"first to the bottom", "abcdef", "bcdefa"}, Reorder{"one replaced", "abcdef", "abXdef"},
                      Reorder{"one gone", "abcdef", "abdef"}, Reorder{"added at both ends", "abc", "XabcY"},
                      Reorder{"reversed", "abcdef", "fedcba"}, Reorder{"all new", "abc", "XYZ"},
                      Reorder{"from nothing", "", "abc"}, Reorder{"to nothing", "abc", ""},
                      Reorder{"swapped in the middle", "abcdef", "abdcef"}),
    [](const ::testing::TestParamInfo<Reorder>& info) {
        // GoogleTest allows no spaces in test names: "last to the top" becomes "last_to_the_top".
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

/*
 * Takes a dragged tab's key into mime data and back, and checks that another format or a malformed
 * payload gives nullopt.
 */
#include "CorvaneUI/SessionRows/DraggedTab.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(DraggedTab, TravelsAsItsOwnTypeOnly) {
    // The quotes and the line break show that the key is escaped in the payload; left as they are,
    // they would break the JSON.
    const DraggedTab tab{.key = QStringLiteral("claude:0F3E\"quoted\"\n")};
    const auto data = tab.mimeData();
    EXPECT_EQ(data->formats(), QStringList{QStringLiteral("application/x-app.corvane.Corvane.session-tab")});
    EXPECT_EQ(DraggedTab::from(*data), tab);

    QMimeData text;
    // The JSON is well formed, so only its format, plain text, can be the reason for refusing it.
    text.setText(QStringLiteral("{\"key\":\"claude:1\"}"));
    EXPECT_EQ(DraggedTab::from(text), std::nullopt);
}

TEST(DraggedTab, RefusesPayloadsWithoutATextKey) {
    EXPECT_EQ(DraggedTab::decoded(R"({"key":"codex:7"})"), DraggedTab{.key = QStringLiteral("codex:7")});
    for (const QByteArray& payload :
         {QByteArray(R"({})"), QByteArray(R"({"key":7})"), QByteArray(R"({"key":null})"),
          QByteArray(R"(["codex:7"])"), QByteArray("codex:7"), QByteArray()})
        EXPECT_EQ(DraggedTab::decoded(payload), std::nullopt) << payload.constData();
}

} // namespace
} // namespace corvane

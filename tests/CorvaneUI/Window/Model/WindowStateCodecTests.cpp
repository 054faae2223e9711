/*
 * Reads saved window records from JSON into a WindowState and writes them back, checking both
 * directions of the codec. The golden fixtures fix the written bytes, while the inline records
 * draw the line between input that is tolerated and input that throws DecodingError. Decoding
 * checks shape and type only, so a number of the right type passes here even when no setting
 * matches it.
 */
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneUI/Window/Model/PanePlacement.h"
#include "CorvaneUI/Window/Model/WindowState.h"
#include "support/FixturesDir.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

QByteArray goldenWindowRecord(const QString& name) {
    QFile file(QString::fromUtf8(fixturesDir()) + QStringLiteral("/window-state/") + name);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing fixture");
    return file.readAll();
}

} // namespace

TEST(WindowStateCodec, SavedRecordsMatchTheirGoldenFormsByteForByte) {
    for (const QString& name :
         {QStringLiteral("minimal.json"), QStringLiteral("primary.json"), QStringLiteral("secondary.json")}) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray golden = goldenWindowRecord(name);
        // Comparing bytes instead of values also pins key order, spacing and number formatting, so
        // any change to the encoder's output shows up here.
        EXPECT_EQ(encode(decodeWindowState(golden)), golden);
    }

    const WindowState minimal = decodeWindowState(goldenWindowRecord(QStringLiteral("minimal.json")));
    // A record with only the required keys must equal a default-constructed state, so absent
    // optional keys stay unset.
    EXPECT_EQ(minimal, WindowState());

    const WindowState primary = decodeWindowState(goldenWindowRecord(QStringLiteral("primary.json")));
    // The ASSERTs stop the test before the list is dereferenced or indexed when it is absent or
    // short.
    ASSERT_TRUE(primary.unended);
    ASSERT_EQ(primary.unended->size(), 2);
    EXPECT_EQ(primary.unended->at(0).execution->rawValue(),
              QUuid(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000f")));
    EXPECT_FALSE(primary.unended->at(0).cause);
    EXPECT_EQ(primary.unended->at(1).cause, OpenSessions::LostProcess::Cause::stoppedAtQuit);
    EXPECT_EQ(primary.shells->placement, PanePlacement::beside);
    EXPECT_EQ(primary.overviewCardSize, 2);
}

TEST(WindowStateCodec, RecordsThatDoNotDecode) {
    // These decode: empty objects become present but default values, null and unknown keys are
    // accepted, an unended entry needs only its tab, and the integer 7 passes although it names no
    // card size.
    const QByteArray readable[] = {
        R"({"recent":[],"sidebarVisible":true,"filters":{},"shells":{}})",
        R"({"recent":[],"sidebarVisible":true,"openSession":null,"unknown":5})",
        R"({"recent":[],"sidebarVisible":true,"unended":[{"tab":"claude:a"}]})",
        R"({"recent":[],"sidebarVisible":true,"overviewCardSize":7})",
    };
    for (const QByteArray& json : readable)
        EXPECT_NO_THROW(decodeWindowState(json)) << json.constData();
    const WindowState empties = decodeWindowState(readable[0]);
    EXPECT_EQ(empties.filters, WindowState::Filters());
    EXPECT_EQ(empties.shells, ShellLayout());

    // Each record breaks one thing: a required key left out, a wrong JSON type, a fraction where
    // an integer belongs, an unknown name, an entry without its tab, or a top level that is no
    // object.
    const QByteArray unreadable[] = {
        R"({"sidebarVisible":true})",
        R"({"recent":[]})",
        R"({"recent":"claude:a","sidebarVisible":true})",
        R"({"recent":[1],"sidebarVisible":true})",
        R"({"recent":[],"sidebarVisible":"yes"})",
        R"({"recent":[],"sidebarVisible":true,"sidebarWidth":"wide"})",
        R"({"recent":[],"sidebarVisible":true,"overviewCardSize":1.5})",
        R"({"recent":[],"sidebarVisible":true,"shells":{"placement":"above"}})",
        R"({"recent":[],"sidebarVisible":true,"unended":[{"tab":"claude:a","cause":"vanished"}]})",
        R"({"recent":[],"sidebarVisible":true,"unended":[{"cause":"reopened"}]})",
        R"({"recent":[],"sidebarVisible":true,"filters":{"showArchived":1}})",
        R"([])",
        R"(not json)",
    };
    for (const QByteArray& json : unreadable)
        EXPECT_THROW(decodeWindowState(json), DecodingError) << json.constData();

    WindowState endless;
    // JSON has no form for infinity, so encoding must fail, and with a different exception type
    // than decoding.
    endless.sidebarWidth = std::numeric_limits<double>::infinity();
    EXPECT_THROW(encode(endless), std::domain_error);
}

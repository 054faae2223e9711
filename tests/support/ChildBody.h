#pragma once

// A part of a test run in a child process of its own: the test program started anew, which runs that part alone
// and hands back its report. The test process has threads (Qt's, the sanitizers'), so a fork of it may run only
// async-signal-safe calls; a program started anew runs anything. Header-only: the test programs' mains include
// it to run a child's part in place of the tests.
//
//     const test::ChildBody cutShort("WholeFile.cutShort", [](const QStringList& arguments) -> QByteArray {...});
//     const std::optional<QByteArray> report = test::inChild("WholeFile.cutShort", {path});

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace corvane::test {

namespace child_body {

using Body = std::function<QByteArray(const QStringList& arguments)>;

inline std::map<std::string, Body>& bodies() {
    static std::map<std::string, Body> registered;
    return registered;
}

inline const char* const nameVariable = "CORVANE_TEST_CHILD";
inline const char* const argumentsVariable = "CORVANE_TEST_CHILD_ARGUMENTS";

} // namespace child_body

// A part a test runs in a child, registered under its name as the program starts (a namespace-level object).
class ChildBody {
public:
    ChildBody(const char* name, child_body::Body body) { child_body::bodies()[name] = std::move(body); }
};

// Runs the part registered as `name` with `arguments` in a child, with SIGXFSZ ignored there (a write past a
// lowered file size limit then fails with EFBIG instead of ending it), and answers the report it returned, which
// comes on the child's standard output (a part may give up the rights a file of the test's would need); none when
// the child did not get that far (it threw, crashed or was killed), with why printed here. What the child writes on
// its standard error comes to this process's. Assertions belong to the caller, on the report.
inline std::optional<QByteArray> inChild(const char* name, const QStringList& arguments = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(child_body::nameVariable), QString::fromUtf8(name));
    environment.insert(QString::fromLatin1(child_body::argumentsVariable),
                       QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact)));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    const bool ended = child.waitForStarted(60000) && child.waitForFinished(120000);
    if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        if (!ended) child.kill();
        std::fprintf(stderr, "the child for %s did not answer (%s, status %d)\n", name,
                     !ended ? "it did not end" : child.exitStatus() == QProcess::NormalExit ? "it ended" : "it crashed",
                     child.exitCode());
        return std::nullopt;
    }
    return child.readAllStandardOutput();
}

// For the test programs' mains, once the application is made: in a child `inChild` started, runs its part and
// answers the program's exit status (0 once the report is written); elsewhere none, and the tests run.
inline std::optional<int> runChildBody() {
    const QByteArray name = qgetenv(child_body::nameVariable);
    if (name.isEmpty()) return std::nullopt;
    QStringList arguments;
    for (const QJsonValue& value : QJsonDocument::fromJson(qgetenv(child_body::argumentsVariable)).array())
        arguments.append(value.toString());
    // What the part starts is no child of this kind.
    for (const char* variable : {child_body::nameVariable, child_body::argumentsVariable}) qunsetenv(variable);
    const auto found = child_body::bodies().find(name.toStdString());
    if (found == child_body::bodies().end()) {
        std::fprintf(stderr, "no part of a test is named %s\n", name.constData());
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    QByteArray answered;
    try {
        answered = found->second(arguments);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s threw: %s\n", name.constData(), error.what());
        return 3;
    }
    std::fflush(stdout);
    if (std::fwrite(answered.constData(), 1, size_t(answered.size()), stdout) != size_t(answered.size()) ||
        std::fflush(stdout) != 0)
        return 4;
    return 0;
}

} // namespace corvane::test

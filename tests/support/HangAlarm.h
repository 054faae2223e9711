#pragma once

// An alarm for code that once looped forever: while it lives, a watch waits `limit` for it to go, and if it
// has not gone by then ends the process at once, naming the test and what hung. A hang then fails its test in
// seconds, by name, rather than when CTest gives up on the whole folder after its timeout (and again on every
// retry). Its limit is a deadline for a loaded machine, not a measure: many times what the guarded code takes.
//
//     HangAlarm alarm(std::chrono::seconds(30), "REP with nothing printed before it");

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace corvane::test {

class HangAlarm {
public:
    HangAlarm(std::chrono::milliseconds limit, std::string what)
        : m_what(std::move(what)) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string test =
            info ? std::string(info->test_suite_name()) + '.' + info->name() : std::string("(no test)");
        m_watch = std::thread([this, limit, test] {
            std::unique_lock lock(m_mutex);
            if (m_condition.wait_for(lock, limit, [this] { return m_gone; })) return;
            std::fprintf(stderr, "\n%s hung: %s did not end within %lld ms; the process ends here.\n", test.c_str(),
                         m_what.c_str(), static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::fflush(stdout);
            std::_Exit(3);
        });
    }
    ~HangAlarm() {
        {
            std::lock_guard lock(m_mutex);
            m_gone = true;
        }
        m_condition.notify_all();
        m_watch.join();
    }
    HangAlarm(const HangAlarm&) = delete;
    HangAlarm& operator=(const HangAlarm&) = delete;

private:
    std::string m_what;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_gone = false;
    std::thread m_watch;
};

} // namespace corvane::test

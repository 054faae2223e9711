/*
 * Prints steady-clock milliseconds and a short thread tag to stderr when PROBE is set.
 */
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <functional>
inline void probeTime(const char* what, long extra = -1) {
    /* Read once, on the first call; later changes go unnoticed. */
    static const char* on = std::getenv("PROBE");
    if (!on) return;
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "PROBE %.3f %zx %s %ld\n", t, std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0xffff, what, extra);
}

#pragma once
// Waiting for a condition instead of sleeping a fixed time. Plain C++, for every platform's
// tests.

#include <functional>

namespace zemtest {

// Polls cond until it holds or timeoutMs pass; returns its last answer.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 10000);

}  // namespace zemtest

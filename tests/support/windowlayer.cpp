/*
 * Registers a gtest environment that starts the window layer once for the whole binary, and offers
 * waits that serve the main thread's events. PumpUntil puts an AfxPumpMessage before each test of
 * the condition and leaves the timing to WaitUntil.
 */
#include "tests/support/windowlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "framework/ui/mainthread.h"
#include "framework/ui/winapp.h"
#include "tests/support/waituntil.h"

namespace zemtest {

namespace {

class WindowLayerEnvironment : public ::testing::Environment {
public:
    WindowLayerEnvironment(const char* programName, std::function<void()> beforeInit)
        : m_programName(programName), m_beforeInit(std::move(beforeInit)) {}

    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (m_beforeInit) {
            m_beforeInit();
        }
        ASSERT_TRUE(AfxWinInit(1, m_argv));
    }

    void TearDown() override { AfxWinTerm(); }

private:
    // AfxWinInit keeps the arguments until AfxWinTerm; gtest keeps the environment longer.
    std::string m_programName;
    // Points into m_programName, so it must be declared after it: members are initialised in
    // declaration order.
    char* m_argv[2] = {m_programName.data(), nullptr};
    std::function<void()> m_beforeInit;
};

}  // namespace

// gtest takes ownership of the environment and deletes it itself.
OffscreenWindowLayer::OffscreenWindowLayer(const char* programName, std::function<void()> beforeInit) {
    ::testing::AddGlobalTestEnvironment(new WindowLayerEnvironment(programName, std::move(beforeInit)));
}

bool PumpUntil(const std::function<bool()>& cond, int timeoutMs) {
    return WaitUntil(
        [&cond] {
            AfxPumpMessage();
            return cond();
        },
        timeoutMs);
}

void PumpPending() {
    // A fixed number of rounds without sleeping between them; work that takes time needs
    // PumpUntil.
    for (int i = 0; i < 5; ++i) {
        AfxPumpMessage();
    }
}

}  // namespace zemtest

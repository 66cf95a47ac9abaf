// Many clients of "ZemServer.Application" started at the same moment: every one gets an
// object, each from an instance of its own, and none of them prints anything on standard
// error. ZEMSERVER_TEST_CLIENTS sets how many (20 unless told, 10 in sanitizer builds).

#include <cstdlib>
#include <memory>
#include <set>

#include "tests/app/automation_testing.h"
#include "tests/support/waituntil.h"

namespace {

using zemtest::AutomationTest;

// The bus starts the instances one after another, each within the clients' 25 s; a
// sanitizer makes every start several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultClients = 10;
#else
constexpr int kDefaultClients = 20;
#endif

int ClientCount() {
    const char* count = std::getenv("ZEMSERVER_TEST_CLIENTS");
    const int n = count != nullptr ? std::atoi(count) : 0;
    return n > 0 ? n : kDefaultClients;
}

class ManyClientsTest : public AutomationTest {
protected:
    void SetUp() override { ASSERT_EQ(RunToEnd({"/Regserver"}), 0); }
};

TEST_F(ManyClientsTest, ClientsStartedTogetherEachGetAnInstanceOfTheirOwn) {
    std::vector<std::unique_ptr<zemtest::ChildProcess>> clients;
    for (int i = 0; i < ClientCount(); ++i) {
        clients.push_back(std::make_unique<zemtest::ChildProcess>(std::vector<std::string>{zemtest::kClientExe}));
    }
    std::set<std::string> servers;
    for (const auto& client : clients) {
        // Each client keeps asking until the bus's own reply timeout has passed, then ends.
        std::string line;
        zemtest::WaitUntil([&] { return !(line = client->FirstOutputLine(0)).empty() || !client->Running(); }, 60000);
        const std::size_t blank = line.find(' ');
        ASSERT_NE(blank, std::string::npos) << "no object: " << client->Errors();
        servers.insert(line.substr(blank + 1));
    }
    EXPECT_EQ(servers.size(), clients.size()) << "every client has its own instance";

    for (const auto& client : clients) {
        client->CloseInput();
    }
    for (const auto& client : clients) {
        int exitCode = -1;
        EXPECT_TRUE(client->Wait(30000, &exitCode));
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(client->Errors(), "");
    }
    EXPECT_TRUE(zemtest::WaitUntil([&] { return bus.StartedPrograms().empty(); }, 30000));
}

}  // namespace

// The hostile benchmark's attacks (bench/http/hostile_attacks.h), run beside
// a client of the interop suite instead of being timed: started on the
// server at PORT of the network sandbox, "under way" printed once each has
// reached its strength, then kept up until standard input closes (the suite
// ends it that way, and it ends with the suite if that dies) or LIFETIME
// seconds have passed.
//   interop_flood PORT LIFETIME ATTACK...   (ATTACK: bodies, idle, pool, flood, pairing)
#include "hostile_attacks.h"
#include "hostile_net.h"
#include "hostile_plan.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace hostile;
using Clock = std::chrono::steady_clock;

namespace {

// Ten strangers' addresses asking to pair with a fresh UUID each every 0.5 s,
// which the person at the desktop refuses.
class PairingFlood : public Attack {
public:
    static constexpr int kAddresses = 10;
    bool underWay() const override { return asked_ >= 3 * kAddresses; }
    std::string summary() const override { return "pairing requests " + std::to_string(asked_.load()); }

private:
    int threadCount() const override { return kAddresses; }
    void run(int thread) override
    {
        const std::string source = address(60 + thread);
        for (long n = 0; running_; ++n) {
            const std::string uuid = "stranger-" + std::to_string(thread) + "-" + std::to_string(n);
            // A stranger gives up on an answer after 2 s, so that stopping never waits long.
            const int fd = connectFrom(source, 2);
            if (fd >= 0) {
                sendAll(fd, request("/connect", "application/json",
                                    R"({"deviceName":"Stranger )" + std::to_string(thread) + R"(","deviceUuid":")" +
                                        uuid + R"("})"));
                char answer[4096];
                while (::recv(fd, answer, sizeof answer, 0) > 0) {
                }
                ::close(fd);
            }
            ++asked_;
            for (int i = 0; i < 5 && running_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::atomic<long> asked_{0};
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: interop_flood PORT LIFETIME ATTACK...\n");
        return 2;
    }
    serverPort = std::atoi(argv[1]);
    serverAddress = kServer;
    const auto end = Clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    std::vector<std::unique_ptr<Attack>> attacks;
    for (int i = 3; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "bodies")
            attacks.push_back(std::make_unique<HostileBodies>());
        else if (name == "idle")
            attacks.push_back(std::make_unique<IdleConnections>());
        else if (name == "pool")
            attacks.push_back(std::make_unique<ConnectionPool>());
        else if (name == "flood")
            attacks.push_back(std::make_unique<PingFlood>());
        else if (name == "pairing")
            attacks.push_back(std::make_unique<PairingFlood>());
        else {
            std::fprintf(stderr, "interop_flood: no attack named %s\n", argv[i]);
            return 2;
        }
    }
    for (auto &attack : attacks)
        attack->start();
    // Each at its strength, or near it: the pool holds a few connections less
    // than its mark while other strangers hold theirs, and the bodies take
    // about 5 s to go round once.
    const auto started = Clock::now();
    while (!std::all_of(attacks.begin(), attacks.end(), [](const auto &a) { return a->underWay(); }) &&
           Clock::now() - started < std::chrono::seconds(6))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("under way\n");
    std::fflush(stdout);

    pollfd input{STDIN_FILENO, POLLIN, 0};
    char buffer[256];
    while (Clock::now() < end) {
        if (::poll(&input, 1, 100) > 0 && ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            break;
    }
    for (auto &attack : attacks) {
        attack->stop();
        std::printf("%s\n", attack->summary().c_str());
    }
    return 0;
}

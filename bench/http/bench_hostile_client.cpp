// The paired phone's heartbeat and a 3 MB upload, a lapsed phone coming back
// and a new phone asking to pair, timed on a quiet server and again under
// each attack of hostile_attacks.h and under all of them at once. Runs inside
// the network sandbox, from the addresses of hostile_plan.h.
//   bench_hostile_client PORT [ROUNDS [SERVER_PID]]
// Prints two lines per phase, for the quiet and the attacked blocks: median
// and worst latency in milliseconds of each, the share of a core the server
// used meanwhile (with its PID); and what each attack did.

#include "hostile_attacks.h"
#include "hostile_net.h"
#include "hostile_plan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace hostile;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string uploadRequest(int n)
{
    std::string content(3 * 1000 * 1000, '\0');
    unsigned long long x = 0x9E3779B97F4A7C15ull * unsigned(n + 1);
    for (char &c : content) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = char(x);
    }
    const std::string boundary = "PhoneB0undary";
    std::string body;
    const auto field = [&](const char *name, const std::string &value) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string name = "IMG_" + std::to_string(n) + ".JPG";
    field("assetId", "A-" + std::to_string(n));
    field("title", name);
    field("albumName", "Camera");
    field("mimeType", "image/jpeg");
    field("createdTime", "1700000000000");
    field("modifiedTime", "1700000001000");
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
            "\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    return request("/upload", "multipart/form-data; boundary=" + boundary, body);
}

// The server's processor time so far (user + system), in seconds; 0 unknown.
int serverPid = 0;
double serverCpuSeconds()
{
    if (serverPid <= 0)
        return 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", serverPid);
    std::FILE *file = std::fopen(path, "r");
    if (!file)
        return 0;
    char text[1024] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[read] = 0;
    // Fields 14 and 15, counted after the command's closing parenthesis.
    const char *at = std::strrchr(text, ')');
    unsigned long utime = 0, stime = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
        return 0;
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

struct Figures {
    std::vector<double> ping, upload, lapsed, newPhone;
    int failures = 0;
    double seconds = 0;    // of the phase
    double cpuSeconds = 0; // the server's, over the phase

    void add(const Figures &other)
    {
        for (auto [to, from] : {std::pair{&ping, &other.ping}, std::pair{&upload, &other.upload},
                                std::pair{&lapsed, &other.lapsed}, std::pair{&newPhone, &other.newPhone}})
            to->insert(to->end(), from->begin(), from->end());
        failures += other.failures;
        seconds += other.seconds;
        cpuSeconds += other.cpuSeconds;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double worst(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

int uploadNumber = 0;
int lapsedUsed = 0;
int newUsed = 0;

// The paired phone: a heartbeat, then an upload, `rounds` times.
void phone(int rounds, Figures &figures)
{
    const std::string ping = request("/ping", "application/json", std::string("{\"uuid\":\"") + kPhoneUuid + "\"}");
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        if (exchange(kPhone, ping) != 200)
            ++figures.failures;
        figures.ping.push_back(msSince(start));
        const std::string upload = uploadRequest(uploadNumber++);
        start = Clock::now();
        if (exchange(kPhone, upload) != 200)
            ++figures.failures;
        figures.upload.push_back(msSince(start));
    }
}

// Until `step` succeeds, trying again 20 ms after each failure, for up to 10 s.
bool retrying(const std::function<bool()> &step)
{
    const auto start = Clock::now();
    while (msSince(start) < 10000) {
        if (step())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A phone paired before, whose trust lapsed: from its first heartbeat to its
// first answered question about the library.
void lapsedPhone(Figures &figures)
{
    const int i = lapsedUsed++ % kLapsedPhones;
    const std::string ping = request("/ping", "application/json", "{\"uuid\":\"" + lapsedUuid(i) + "\"}");
    const std::string question = request("/assetInfos", "application/json", "{}");
    const auto start = Clock::now();
    const bool back = retrying([&] { return exchange(lapsedAddress(i), ping) == 200; }) &&
                      retrying([&] { return exchange(lapsedAddress(i), question) == 200; });
    if (!back)
        ++figures.failures;
    figures.lapsed.push_back(msSince(start));
}

// A phone that has never paired asks to (and the user allows at once).
void newPhone(Figures &figures)
{
    const int i = newUsed++ % kNewPhones;
    const std::string connect = request("/connect", "application/json",
                                        "{\"deviceName\":\"New phone\",\"deviceUuid\":\"new-" + std::to_string(i) +
                                            "-" + std::to_string(Clock::now().time_since_epoch().count()) + "\"}");
    const auto start = Clock::now();
    const bool paired = retrying([&] {
        std::string answer;
        return exchange(newPhoneAddress(i), connect, nullptr, &answer) == 200 &&
               answer.find("\"success\"") != std::string::npos;
    });
    if (!paired)
        ++figures.failures;
    figures.newPhone.push_back(msSince(start));
}

Figures measure(int rounds, int phones)
{
    Figures figures;
    const auto start = Clock::now();
    const double cpu = serverCpuSeconds();
    phone(rounds / 2, figures);
    for (int i = 0; i < phones; ++i) {
        lapsedPhone(figures);
        newPhone(figures);
    }
    phone(rounds - rounds / 2, figures);
    figures.seconds = msSince(start) / 1000;
    figures.cpuSeconds = serverCpuSeconds() - cpu;
    return figures;
}

void print(const char *label, const Figures &f)
{
    std::printf("%s ping_median_ms %.2f ping_worst_ms %.2f upload_median_ms %.2f upload_worst_ms %.2f "
                "lapsed_median_ms %.1f lapsed_worst_ms %.1f new_median_ms %.1f new_worst_ms %.1f "
                "server_cpu_share %.2f failures %d\n",
                label, median(f.ping), worst(f.ping), median(f.upload), worst(f.upload), median(f.lapsed),
                worst(f.lapsed), median(f.newPhone), worst(f.newPhone), f.seconds > 0 ? f.cpuSeconds / f.seconds : 0,
                f.failures);
    std::fflush(stdout);
}

// The phones timed with `attacks` on and off in turns, so that both see the
// same machine (other work on a shared machine comes and goes): quiet, then
// attacked, kBlocks times.
struct PhaseFigures {
    Figures quiet, attacked;
};
PhaseFigures underAttack(const std::vector<Attack *> &attacks, int rounds, int phones)
{
    constexpr int kBlocks = 4;
    PhaseFigures figures;
    for (int block = 0; block < kBlocks; ++block) {
        const int share = rounds / kBlocks + (block < rounds % kBlocks ? 1 : 0);
        figures.quiet.add(measure(share, 0));
        for (Attack *attack : attacks)
            attack->start();
        const auto start = Clock::now();
        while (!std::all_of(attacks.begin(), attacks.end(), [](Attack *a) { return a->underWay(); }) &&
               msSince(start) < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        figures.attacked.add(measure(share, phones * (block + 1) / kBlocks - phones * block / kBlocks));
        for (Attack *attack : attacks)
            attack->stop();
        // Every connection of the attack gone before the next quiet block.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (Attack *attack : attacks)
        std::printf("  %s\n", attack->summary().c_str());
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hostile_client PORT [ROUNDS [SERVER_PID [PHASE...]]]\n");
        return 2;
    }
    serverPort = std::atoi(argv[1]);
    serverAddress = kServer;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
    serverPid = argc > 3 ? std::atoi(argv[3]) : 0;
    const std::vector<std::string> chosen(argv + std::min(argc, 4), argv + argc);
    constexpr int kPhonesPerPhase = 2;

    HostileBodies bodies;
    IdleConnections idle;
    ConnectionPool pool;
    PingFlood flood;
    struct Phase {
        std::string name;
        std::vector<Attack *> attacks;
        PhaseFigures figures;
    };
    std::vector<Phase> phases{{"bodies", {&bodies, &idle}, {}},
                              {"pool", {&pool}, {}},
                              {"flood", {&flood}, {}},
                              {"all", {&bodies, &idle, &pool, &flood}, {}}};
    std::erase_if(phases, [&](const Phase &phase) {
        return !chosen.empty() && std::find(chosen.begin(), chosen.end(), phase.name) == chosen.end();
    });

    Figures warmUp;
    phone(2, warmUp); // the store, the folder, the page cache; and the phone's trust
    Figures quiet = measure(rounds / 4, kPhonesPerPhase);
    for (Phase &phase : phases)
        phase.figures = underAttack(phase.attacks, rounds, kPhonesPerPhase);

    print("quiet", quiet);
    int failures = quiet.failures;
    for (const Phase &phase : phases) {
        print((phase.name + "-quiet").c_str(), phase.figures.quiet);
        print(phase.name.c_str(), phase.figures.attacked);
        failures += phase.figures.quiet.failures + phase.figures.attacked.failures;
    }
    return failures > 0 ? 1 : 0;
}

// The paired phone's heartbeat and a 3 MB upload, timed on a quiet server and
// again while strangers attack it: one address streams hostile bodies (JSON
// nested 60,000 deep, an object of 100,000 keys, multipart floods on open
// routes) as fast as good Wi-Fi carries them, another keeps trying to hold
// 300 idle connections. Everything is on the loopback addresses 127.0.0.2-4
// (the server listens on 127.0.0.1).
//   bench_hostile_client PORT [ROUNDS]
// Prints one line per case: median and worst latency in milliseconds.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int port = 0;

int connectFrom(const char *source)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(uint16_t(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The bytes that went out before the peer stopped taking them.
std::size_t sendAll(int fd, const std::string &bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    return sent;
}

// Sends one request and reads until the server closes; the status, or 0.
int exchange(const char *source, const std::string &request, std::size_t *sent = nullptr)
{
    const int fd = connectFrom(source);
    if (fd < 0)
        return 0;
    const std::size_t out = sendAll(fd, request);
    if (sent)
        *sent = out;
    std::string answer;
    char buffer[16384];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, std::size_t(n));
    ::close(fd);
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string request(const std::string &path, const std::string &type, const std::string &body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + type
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kBoundary = "HostileB0undary";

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
    std::string body;
    const auto field = [&](const char *name, const std::string &value) {
        body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string name = "IMG_" + std::to_string(n) + ".JPG";
    field("assetId", "A-" + std::to_string(n));
    field("title", name);
    field("albumName", "Camera");
    field("mimeType", "image/jpeg");
    field("createdTime", "1700000000000");
    field("modifiedTime", "1700000001000");
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name
            + "\"\r\nContent-Type: image/jpeg\r\n\r\n" + content + "\r\n--" + kBoundary + "--\r\n";
    return request("/upload", "multipart/form-data; boundary=" + kBoundary, body);
}

struct Figures {
    std::vector<double> ping, upload;
    int failures = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

Figures phone(int rounds, int &uploadNumber)
{
    Figures figures;
    const std::string ping = request("/ping", "application/json", R"({"uuid":"bench-phone"})");
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        if (exchange("127.0.0.3", ping) != 200)
            ++figures.failures;
        figures.ping.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const std::string upload = uploadRequest(uploadNumber++);
        start = Clock::now();
        if (exchange("127.0.0.3", upload) != 200)
            ++figures.failures;
        figures.upload.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return figures;
}

std::atomic<bool> attacking{false};
std::atomic<long> hostileSent{0};
std::atomic<long> idleHeld{0};

std::vector<std::string> hostileBodies()
{
    const std::string deep = request("/post", "application/json", std::string(60000, '['));
    std::string keys = "{";
    for (int i = 0; i < 100000; ++i)
        keys += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    keys += "}";
    const std::string manyKeys = request("/post", "application/json", keys);
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n"
                 + std::string(1 << 20, 'x') + "\r\n";
    flood += "--" + kBoundary + "--\r\n";
    const std::string multipart = request("/ping", "multipart/form-data; boundary=" + kBoundary, flood);
    const std::string filePart = request("/connect", "multipart/form-data; boundary=" + kBoundary,
                                         "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"file\"; "
                                         "filename=\"x.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n"
                                             + std::string(8 << 20, 'y') + "\r\n--" + kBoundary + "--\r\n");
    return {deep, manyKeys, multipart, filePart};
}

// As fast as a neighbour on good Wi-Fi can send (about 400 Mbit/s): loopback
// would let this one client take a whole core of the two the server has.
constexpr double kLinkBytesPerSecond = 50e6;

void streamHostileBodies(const std::vector<std::string> &bodies)
{
    const auto start = Clock::now();
    double bytes = 0;
    for (std::size_t i = 0; attacking; ++i) {
        std::size_t sent = 0;
        exchange("127.0.0.4", bodies[i % bodies.size()], &sent);
        ++hostileSent;
        bytes += double(sent) + 100; // and the connection's own packets
        const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(bytes / kLinkBytesPerSecond));
        std::this_thread::sleep_until(due);
    }
}

void holdIdleConnections()
{
    std::vector<int> held;
    while (attacking) {
        // Whatever the server closed is opened again, up to 300 at a time, twice
        // a second: a neighbour renewing its hold, not a flood of connections.
        held.erase(std::remove_if(held.begin(), held.end(),
                                  [](int fd) {
                                      char byte;
                                      const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
                                      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                                          ::close(fd);
                                          return true;
                                      }
                                      return false;
                                  }),
                   held.end());
        while (held.size() < 300) {
            const int fd = connectFrom("127.0.0.2");
            if (fd < 0)
                break;
            held.push_back(fd);
        }
        idleHeld = long(held.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int fd : held)
        ::close(fd);
}

void print(const char *label, const Figures &figures)
{
    std::printf("%s ping_median_ms %.2f ping_worst_ms %.2f upload_median_ms %.2f upload_worst_ms %.2f failures %d\n", label,
                median(figures.ping), *std::max_element(figures.ping.begin(), figures.ping.end()),
                median(figures.upload), *std::max_element(figures.upload.begin(), figures.upload.end()),
                figures.failures);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_hostile_client PORT [ROUNDS]\n");
        return 2;
    }
    port = std::atoi(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 100;
    int uploadNumber = 0;

    phone(2, uploadNumber); // warm up: the store, the folder, the page cache
    Figures quiet = phone(rounds, uploadNumber);

    const std::vector<std::string> bodies = hostileBodies();
    attacking = true;
    std::thread streamer(streamHostileBodies, std::cref(bodies));
    std::thread idle(holdIdleConnections);
    // The attack is under way before the phone is timed.
    while (hostileSent < long(bodies.size()) || idleHeld < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Figures attacked = phone(rounds, uploadNumber);
    attacking = false;
    streamer.join();
    idle.join();
    // Quiet again, so that warming up favours neither phase.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Figures after = phone(rounds, uploadNumber);
    quiet.ping.insert(quiet.ping.end(), after.ping.begin(), after.ping.end());
    quiet.upload.insert(quiet.upload.end(), after.upload.begin(), after.upload.end());
    quiet.failures += after.failures;

    print("quiet", quiet);
    print("attacked", attacked);
    std::printf("hostile_requests %ld\n", hostileSent.load());
    return quiet.failures + attacked.failures > 0 ? 1 : 0;
}

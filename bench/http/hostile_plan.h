#pragma once

// Who is where in the hostile-network benchmark. It runs inside the network
// sandbox (scripts/lan-sandbox), whose lan0 carries 198.51.100.2/24; the
// script adds the other addresses below to it. Shared by the server and the
// client, which must agree on them.

#include <string>

namespace hostile {

inline std::string address(int last)
{
    return "198.51.100." + std::to_string(last);
}

inline const std::string kServer = address(2);
// The paired phone: its heartbeat and uploads are what is timed.
inline const std::string kPhone = address(3);
inline const char *const kPhoneUuid = "bench-phone";
// Streams hostile bodies; holds idle connections.
inline const std::string kBodies = address(4);
inline const std::string kIdle = address(5);

// Paired phones heard from an hour before the server started, so their
// addresses have priority but no trust: each one comes back once.
constexpr int kLapsedPhones = 16;
inline std::string lapsedAddress(int i)
{
    return address(10 + i);
}
inline std::string lapsedUuid(int i)
{
    return "lapsed-" + std::to_string(i);
}

// Phones that have never paired; each asks once (the user allows at once).
constexpr int kNewPhones = 16;
inline std::string newPhoneAddress(int i)
{
    return address(40 + i);
}

// Many addresses each holding a stranger's share of connections.
constexpr int kPoolAddresses = 31;
constexpr int kPoolConnectionsPerAddress = 8;
inline std::string poolAddress(int i)
{
    return address(100 + i);
}

// Heartbeats with made-up UUIDs.
constexpr int kFloodAddresses = 24;
inline std::string floodAddress(int i)
{
    return address(150 + i);
}

// Every address the script puts on lan0 besides the server's.
constexpr int kFirstClientAddress = 3;
constexpr int kLastClientAddress = 150 + kFloodAddresses - 1;

} // namespace hostile

#pragma once

// Every limit the HTTP layer puts on what a peer sends, in one place. The
// program listens on networks anyone may join, so each one bounds what a
// stranger can make it hold or do; the reason stands beside each number.

#include "core/log/xlog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ombrix::http {

// Bodies held in memory whole (JSON, forms): nothing a phone sends to a route
// that is not an upload comes near this.
inline constexpr std::uint64_t kSmallBodyBytes = 64 * 1024;
// No cap on the body as a whole: an upload's file part streams to disk.
inline constexpr std::uint64_t kUnlimitedBody = std::numeric_limits<std::uint64_t>::max();

// A JSON body may nest this deep and hold this many values (every number,
// string, array and object counts). The phone's objects are flat and small;
// the depth bound keeps every recursive walk over a payload off the end of
// the stack.
inline constexpr int kMaxJsonDepth = 64;
inline constexpr std::size_t kMaxJsonValues = 10'000;

// Form bodies and query strings keep at most this many distinct fields.
inline constexpr std::size_t kMaxFormFields = 256;

// A multipart body may have this many parts, and its parts other than the
// uploaded file (held in memory) this many bytes together.
inline constexpr std::size_t kMaxMultipartParts = 64;
inline constexpr std::size_t kMaxMultipartFieldBytes = 1024 * 1024;

// Outside text written to the log is cut to about this many characters.
inline constexpr int kMaxLoggedChars = XLog::kMaxOutsideChars;

struct TransportLimits {
    // Bigger headers are refused (431): nothing the phone sends comes near.
    std::size_t maxHeaderBytes = 16 * 1024;
    // The whole request header must arrive within this time of its first
    // byte, however it is sliced, so a peer cannot hold a connection by
    // sending a byte now and then.
    std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
    // A connection waiting for its (next) request: a stranger's is closed
    // soon; a paired phone's stays for the next heartbeat, sent every few seconds.
    std::chrono::milliseconds untrustedIdleTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds trustedIdleTimeout = std::chrono::seconds(75);
    // A body must move at least this many bytes per window on average; a
    // phone on weak Wi-Fi does hundreds of times better, a peer trickling a
    // byte now and then does not.
    std::uint64_t minBodyBytesPerWindow = 16 * 1024 * 30;
    std::chrono::milliseconds bodyRateWindow = std::chrono::seconds(30);
    // No byte of an answer moving out for this long.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(60);
    // After an answer given before the request's body was read (413, 415,
    // 403, a full disk), what the client still sends is read and dropped for
    // at most this long or this many bytes before the connection closes:
    // closing at once resets it, and a client that writes its whole body
    // before it reads (the usual phone HTTP stacks) then sees the reset, not
    // the answer. A photo turned away fits; a video does not, and is reset.
    std::chrono::milliseconds lingerTimeout = std::chrono::seconds(5);
    std::uint64_t lingerBytes = 32 * 1024 * 1024;
    // Open connections in all, and how many of them only paired phones may
    // use, so strangers can never lock a phone out.
    std::size_t maxConnections = 256;
    std::size_t reservedForTrusted = 64;
    // Open connections per peer address. A stranger's may open as many as
    // an HTTP library does for a burst of requests sent together: fetch in
    // Node, Go's and Java's clients open one connection per request in
    // flight, without a bound of their own, so a burst of 50 is 50
    // connections. What keeps one address from crowding out the others is
    // the strangers' share: a newcomer takes a place from the address
    // holding most.
    std::size_t maxPerUntrustedAddress = 64;
    std::size_t maxPerTrustedAddress = 64;
    // Requests a stranger's address may have answered, on all its
    // connections together: a steady rate and a burst. A phone asking to pair
    // makes a handful; a client trying each route, or a library's health
    // check, makes a hundred in a row or fifty within a second, and is
    // answered every one. The rate is what a flood gets served for good.
    double untrustedRequestsPerSecond = 20;
    std::size_t untrustedRequestBurst = 120;
    // Past that, requests are answered 429 with Retry-After (no handler runs,
    // the connection stays open), so a client that is only eager hears when
    // to come back instead of seeing a reset it would retry at once. Those
    // answers have a bucket of their own; an address that empties it too
    // (220 requests within a second, or more than 70 a second for long) is
    // flooding, and until it slows down has its connections closed
    // unanswered and new ones reset at accept, which costs the program least.
    double untrustedRefusalsPerSecond = 50;
    std::size_t untrustedRefusalBurst = 100;
    // All strangers together: many addresses, each within its own share, add
    // up. Past this, only an address that has been quiet (fewer than
    // `quietStrangerRequests` of its burst spent: a new phone asking to pair,
    // a lapsed phone's first heartbeat) is still served; the others get 429.
    double strangersRequestsPerSecond = 500;
    std::size_t strangersRequestBurst = 1000;
    std::size_t quietStrangerRequests = 20;
};

} // namespace ombrix::http

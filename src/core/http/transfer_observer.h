#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ombrix::http {

enum class TransferEnd {
    Complete, // the whole body arrived; the handler gets the request
    Failed,   // the body broke a limit or its framing; the request is refused
    Dropped,  // the connection ended before the body did
};

// One request body on its way in. Owned by its connection and called by one
// thread at a time (the I/O thread, or the disk lane that writes a route's
// bodies), each call ordered after the one before, so it needs no locks of its
// own; an implementation that reports elsewhere crosses threads itself.
// Destroyed without `ended` when its connection goes away mid-body: treat that
// as Dropped.
class TransferProgress {
public:
    virtual ~TransferProgress() = default;
    // The multipart file part has begun; `fileName` is its filename parameter as sent.
    virtual void fileNamed(const std::optional<QString> &fileName) = 0;
    // `bytes` more of the body have arrived.
    virtual void received(std::uint64_t bytes) = 0;
    virtual void ended(TransferEnd end) = 0;
};

// Watches the request bodies of the routes it is installed on. Called on the
// I/O thread or a disk lane, so `bodyStarted` must be safe on any thread; the
// transport's owner keeps it alive longer than the transport.
class TransferObserver {
public:
    virtual ~TransferObserver() = default;
    // A request with a body has been admitted to `path`; `contentLength` is
    // absent for a chunked body.
    virtual std::unique_ptr<TransferProgress> bodyStarted(const QString &path,
                                                          std::optional<std::uint64_t> contentLength) = 0;
};

} // namespace ombrix::http

#pragma once

#include <QObject>

namespace ombrix::http {

// Tells a handler that may wait long (a question to the desktop user) that
// the client it would answer has gone: its connection closed or reset before
// the answer was ready, or the transport ended it. Lives on the handlers'
// thread; the transport reaches it with a queued call.
class ClientWatch : public QObject {
    Q_OBJECT
public:
    bool isGone() const { return gone_; }
    // The transport's side (tests call it for a client that leaves): on this
    // object's thread, once; later calls change nothing.
    void markGone();

signals:
    void gone();

private:
    bool gone_ = false;
};

} // namespace ombrix::http

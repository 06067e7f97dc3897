#pragma once

// Internal to the transport: the handlers' thread as Qt has it.

#include "core/http/handler_dispatch.h"

#include <QObject>

namespace ombrix::http {

// Runs each handler's coroutine on the thread that made this object, through
// its event loop: a request is handed over with a queued call.
class QtHandlerThread final : public HandlerThread {
public:
    void run(RouteHandler &handler, HttpRequest &&request, Answered answered) override;
    std::shared_ptr<ClientWatch> makeWatch() override;
    void tellGone(std::shared_ptr<ClientWatch> watch) override;

private:
    QObject context_; // lives on the handlers' thread
};

} // namespace ombrix::http

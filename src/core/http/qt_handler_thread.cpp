#include "core/http/qt_handler_thread.h"

#include "core/http/client_watch.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/route_handler.h"
#include "core/log/xlog.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace ombrix::http {

namespace {

const QString kTag = QStringLiteral("HttpServer");

QCoro::Task<> runHandler(RouteHandler *handler, HttpRequest request, HandlerThread::Answered answered)
{
    HttpResponse response;
    // Handlers turn their own failures into answers; this is the last guard,
    // so one bad request never ends the program.
    QString failure;
    try {
        response = co_await handler->build(std::move(request));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isNull()) {
        XLog::d(QStringLiteral("handler failed: ") + XLog::outside(failure), kTag);
        response = HttpResponse::withStatus(500);
    }
    answered(std::move(response));
}

} // namespace

void QtHandlerThread::run(RouteHandler &handler, HttpRequest &&request, Answered answered)
{
    QMetaObject::invokeMethod(
        &context_,
        [handler = &handler, request = std::move(request), answered = std::move(answered)]() mutable {
            runHandler(handler, std::move(request), std::move(answered));
        },
        Qt::QueuedConnection);
}

std::shared_ptr<ClientWatch> QtHandlerThread::makeWatch()
{
    // Made on the I/O thread, handed to the handlers' thread, and deleted there.
    auto watch = std::shared_ptr<ClientWatch>(new ClientWatch, [](ClientWatch *made) { made->deleteLater(); });
    watch->moveToThread(context_.thread());
    return watch;
}

void QtHandlerThread::tellGone(std::shared_ptr<ClientWatch> watch)
{
    ClientWatch *target = watch.get();
    QMetaObject::invokeMethod(
        target, [watch = std::move(watch)] { watch->markGone(); }, Qt::QueuedConnection);
}

} // namespace ombrix::http

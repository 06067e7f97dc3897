#include "core/http/client_watch.h"
#include "core/http/handler_dispatch.h"
#include "core/http/http_request.h"
#include "core/http/http_response.h"
#include "core/http/route_handler.h"
#include "core/http/router.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace ombrix::http;
namespace net = boost::asio;

namespace {

class NoHandler final : public RouteHandler {
public:
    QCoro::Task<HttpResponse> build(HttpRequest) override { co_return HttpResponse::withStatus(200); }
};

// Keeps what the dispatcher hands over, for the test to answer from a thread
// of its own; it runs no handler.
class HeldHandlers final : public HandlerThread {
public:
    struct Job {
        HttpRequest request;
        Answered answered;
    };

    void run(RouteHandler &, HttpRequest &&request, Answered answered) override
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(request), std::move(answered)});
        ready_.notify_all();
    }
    std::shared_ptr<ClientWatch> makeWatch() override { return std::make_shared<ClientWatch>(); }
    void tellGone(std::shared_ptr<ClientWatch> watch) override
    {
        watch->markGone();
        ++told;
    }

    Job take()
    {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !jobs_.empty(); });
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        return job;
    }

    int told = 0;

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
};

struct Delivery {
    int status = 0;
    bool watched = false;
};

// What a session is to its dispatcher: the owner it is a part of.
struct Owner {
    Owner(HandlerThread &handlers, const net::any_io_executor &strand, std::vector<Delivery> &delivered,
          std::thread::id &endedOn)
        : endedOn(endedOn)
        , dispatcher(handlers, strand, [&delivered](bool watched, HttpResponse &&response) {
            delivered.push_back({response.status, watched});
        })
    {
    }
    ~Owner() { endedOn = std::this_thread::get_id(); }

    std::thread::id &endedOn;
    RequestDispatcher dispatcher;
};

// A request on its way to its route, with everything it needs; the owner
// goes first, before what its dispatcher refers to.
struct Dispatching {
    explicit Dispatching(bool watchesClient) { route.watchesClient = watchesClient; }

    NoHandler handler;
    Route route{QStringLiteral("/x"), MethodRule::Any, &handler};
    HeldHandlers handlers;
    net::io_context ioc{1};
    std::vector<Delivery> delivered;
    std::thread::id endedOn;
    std::shared_ptr<Owner> owner = std::make_shared<Owner>(handlers, net::make_strand(ioc), delivered, endedOn);
};

} // namespace

class TestDispatch : public QObject {
    Q_OBJECT
private slots:
    // The handlers' thread holds the connection only weakly: while the
    // handler works, the dispatcher's wait on the strand is what keeps it,
    // and the answer brought back lets it go there, never on the handlers'
    // thread, even when that thread lets go of its side last.
    void answerComesBackAndTheConnectionEndsOnItsStrand()
    {
        Dispatching w(false);
        std::weak_ptr<Owner> weak = w.owner;
        HttpRequest request;
        QVERIFY(!w.owner->dispatcher.watchClient(w.route, request));
        QVERIFY(!request.client);
        w.owner->dispatcher.run(w.route, std::move(request), w.owner);
        w.owner.reset();
        QVERIFY(!weak.expired());

        std::atomic<bool> strandDone{false};
        std::thread handlersThread([&] {
            HeldHandlers::Job job = w.handlers.take();
            job.answered(HttpResponse::withStatus(201));
            while (!strandDone.load())
                std::this_thread::yield();
            // Whatever the handlers' side kept goes only now.
            job = {};
        });
        w.ioc.run(); // until the wait, the last work, ends
        strandDone = true;
        handlersThread.join();

        QCOMPARE(w.delivered.size(), std::size_t(1));
        QCOMPARE(w.delivered[0].status, 201);
        QVERIFY(weak.expired());
        QCOMPARE(w.endedOn, std::this_thread::get_id());
    }

    // The connection ended while its handler worked (evicted, or the client
    // left): the late answer finds nobody and touches nothing.
    void lateAnswerGoesNowhere()
    {
        Dispatching w(true);
        std::weak_ptr<Owner> weak = w.owner;
        HttpRequest request;
        QVERIFY(w.owner->dispatcher.watchClient(w.route, request));
        const std::shared_ptr<ClientWatch> watch = request.client;
        QVERIFY(watch && w.owner->dispatcher.watching());
        w.owner->dispatcher.run(w.route, std::move(request), w.owner);

        w.owner->dispatcher.clientGone();
        w.owner->dispatcher.clientGone();
        QCOMPARE(w.handlers.told, 1);
        QVERIFY(watch->isGone());
        w.owner->dispatcher.stopWaiting();
        w.owner.reset();
        w.ioc.run();
        QVERIFY(weak.expired());

        std::thread handlersThread([&] {
            HeldHandlers::Job job = w.handlers.take();
            job.answered(HttpResponse::withStatus(200));
        });
        handlersThread.join();
        w.ioc.restart();
        w.ioc.run();
        QVERIFY(w.delivered.empty());
    }

    // Answered while the watch is out: the connection hears that its wait
    // for the client must end, and the watch is not told the client left.
    void answerWhileWatchingEndsTheWatch()
    {
        Dispatching w(true);
        HttpRequest request;
        QVERIFY(w.owner->dispatcher.watchClient(w.route, request));
        w.owner->dispatcher.run(w.route, std::move(request), w.owner);
        HeldHandlers::Job job = w.handlers.take();
        const std::shared_ptr<ClientWatch> watch = job.request.client;
        job.answered(HttpResponse::withStatus(200));
        w.ioc.run_one(); // the answer, posted to the strand
        QCOMPARE(w.delivered.size(), std::size_t(1));
        QVERIFY(w.delivered[0].watched);
        QVERIFY(!w.owner->dispatcher.watching());
        w.owner->dispatcher.clientGone();
        QCOMPARE(w.handlers.told, 0);
        QVERIFY(!watch->isGone());
    }
};

QTEST_GUILESS_MAIN(TestDispatch)
#include "test_dispatch.moc"

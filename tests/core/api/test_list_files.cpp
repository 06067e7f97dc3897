// The id lists being sent hold a bounded share of the cache folder: lists
// beyond it wait for room (identical requests share one meanwhile) or get
// the error answer, and a reader too slow for its list's size is cut off
// and the list's files emptied.
#include "streamed_body_bytes.h"
#include "../database/store_fixture.h"
#include "core/album/album_catalogue.h"
#include "core/api/api_asset_id_list.h"
#include "log_capture.h"

#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::asset;
using ombrix::test::await;
using ombrix::test::text;
using Kind = http::StreamedBody::Next::Kind;
using ombrix::test::readWhole;

namespace {

constexpr int kAssets = 300;

http::HttpRequest listRequest(const QByteArray &body)
{
    http::HttpRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/assetIdList");
    http::RequestPayload payload;
    payload.values = nlohmann::ordered_json::parse(body.toStdString());
    request.payload = std::move(payload);
    return request;
}

// Every album, echoing `name`: each name is a list of its own.
http::HttpRequest wholeList(const char *name)
{
    return listRequest(QByteArray(R"({"isAll":true,"albumName":")") + name + "\"}");
}

// The library, and the route over it with `limits`.
struct Library {
    explicit Library(ListFileBudget::Limits limits)
        : catalogue(db.database())
        , route(catalogue, answers.path(), limits)
    {
        std::vector<database::Asset> records;
        for (int i = 0; i < kAssets; ++i) {
            const QString id = QStringLiteral("id-%1").arg(i);
            records.push_back(asset(text("Camera"), id, QStringLiteral("/photos/%1/").arg(i) + QString(900, u'p')));
        }
        db.insertAll(records);
    }

    // An answer as the transport gets it; its stream unread.
    http::HttpResponse ask(http::HttpRequest request) { return await(route.build(std::move(request))); }

    test::StoreFixture db;
    QTemporaryDir answers;
    AlbumCatalogue catalogue;
    AssetIdListApi route;
};

ListFileBudget::Limits limits(std::chrono::milliseconds wait)
{
    ListFileBudget::Limits limits;
    limits.floorBytes = 1; // two whole lists, however small
    limits.wait = wait;
    return limits;
}

} // namespace

class TestListFiles : public QObject {
    Q_OBJECT

private slots:
    // Two whole lists at most, while their readers take nothing. A third
    // waits until one goes; a request identical to it shares it meanwhile.
    void listsBeyondTwoWholeOnesWaitForRoom()
    {
        test::LogCapture log;
        Library library(limits(10min));
        ListFileBudget &files = library.route.listFiles();
        auto first = library.ask(wholeList("a"));
        QVERIFY(first.stream);
        // Once the first is complete the cap is known: two lists of its size.
        QTRY_VERIFY(files.cap() > 1);
        const std::uint64_t whole = files.heldBytes();
        QVERIFY(whole > std::uint64_t(kAssets) * 900);
        QCOMPARE(files.cap(), 2 * whole);
        auto second = library.ask(wholeList("b"));
        QVERIFY(second.stream);

        auto third = library.route.build(wholeList("c"));
        QTRY_COMPARE(files.waiting(), 1);
        auto same = library.route.build(wholeList("c"));
        QCOMPARE(log.lines().filter(QStringLiteral("shares the list")).size(), 1);
        QCOMPARE(files.waiting(), 1);
        QVERIFY(files.heldBytes() <= files.cap());

        first.stream.reset(); // its reader went away
        const http::HttpResponse thirdAnswer = await(std::move(third));
        const http::HttpResponse sameAnswer = await(std::move(same));
        QVERIFY(thirdAnswer.stream && sameAnswer.stream);
        const QByteArray text = readWhole(*thirdAnswer.stream);
        QVERIFY(text.startsWith(R"({"albumName":"c","curPage":null,"totalPage":null,"assetIdList":["id-0",)"));
        QCOMPARE(readWhole(*sameAnswer.stream), text);
        QVERIFY(files.heldBytes() <= files.cap());
        QCOMPARE(readWhole(*second.stream).size(), text.size());
    }

    // Sixty slow readers, each of a list of its own: the files never hold
    // more than two whole lists, and those that find no room in time get
    // the error answer.
    void sixtyDistinctReadersHoldTwoLists()
    {
        test::LogCapture log;
        Library library(limits(0ms));
        ListFileBudget &files = library.route.listFiles();
        std::vector<http::HttpResponse> held;
        held.push_back(library.ask(wholeList("0")));
        QTRY_VERIFY(files.cap() > 1);
        int refused = 0;
        for (int i = 1; i < 60; ++i) {
            const QByteArray name = QByteArray::number(i);
            http::HttpResponse answer = library.ask(wholeList(name.constData()));
            if (answer.stream)
                held.push_back(std::move(answer));
            else if (answer.bytes == R"({"result":"error: asset id list failed"})")
                ++refused;
            QVERIFY(files.heldBytes() <= files.cap());
        }
        QCOMPARE(held.size(), std::size_t(2));
        QCOMPARE(refused, 58);
        QCOMPARE(log.lines().filter(QStringLiteral("list refused: the lists being sent hold")).size(), 58);
    }

    // A complete list is kept as long as its size takes at the slowest pace
    // a request body may keep (16 KiB/s), plus a minute; then its files are emptied and a reader
    // still on it fails, which ends its connection.
    void aReaderTooSlowForItsListIsCutOff()
    {
        test::LogCapture log;
        ListFileBudget::Limits turned = limits(10min);
        ListFileBudget::Clock::time_point now = ListFileBudget::Clock::now();
        turned.now = [&now] { return now; };
        Library library(turned);
        ListFileBudget &files = library.route.listFiles();
        const http::HttpResponse answer = library.ask(wholeList("a"));
        QVERIFY(answer.stream);
        const auto first = answer.stream->next([] {});
        QCOMPARE(first.kind, Kind::Send);
        // The reader takes nothing more: well within its time the files stay,
        // past it they go.
        QTRY_VERIFY(files.cap() > 1);
        const std::uint64_t whole = files.heldBytes();
        const auto due = turned.grace + std::chrono::milliseconds(whole * 1000 / turned.minBytesPerSecond);
        now += due - 1s;
        files.reconsider();
        QCOMPARE(files.heldBytes(), whole);
        QCOMPARE(answer.stream->next([] {}).kind, Kind::Send); // then the paths
        now += 1s;
        files.reconsider();
        QCOMPARE(files.heldBytes(), std::uint64_t(0));
        struct stat status {};
        QCOMPARE(::fstat(first.fd, &status), 0);
        QCOMPARE(status.st_size, off_t(0));
        QCOMPARE(answer.stream->next([] {}).kind, Kind::Failed);
        QCOMPARE(log.lines().filter(QStringLiteral("its files are emptied")).size(), 1);
        // Its room is free for the next list.
        const http::HttpResponse next = library.ask(wholeList("b"));
        QVERIFY(next.stream);
    }
};

QTEST_GUILESS_MAIN(TestListFiles)
#include "test_list_files.moc"

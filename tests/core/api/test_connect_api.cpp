#include "../database/store_fixture.h"
#include "core/api/api_connect.h"
#include "core/api/api_ping.h"
#include "core/pairing/paired_devices.h"
#include "core/pairing/pairing_pause.h"
#include "core/connection/connection_manager.h"
#include "core/connection/shared_connect_data.h"
#include "core/connection/trusted_peers.h"
#include "core/http/client_watch.h"
#include "log_capture.h"
#include "pairing_fakes.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::FakePairedDevices;
using ombrix::test::FakePrompt;
using ombrix::test::LogCapture;

namespace {

const QHostAddress kPhone(QStringLiteral("192.168.1.20"));

// Runs what the event loop has queued, and what that queues in turn, until
// nothing is left. Every step of a pairing follows from a queued event (a
// promise's watcher, a coroutine going on) and its timers read the test's
// clock, which stands still: what has not happened by then never will
// without the test doing something.
void settle()
{
    auto *events = QAbstractEventDispatcher::instance();
    for (int turn = 0; turn < 10000; ++turn) {
        QCoreApplication::sendPostedEvents();
        if (!events->processEvents(QEventLoop::AllEvents))
            return;
    }
    QFAIL("the event loop never ran dry");
}

// "-": no payload; "!why": a body that could not be read; "multipart": a
// multipart form; "form:" + JSON object of strings: a form body; else a JSON body.
http::HttpRequest request(const QByteArray &body, const QHostAddress &peer = kPhone)
{
    // The defaults fit a pairing request from kPhone; heartbeat() reuses this function and then
    // changes the path to /ping.
    http::HttpRequest request;
    request.method = "POST";
    request.path = "/connect";
    request.peer = peer;
    // The payload is left unset here, which is a different case from a payload holding an empty
    // object.
    if (body == "-")
        return request;
    // Only the reason after the mark is kept: "!body is not valid JSON" sets payloadError to "body
    // is not valid JSON" and leaves the payload unset.
    if (body.startsWith('!')) {
        request.payloadError = QString::fromUtf8(body.mid(1));
        return request;
    }
    http::RequestPayload payload;
    if (body == "multipart") {
        payload.kind = http::RequestPayload::Kind::Multipart;
        // The fields themselves are well formed, so a refusal of this body can come only from its
        // kind.
        payload.values = {{"deviceName", "Pixel"}, {"deviceUuid", "u1"}};
    } else if (body.startsWith("form:")) {
        payload.kind = http::RequestPayload::Kind::Form;
        // The marker "form:" is five characters long, so mid(5) starts at the JSON object.
        payload.values = nlohmann::ordered_json::parse(body.mid(5).toStdString());
    } else {
        // parse() throws on text that is not JSON, so a test that wants an unreadable body has to
        // use the "!" form instead.
        payload.values = nlohmann::ordered_json::parse(body.toStdString());
    }
    request.payload = std::move(payload);
    return request;
}

// Builds the JSON by pasting both texts in unescaped, so neither may hold a quote, a backslash or
// a control character. The parameters come as uuid, name, while the placeholders take name first.
QByteArray phone(const QString &uuid, const QString &name = "Pixel 8")
{
    return QStringLiteral(R"({"deviceName":"%1","deviceUuid":"%2"})").arg(name, uuid).toUtf8();
}

struct Pairing {
    FakePairedDevices devices;
    FakePrompt prompt;
    std::shared_ptr<SharedConnectData> data = std::make_shared<SharedConnectData>();
    ConnectionManager monitor{*data, 60s};
    // Moved by the test, never by itself.
    TrustedPeers::TimePoint now{};
    TrustedPeers peers{[this] { return now; }};
    PairingPause pause{[this] { return now; }};
    ConnectApi api{devices, prompt, monitor, peers, pause, [this] { return now; }};
    PingApi ping{{}, &devices, &peers};

    // Every question still open is answered, and every phone waiting for
    // its turn is asked and answered, so no pairing is left waiting (and
    // holding its coroutine) when a test ends.
    ~Pairing()
    {
        // Refusing the open ones gives their slots to phones still waiting.
        for (int round = 0; round < 100; ++round) {
            prompt.answerAll(false);
            settle();
            if (prompt.openCount() == 0)
                break;
        }
    }

    // Starts a request; its answer's body lands in `answers` under `slot` when it comes.
    void start(const QByteArray &body, int slot = 0, const QHostAddress &peer = kPhone,
               std::shared_ptr<http::ClientWatch> client = {})
    {
        http::HttpRequest asked = request(body, peer);
        asked.client = std::move(client);
        run(api, std::move(asked), answers, slot);
    }
    // Moves the clock, and runs what is due then.
    void advance(std::chrono::milliseconds by)
    {
        now += by;
        api.queue().tick();
        pause.endIfOver();
    }
    QByteArray answerOf(const QByteArray &body, const QHostAddress &peer = kPhone)
    {
        start(body, 99, peer);
        if (!QTest::qWaitFor([&] { return answers->contains(99); }, 5000))
            return "no answer";
        return answers->take(99);
    }
    bool heartbeat(const QString &uuid, const QHostAddress &peer)
    {
        http::HttpRequest beat = request(QStringLiteral(R"({"uuid":"%1"})").arg(uuid).toUtf8(), peer);
        beat.path = "/ping";
        run(ping, std::move(beat), answers, 98);
        return QTest::qWaitFor([&] { return answers->contains(98); }, 5000) &&
               answers->take(98) == R"({"result":"ok"})";
    }

    // Gives the connected phones as one text to compare, such as "u1=Pixel 8", with commas between
    // several and an empty text for none.
    QString listed() const
    {
        QStringList entries;
        for (const auto &device : data->connectedDevices())
            entries << device.uuid + "=" + device.name;
        return entries.join(',');
    }

    // Held by shared pointer because each running request keeps its own copy of it: a late answer
    // then still has a live map to write to, even when this member has gone.
    std::shared_ptr<QMap<int, QByteArray>> answers = std::make_shared<QMap<int, QByteArray>>();

private:
    // The request and the map pointer are taken by value, since a coroutine outlives the call that
    // started it and references to the caller's temporaries would dangle. The handler is a
    // reference and must outlive the coroutine. Taking the RouteHandler base lets both connect and
    // ping requests run here.
    static QCoro::Task<> run(http::RouteHandler &api, http::HttpRequest request,
                             std::shared_ptr<QMap<int, QByteArray>> out, int slot)
    {
        // For a new phone this suspends until the prompt is answered and the record is dealt with,
        // so a slot missing from the map means that the request is still waiting.
        const http::HttpResponse response = co_await api.build(std::move(request));
        out->insert(slot, response.bytes);
    }
};

// Both answers carry code 200, so result alone tells them apart. They are compared byte for byte,
// which also fixes the order of the keys.
const QByteArray kSuccess = R"({"code":200,"result":"success","message":""})";
const QByteArray kFail = R"({"code":200,"result":"fail","message":""})";

} // namespace

class TestConnectApi : public QObject {
    Q_OBJECT
private slots:
    // Each row is one request on a fresh setup together with everything it should leave behind.
    // Where no question is expected, the allow column is mostly set against the expected answer,
    // so that a prompt consulted by mistake would change the result.
    void decides_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("storedUuid"); // of a Device stored before; "-": none
        QTest::addColumn<bool>("allow");         // what the user answers
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("stored"); // Device records afterwards
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QStringList>("logged");

        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1","platform":"android"})";
        const QString notified = "[ConnectionManager] _notifyDataUpdate Pixel 8";
        // The user's answer is set to refuse, yet success is expected: a stored UUID is enough and
        // the prompt is not consulted. The one record afterwards is the one stored beforehand.
        QTest::newRow("known phone") << pixel << "u1" << false << kSuccess << QStringList() << 1 << "u1=Pixel 8"
                                     << QStringList{notified};
        QTest::newRow("new phone allowed")
            << pixel << "-" << true << kSuccess << QStringList{"Pixel 8"} << 1 << "u1=Pixel 8" << QStringList{notified};
        QTest::newRow("new phone refused")
            << pixel << "-" << false << kFail << QStringList{"Pixel 8"} << 0 << "" << QStringList();
        QTest::newRow("form body") << QByteArray(R"(form:{"deviceName":"Pixel 8","deviceUuid":"u1"})") << "-" << true
                                   << kSuccess << QStringList{"Pixel 8"} << 1 << "u1=Pixel 8" << QStringList{notified};
        QTest::newRow("no body") << QByteArray("-") << "-" << true << kFail << QStringList() << 0 << ""
                                 << QStringList{"[ConnectApi] map is null"};
        // A UUID that is missing, null or empty ends in the same refusal with the same log line,
        // before any question.
        const QStringList noUuid{"[ConnectApi] refused without asking: no device UUID"};
        QTest::newRow("no UUID") << QByteArray(R"({"deviceName":"Pixel 8"})") << "-" << true << kFail << QStringList()
                                 << 0 << "" << noUuid;
        QTest::newRow("null UUID") << QByteArray(R"({"deviceName":"Pixel 8","deviceUuid":null})") << "-" << true
                                   << kFail << QStringList() << 0 << "" << noUuid;
        // A record left by an earlier version lets nobody in.
        QTest::newRow("empty UUID, an empty one stored") << QByteArray(R"({"deviceName":"Pixel 8","deviceUuid":""})")
                                                         << "" << true << kFail << QStringList() << 1 << "" << noUuid;
        // Answer and list are separate results: the phone is let in by its UUID, but without a
        // name it gets no entry in the connected list and no notification is logged.
        QTest::newRow("no name, known: accepted, not listed") << QByteArray(R"({"deviceUuid":"u1"})") << "u1" << false
                                                              << kSuccess << QStringList() << 1 << "" << QStringList();
        QTest::newRow("no name, new: asked with an empty name")
            << QByteArray(R"({"deviceUuid":"u2"})") << "-" << true << kSuccess << QStringList{""} << 1 << ""
            << QStringList();
        // A field of the wrong type fails the whole request, even when the UUID belongs to a
        // stored phone, as in the first of these rows.
        const QStringList malformed{"[ConnectApi] request is not a JSON object or form of texts"};
        QTest::newRow("name not text") << QByteArray(R"({"deviceName":7,"deviceUuid":"u1"})") << "u1" << true << kFail
                                       << QStringList() << 1 << "" << malformed;
        QTest::newRow("UUID not text") << QByteArray(R"({"deviceName":"P","deviceUuid":["u1"]})") << "-" << true
                                       << kFail << QStringList() << 0 << "" << malformed;
        QTest::newRow("multipart body") << QByteArray("multipart") << "u1" << true << kFail << QStringList() << 1 << ""
                                        << malformed;
        QTest::newRow("unreadable body") << QByteArray("!body is not valid JSON") << "-" << true << kFail
                                         << QStringList() << 0 << ""
                                         << QStringList{"[ConnectApi] unreadable request: body is not valid JSON"};
    }
    void decides()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, storedUuid);
        QFETCH(bool, allow);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, asked);
        QFETCH(int, stored);
        QFETCH(QString, listed);
        QFETCH(QStringList, logged);

        Pairing pairing;
        // The stored name and platform differ from those in the requests, so overwriting the
        // record of a known phone would show in the comparison with the copy taken below.
        if (storedUuid != "-")
            pairing.devices.stored.append(test::device("Old name", storedUuid.toUtf8().constData(), "ios"));
        const auto before = pairing.devices.stored;
        pairing.prompt.autoAnswer = allow;
        // Created after the setup, so the log lines compared below belong to this one request.
        LogCapture log;
        QCOMPARE(pairing.answerOf(body), answer);
        QCOMPARE(pairing.prompt.asked, asked);
        QCOMPARE(pairing.devices.stored.size(), stored);
        // A known phone's record is never changed.
        QCOMPARE(pairing.devices.stored.mid(0, before.size()), before);
        // For the known phone this expects "u1=Pixel 8" although the record says "Old name": the
        // list shows the name just sent, not the stored one.
        QCOMPARE(pairing.listed(), listed);
        QCOMPARE(log.lines(), logged);
        // Trust goes with the answer, not with the list: a known phone without a name is not
        // listed, but its address is trusted all the same.
        QCOMPARE(pairing.peers.isTrusted(kPhone), answer == kSuccess);
    }

    void anAllowedPhoneIsStoredWithWhatItSent()
    {
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u1","platform":"android"})"), kSuccess);
        QCOMPARE(pairing.devices.stored, QList{test::device("Pixel 8", "u1", "android")});
        database::Device noPlatform = test::device("Pixel 8", "u2");
        // The second phone sends no platform, so its record must hold none at all rather than some
        // default text.
        noPlatform.platform.reset();
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u2"})"), kSuccess);
        QCOMPARE(pairing.devices.stored.last(), noPlatform);
        // Remembered: the next time it is not asked about.
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u1"})"), kSuccess);
        // Three requests but two questions: u1 and u2 were each asked about once, and the repeat
        // of u1 was answered from the store.
        QCOMPARE(pairing.prompt.asked.size(), 2);
    }

    // What the dialog (and the side bar) shows of a name the phone chose.
    void showsACleanedNameAndTheAddress_data()
    {
        QTest::addColumn<QString>("name"); // as the phone sent it
        QTest::addColumn<QString>("shown");
        const QString ellipsis = QString(QChar(0x2026));
        QTest::newRow("plain") << "Pixel 8"
                               << "Pixel 8";
        QTest::newRow("line breaks") << "Pixel\nis allowed already.\r\nAllow?"
                                     << "Pixelis allowed already.Allow?";
        QTest::newRow("control characters") << QString::fromUtf8("\x01Pi\tx\x1b[0mel\x7f") + QChar(0x85) + "!"
                                            << "Pix[0mel!";
        QTest::newRow("direction override and line separator dropped, zero-width kept")
            << QString(QChar(0x202e)) + "8 lexiP" + QChar(0x200b) + QChar(0x2028) + QChar(0xfeff)
            << "8 lexiP" + QString(QChar(0x200b)) + QChar(0xfeff);
        QTest::newRow("embeddings, overrides and isolates dropped")
            << QString::fromUtf8("\u202aa\u202bb\u202cc\u202dd\u202ee\u2066f\u2067g\u2068h\u2069") << "abcdefgh";
        // Shown as sent, joiners included.
        QTest::newRow("right to left") << QString::fromUtf8("هاتف أحمد 2") << QString::fromUtf8("هاتف أحمد 2");
        QTest::newRow("emoji sequence, Persian ZWNJ")
            << QString::fromUtf8("👨\u200d👩\u200d👧 می\u200cخواهم") << QString::fromUtf8("👨\u200d👩\u200d👧 می\u200cخواهم");
        const QString family = QString::fromUtf8("👨\u200d👩\u200d👧"); // five code points, one character
        QTest::newRow("cut never splits an emoji sequence") << family.repeated(13) << family.repeated(12) + ellipsis;
        QTest::newRow("only control characters") << "\n\r\t"
                                                 << "";
        QTest::newRow("64 characters stay whole") << QString(64, 'a') << QString(64, 'a');
        QTest::newRow("5,000 characters") << QString(5000, 'a') << QString(63, 'a') + ellipsis;
        QTest::newRow("5,000 line breaks, then a name") << QString(5000, '\n') + "Pixel"
                                                        << "Pixel";
        QTest::newRow("CJK") << QString(100, QChar(0x624b)) << QString(63, QChar(0x624b)) + ellipsis;
        const QString phoneEmoji = QString::fromUtf8("\xf0\x9f\x93\xb1"); // outside the BMP: two UTF-16 units
        QTest::newRow("cut between whole characters") << phoneEmoji.repeated(70) << phoneEmoji.repeated(63) + ellipsis;
    }
    void showsACleanedNameAndTheAddress()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        const nlohmann::ordered_json body{{"deviceName", name.toStdString()}, {"deviceUuid", "u1"}};
        const QHostAddress mapped(QStringLiteral("::ffff:192.168.1.20"));
        QCOMPARE(pairing.answerOf(QByteArray::fromStdString(body.dump()), mapped), kSuccess);
        QCOMPARE(pairing.prompt.asked, QStringList{shown});
        QCOMPARE(pairing.prompt.addresses, QStringList{"192.168.1.20"});
        QCOMPARE(pairing.listed(), shown.isEmpty() ? QString() : "u1=" + shown);
        QCOMPARE(pairing.devices.stored.value(0).deviceName, std::optional<QString>(name)); // stored as sent
    }

    // A first request opens a dialog (left open, or refused by the user);
    // then, some seconds later, a second request arrives.
    void rationsDialogs_data()
    {
        QTest::addColumn<QString>("first");   // "uuid@address"
        QTest::addColumn<bool>("refused");    // else the first dialog stays open
        QTest::addColumn<int>("later");       // seconds between the two
        QTest::addColumn<QString>("second");  // "uuid@address"
        QTest::addColumn<QString>("outcome"); // asked, joins, "fail: why", or success without asking

        const QString a = "u1@192.168.1.20";
        const QString addressBusy = "fail: a pairing dialog for 192.168.1.20 is open already";
        QTest::newRow("same address, other phone") << a << false << 0 << "u2@192.168.1.20" << addressBusy;
        QTest::newRow("same address, mapped form") << a << false << 0 << "u2@::ffff:192.168.1.20" << addressBusy;
        QTest::newRow("other address, other phone") << a << false << 0 << "u2@192.168.1.21"
                                                    << "asked";
        QTest::newRow("same phone joins its dialog") << a << false << 0 << a << "joins";
        QTest::newRow("same phone, other address") << a << false << 0 << "u1@192.168.1.21"
                                                   << "fail: the dialog for this phone shows another address";
        QTest::newRow("refused phone, other address") << a << true << 29 << "u1@192.168.1.21"
                                                      << "fail: this phone was refused less than 30 s ago";
        QTest::newRow("refused address, other phone") << a << true << 29 << "u2@192.168.1.20"
                                                      << "fail: 192.168.1.20 was refused less than 30 s ago";
        QTest::newRow("refused phone after the cool-down") << a << true << 30 << a << "asked";
        QTest::newRow("unrelated phone after a refusal") << a << true << 0 << "u2@192.168.1.21"
                                                         << "asked";
        QTest::newRow("paired phone from a refused address") << a << true << 0 << "paired@192.168.1.20"
                                                             << "success";
    }
    void rationsDialogs()
    {
        QFETCH(QString, first);
        QFETCH(bool, refused);
        QFETCH(int, later);
        QFETCH(QString, second);
        QFETCH(QString, outcome);
        const auto send = [](Pairing &pairing, const QString &who, int slot) {
            const QStringList parts = who.split('@');
            pairing.start(phone(parts[0]), slot, QHostAddress(parts[1]));
        };
        Pairing pairing;
        pairing.devices.stored.append(test::device("Pixel 8", "paired"));
        send(pairing, first, 1);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        if (refused) {
            pairing.prompt.answer(0, false);
            QTRY_COMPARE(pairing.answers->value(1), kFail);
        }
        pairing.now += std::chrono::seconds(later);

        LogCapture log;
        send(pairing, second, 2);
        if (outcome == "asked") {
            QTRY_COMPARE(pairing.prompt.asked.size(), 2);
            QVERIFY(!pairing.answers->contains(2));
            return;
        }
        if (outcome == "joins") {
            settle();
            QVERIFY(!pairing.answers->contains(2));
            pairing.prompt.answer(0, true);
            QTRY_COMPARE(pairing.answers->value(2), kSuccess);
            QCOMPARE(pairing.answers->value(1), kSuccess);
        } else if (outcome == "success") {
            QTRY_COMPARE(pairing.answers->value(2), kSuccess);
        } else {
            QTRY_COMPARE(pairing.answers->value(2), kFail);
            QCOMPARE(log.lines(), QStringList{"[ConnectApi] refused without asking: " + outcome.mid(6)});
        }
        QCOMPARE(pairing.prompt.asked.size(), 1);
    }

    void theAnswerWaitsForTheStoreAndOnePhoneGetsOneDialog()
    {
        Pairing pairing;
        pairing.devices.holdInserts = true;
        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1"})";
        pairing.start(pixel, 1);
        pairing.start(pixel, 2); // asks again while the dialog is open
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        settle();
        QCOMPARE(pairing.prompt.asked.size(), 1);

        pairing.prompt.answer(0, true);
        QTRY_COMPARE(pairing.devices.heldInserts(), 1);
        pairing.start(pixel, 3); // arrives while the record is being stored
        settle();
        QVERIFY(pairing.answers->isEmpty());

        pairing.devices.release();
        QTRY_COMPARE(pairing.answers->size(), 3);
        for (const QByteArray &answer : *pairing.answers)
            QCOMPARE(answer, kSuccess);
        QCOMPARE(pairing.prompt.asked.size(), 1);
        QCOMPARE(pairing.devices.stored.size(), 1);
    }

    void atMostFourRequestsWaitOnAPhone()
    {
        Pairing pairing;
        const QByteArray pixel = phone("u1");
        for (int slot = 1; slot <= PairingQueue::kMaxWaitingPerPhone; ++slot)
            pairing.start(pixel, slot);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        LogCapture log;
        QCOMPARE(pairing.answerOf(pixel), kFail);
        QCOMPARE(log.lines(),
                 QStringList{"[ConnectApi] refused without asking: 4 requests wait for this phone already"});
        QVERIFY(pairing.answers->isEmpty());
        pairing.prompt.answer(0, true);
        QTRY_COMPARE(pairing.answers->size(), PairingQueue::kMaxWaitingPerPhone);
        for (const QByteArray &answer : *pairing.answers)
            QCOMPARE(answer, kSuccess);
        QCOMPARE(pairing.prompt.asked.size(), 1);
    }

    // A flood is refused hundreds of times a second; the log says so once a
    // second, with how many refusals the line stands for.
    void refusalsInAFloodAreLoggedOnceASecond()
    {
        Pairing pairing;
        const QByteArray pixel = phone("u1");
        for (int slot = 1; slot <= PairingQueue::kMaxWaitingPerPhone; ++slot)
            pairing.start(pixel, slot);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        LogCapture log;
        for (int i = 0; i < 5; ++i)
            QCOMPARE(pairing.answerOf(pixel), kFail);
        pairing.advance(std::chrono::seconds(1));
        QCOMPARE(pairing.answerOf(pixel), kFail);
        QCOMPARE(log.lines(),
                 (QStringList{"[ConnectApi] refused without asking: 4 requests wait for this phone already",
                              "[ConnectApi] refused without asking: 4 requests wait for this phone already"
                              " (and 4 more since the last such line)"}));
        pairing.prompt.answer(0, true);
        QTRY_COMPARE(pairing.answers->size(), PairingQueue::kMaxWaitingPerPhone);
    }

    void aRefusalAnswersEveryWaitingRequestOfThatPhone()
    {
        Pairing pairing;
        const QByteArray pixel = phone("u1");
        pairing.start(pixel, 1);
        pairing.start(pixel, 2);
        pairing.start(phone("u2", "A"), 3, QHostAddress("192.168.1.21"));
        pairing.start(phone("u3", "B"), 4, QHostAddress("192.168.1.22"));
        QTRY_COMPARE(pairing.prompt.openCount(), 2);
        QCOMPARE(pairing.prompt.addresses, QStringList({"192.168.1.20", "192.168.1.21"}));
        pairing.prompt.answer(0, false);
        QTRY_COMPARE(pairing.answers->size(), 2);
        QCOMPARE(pairing.answers->value(1), kFail);
        QCOMPARE(pairing.answers->value(2), kFail);
        QVERIFY(pairing.devices.stored.isEmpty());
        // The slot went to the phone that waited.
        QTRY_COMPARE(pairing.prompt.asked.size(), 3);
        pairing.prompt.answer(1, true);
        pairing.prompt.answer(2, false);
        QTRY_COMPARE(pairing.answers->size(), 4);
        QCOMPARE(pairing.answers->value(3), kSuccess);
        QCOMPARE(pairing.answers->value(4), kFail);
    }

    // Two questions at most are open; the others wait, one phone per
    // address, and turns go round the addresses: never served first, then
    // served longest ago, then asked first.
    void turnsGoRoundTheAddresses()
    {
        Pairing pairing;
        const auto address = [](char name) { return QHostAddress(QStringLiteral("192.168.1.%1").arg(int(name))); };
        const auto from = [&](char name, int slot) {
            pairing.start(phone(QStringLiteral("u") + name, QString(QChar(name))), slot, address(name));
        };
        from('A', 1);
        from('B', 2);
        from('C', 3);
        QTRY_COMPARE(pairing.prompt.openCount(), 2);
        QCOMPARE(pairing.prompt.asked, QStringList({"A", "B"}));
        QCOMPARE(pairing.api.queue().openQuestions(), 2);
        // Nobody answers: both close after a minute, and the waiting one is
        // asked; the next in line too, since nobody else waits.
        pairing.advance(PairingQueue::kDialogLifetime);
        QTRY_COMPARE(pairing.answers->size(), 2);
        QCOMPARE(pairing.answers->value(1), kFail);
        QCOMPARE(pairing.prompt.asked, QStringList({"A", "B", "C"}));
        from('D', 4);
        QTRY_COMPARE(pairing.prompt.asked.size(), 4);
        // A asks again before E does, but E has never had a turn.
        pairing.now += 1s;
        from('A', 5);
        pairing.now += 1s;
        from('E', 6);
        pairing.prompt.answer(2, false);
        QTRY_COMPARE(pairing.prompt.asked.size(), 5);
        QCOMPARE(pairing.prompt.asked.last(), QString("E"));
        pairing.prompt.answer(3, false);
        QTRY_COMPARE(pairing.prompt.asked.size(), 6);
        QCOMPARE(pairing.prompt.asked.last(), QString("A"));
        // No question is refused by the user without being asked.
        QVERIFY(pairing.prompt.withdrawn == QList<int>({0, 1}));
    }

    // Ten stranger addresses ask every half second, each with a fresh UUID;
    // the owner's new phone asks every 3 s (its client gives up on each
    // request when it sends the next). It is asked about within a minute,
    // whether the user refuses the strangers or leaves them be, and no more
    // than two questions are ever open.
    void aNewPhoneIsAskedWithinAMinuteWhileStrangersFlood_data()
    {
        QTest::addColumn<int>("refuseAfter"); // seconds a stranger's question stays open; 0: never answered
        QTest::newRow("the user refuses each stranger") << 5;
        QTest::newRow("the user answers no stranger") << 0;
    }
    void aNewPhoneIsAskedWithinAMinuteWhileStrangersFlood()
    {
        QFETCH(int, refuseAfter);
        Pairing pairing;
        const QHostAddress owner("192.168.1.5");
        const auto stranger = [](int n) { return QHostAddress(QStringLiteral("192.168.1.%1").arg(100 + n)); };
        QList<TrustedPeers::TimePoint> openedAt; // of each question
        std::shared_ptr<http::ClientWatch> ownerClient;
        std::optional<TrustedPeers::TimePoint> firstAsked;
        int ownerQuestion = -1;
        int ownerSlot = 0;
        int slot = 1000;
        int maxOpen = 0;
        for (int step = 0; step < 240 && ownerQuestion < 0; ++step) { // half-second steps, two minutes
            pairing.advance(step == 0 ? 0ms : 500ms);
            for (int n = 0; n < 10; ++n) {
                ++slot;
                pairing.start(phone(QStringLiteral("fresh-%1").arg(slot), QStringLiteral("Stranger")), slot,
                              stranger(n));
            }
            if (step >= 2 && (step - 2) % 6 == 0) {
                if (ownerClient)
                    ownerClient->markGone();
                ownerClient = std::make_shared<http::ClientWatch>();
                ownerSlot = ++slot;
                pairing.start(phone("owner", "Owner's phone"), ownerSlot, owner, ownerClient);
                if (!firstAsked)
                    firstAsked = pairing.now;
            }
            for (int turn = 0; turn < 4; ++turn)
                QCoreApplication::processEvents();
            while (openedAt.size() < pairing.prompt.asked.size())
                openedAt.append(pairing.now);
            ownerQuestion = int(pairing.prompt.asked.indexOf("Owner's phone"));
            maxOpen = std::max(maxOpen, pairing.prompt.openCount());
            for (int question = 0; refuseAfter > 0 && question < openedAt.size(); ++question)
                if (pairing.now - openedAt[question] >= std::chrono::seconds(refuseAfter))
                    pairing.prompt.answer(question, false);
        }
        QVERIFY(ownerQuestion >= 0);
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(openedAt[ownerQuestion] - *firstAsked);
        qInfo("the owner's phone was asked about %lld ms after it first asked", static_cast<long long>(waited.count()));
        QVERIFY(waited <= 60s);
        QVERIFY(maxOpen <= PairingQueue::kMaxOpenDialogs);
        QCOMPARE(pairing.prompt.addresses.value(ownerQuestion), owner.toString());

        // Allowed: its request still waiting is answered "success".
        pairing.prompt.answer(ownerQuestion, true);
        QTRY_COMPARE(pairing.answers->value(ownerSlot), kSuccess);
        QVERIFY(pairing.peers.isTrusted(owner));
    }

    // A question ends when none of its phone's requests waits any more, or
    // after a minute without an answer; the answer is then "fail", nothing
    // is stored, and the phone may ask again at once: it refused nothing.
    void aQuestionEndsWhenThePhoneStopsAsking()
    {
        Pairing pairing;
        const QByteArray pixel = phone("u1");
        const auto first = std::make_shared<http::ClientWatch>();
        const auto retry = std::make_shared<http::ClientWatch>();
        pairing.start(pixel, 1, kPhone, first);
        pairing.start(pixel, 2, kPhone, retry);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        first->markGone();
        QTRY_COMPARE(pairing.answers->value(1), kFail);
        QVERIFY(pairing.prompt.isOpen(0)); // the retry still waits
        LogCapture log;
        retry->markGone();
        QTRY_COMPARE(pairing.answers->value(2), kFail);
        QCOMPARE(pairing.prompt.withdrawn, QList<int>{0});
        QCOMPARE(log.lines(),
                 QStringList{"[ConnectApi] pairing question for 192.168.1.20 closed: the phone stopped asking"});
        QVERIFY(pairing.devices.stored.isEmpty());

        pairing.start(pixel, 3);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        pairing.advance(PairingQueue::kDialogLifetime - 1ms);
        QVERIFY(pairing.prompt.isOpen(1));
        pairing.advance(1ms);
        QTRY_COMPARE(pairing.answers->value(3), kFail);
        QCOMPARE(pairing.prompt.withdrawn, QList<int>({0, 1}));
        QVERIFY(log.contains("ConnectApi", "pairing question for 192.168.1.20 closed: unanswered for 60 s"));

        // A phone that leaves while it waits for its turn gives the turn up.
        const auto waiting = std::make_shared<http::ClientWatch>();
        pairing.start(phone("a", "A"), 4, QHostAddress("192.168.1.21"));
        pairing.start(phone("b", "B"), 5, QHostAddress("192.168.1.22"));
        pairing.start(phone("c", "C"), 6, QHostAddress("192.168.1.23"), waiting);
        QTRY_COMPARE(pairing.prompt.openCount(), 2);
        waiting->markGone();
        QTRY_COMPARE(pairing.answers->value(6), kFail);
        pairing.prompt.answer(2, false);
        QTRY_COMPARE(pairing.answers->value(4), kFail);
        QCOMPARE(pairing.prompt.asked, QStringList({"Pixel 8", "Pixel 8", "A", "B"}));
    }

    // A phone that left while its request was still on its way to the
    // question (the store was being asked) holds no turn: another phone at
    // that address is asked about at once, and its UUID keeps nobody out who
    // asks from elsewhere.
    void aPhoneGoneBeforeItAsksHoldsNoTurn()
    {
        Pairing pairing;
        const auto gone = std::make_shared<http::ClientWatch>();
        gone->markGone();
        pairing.start(phone("stranger", "Stranger"), 1, kPhone, gone);
        QTRY_COMPARE(pairing.answers->value(1), kFail);
        pairing.start(phone("u1"), 2);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        QCOMPARE(pairing.prompt.asked, QStringList{"Pixel 8"});

        const auto goneOwner = std::make_shared<http::ClientWatch>();
        goneOwner->markGone();
        pairing.start(phone("owner", "Owner"), 3, QHostAddress("192.168.1.30"), goneOwner);
        QTRY_COMPARE(pairing.answers->value(3), kFail);
        pairing.start(phone("owner", "Owner"), 4, QHostAddress("192.168.1.31"));
        QTRY_COMPARE(pairing.prompt.openCount(), 2);
        QCOMPARE(pairing.prompt.asked, QStringList({"Pixel 8", "Owner"}));
    }

    // The user clicks "Allow" just as the phone gives up: nothing is
    // stored, nobody is trusted, the side bar is not told.
    void anAllowAfterThePhoneLeftPairsNothing()
    {
        Pairing pairing;
        const auto client = std::make_shared<http::ClientWatch>();
        pairing.start(phone("u1"), 1, kPhone, client);
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        pairing.prompt.answer(0, true);
        client->markGone(); // before the answer reaches the pairing
        QTRY_COMPARE(pairing.answers->value(1), kFail);
        settle();
        QVERIFY(pairing.devices.stored.isEmpty());
        QVERIFY(!pairing.peers.isTrusted(kPhone));
        QCOMPARE(pairing.listed(), QString());
    }

    // Three refusals of phones from one address within two minutes pause
    // that address for two minutes: its new phones get "fail" without a
    // question, while other addresses are asked and paired phones are let
    // in. The pause ends on time or when the user resumes, and the window
    // hears of both.
    void refusalsPauseOnlyTheirAddress_data()
    {
        QTest::addColumn<QList<int>>("refusedAt"); // seconds after the first
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("resumed"); // "time" or "user"
        QTest::newRow("three within two minutes, over by time") << QList<int>{0, 30, 60} << true << "time";
        QTest::newRow("three within two minutes, resumed by the user") << QList<int>{0, 60, 119} << true << "user";
        QTest::newRow("the first too long ago") << QList<int>{0, 70, 120} << false << "";
        QTest::newRow("two") << QList<int>{0, 30} << false << "";
    }
    void refusalsPauseOnlyTheirAddress()
    {
        QFETCH(QList<int>, refusedAt);
        QFETCH(bool, paused);
        QFETCH(QString, resumed);
        const auto stranger = [](int n) { return phone(QStringLiteral("s%1").arg(n), QStringLiteral("S%1").arg(n)); };
        const QHostAddress flooder("192.168.1.100");
        const auto elsewhere = [](int n) { return QHostAddress(QStringLiteral("192.168.1.%1").arg(200 + n)); };
        Pairing pairing;
        pairing.devices.stored.append(test::device("Pixel 8", "paired"));
        pairing.prompt.autoAnswer = false;
        QSignalSpy changes(&pairing.pause, &PairingPause::changed);
        const TrustedPeers::TimePoint start = pairing.now;
        for (int n = 0; n < refusedAt.size(); ++n) {
            pairing.now = start + std::chrono::seconds(refusedAt[n]);
            QCOMPARE(pairing.answerOf(stranger(n), flooder), kFail);
        }
        QCOMPARE(pairing.prompt.asked.size(), refusedAt.size());
        QCOMPARE(pairing.pause.isPaused(), paused);
        QCOMPARE(changes.size(), paused ? 1 : 0);

        pairing.now += PairingPause::kRefusalCoolDown;
        LogCapture log;
        QCOMPARE(pairing.answerOf(stranger(10), flooder), kFail);
        QCOMPARE(pairing.prompt.asked.size(), refusedAt.size() + (paused ? 0 : 1));
        // Every other address is asked as ever.
        QCOMPARE(pairing.answerOf(stranger(11), elsewhere(1)), kFail);
        QCOMPARE(pairing.prompt.asked.last(), QString("S11"));
        if (!paused)
            return;
        QCOMPARE(pairing.pause.pausedAddresses(), QList<QHostAddress>{flooder});
        QVERIFY(log.contains("ConnectApi", "refused without asking: pairing is paused for 192.168.1.100 after several "
                                           "refusals"));
        QCOMPARE(pairing.answerOf(phone("paired"), flooder), kSuccess);

        pairing.prompt.autoAnswer = true;
        if (resumed == "time") {
            pairing.now = start + std::chrono::seconds(refusedAt.last()) + PairingPause::kPauseLength - 1s;
            pairing.pause.endIfOver();
            QCOMPARE(pairing.answerOf(stranger(12), flooder), kFail);
            QCOMPARE(changes.size(), 1);
            pairing.now += 1s;
            pairing.pause.endIfOver();
        } else {
            pairing.pause.resume();
        }
        QVERIFY(!pairing.pause.isPaused());
        QCOMPARE(changes.size(), 2);
        QCOMPARE(pairing.answerOf(stranger(13), flooder), kSuccess);
        QCOMPARE(pairing.prompt.asked.last(), QString("S13"));

        // Resumed, the refusals that led to the pause are forgotten: one more
        // does not pause again, nor cools the address down.
        if (resumed == "user") {
            pairing.prompt.autoAnswer = false;
            pairing.now += 1s;
            QCOMPARE(pairing.answerOf(stranger(14), QHostAddress("192.168.1.101")), kFail);
            QVERIFY(!pairing.pause.isPaused());
        }
    }

    void aFailedStoreStillAcceptsForThisRun()
    {
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        pairing.devices.failInsert = true;
        LogCapture log;
        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1"})";
        // The user has allowed the phone, so a write error is logged but does not turn the answer
        // into a failure.
        QCOMPARE(pairing.answerOf(pixel), kSuccess);
        QCOMPARE(pairing.listed(), QString("u1=Pixel 8"));
        QVERIFY(log.contains("ConnectApi", "_saveDeviceInfo failed: disk full"));
        // Not remembered: asked about again.
        QCOMPARE(pairing.answerOf(pixel), kSuccess);
        // With no record in the store the phone is still new, so the second request raises a
        // second question.
        QCOMPARE(pairing.prompt.asked.size(), 2);
    }

    void theStoreDropsEmptyUuidsLeftByEarlierVersions()
    {
        test::StoreFixture db;
        database::Device blank = test::device("Old", "");
        test::await(db.store().devices().insert(blank));
        test::await(db.store().devices().insert(test::device("Pixel 8", "u1")));
        StoredPairedDevices devices(db.database());
        // Set up after the StoredPairedDevices object and before its first lookup, so the removal
        // has to be logged from that lookup on to be seen here.
        LogCapture log;
        QCOMPARE(test::await(devices.countByDeviceUuid("u1")), 1);
        // Read through the underlying store, to show that the blank record is really gone and not
        // just hidden from the lookup. The record of u1 is untouched.
        QCOMPARE(test::await(db.store().devices().countByDeviceUuid("")), 0);
        QCOMPARE(log.lines(), QStringList{"[StoredPairedDevices] removed 1 paired phone(s) without a UUID"});
    }

    // The pairing counts as the phone's first heartbeat; later heartbeats keep
    // its address trusted, or add the address the phone went to.
    void trustFollowsThePhonesHeartbeats()
    {
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        const QHostAddress moved(QStringLiteral("192.168.1.77"));
        QCOMPARE(pairing.answerOf(phone("u1")), kSuccess);
        pairing.now += 59s;
        QVERIFY(pairing.peers.isTrusted(kPhone));
        // Trust lasts for less than 60 seconds: at 59 the address still has it, at exactly 60 it
        // is gone.
        pairing.now += 1s;
        QVERIFY(!pairing.peers.isTrusted(kPhone));

        // Back after a while: trusted again without a dialog, the store asked once.
        const int lookups = pairing.devices.lookups;
        // The trust has lapsed, so this heartbeat must look the phone up in the store before its
        // address is trusted again.
        QVERIFY(pairing.heartbeat("u1", kPhone));
        QVERIFY(pairing.peers.isTrusted(kPhone));
        QCOMPARE(pairing.devices.lookups, lookups + 1);
        pairing.now += 50s;
        QVERIFY(pairing.heartbeat("u1", kPhone));
        // The phone is still trusted after 50 seconds, so its heartbeat renews the trust without
        // another lookup.
        QCOMPARE(pairing.devices.lookups, lookups + 1);
        pairing.now += 50s;
        // 100 seconds after the phone came back but only 50 after its latest heartbeat: time
        // counts from the last one.
        QVERIFY(pairing.peers.isTrusted(kPhone));

        // A new address from DHCP is added; the old one keeps its trust only
        // until a minute after its own last heartbeat.
        QVERIFY(pairing.heartbeat("u1", moved));
        QVERIFY(pairing.peers.isTrusted(moved));
        QVERIFY(pairing.peers.isTrusted(kPhone));
        // This makes 60 seconds since the last heartbeat from the old address, but only 10 since
        // the one from the new address.
        pairing.now += 10s;
        QVERIFY(!pairing.peers.isTrusted(kPhone));
        // The same for a pairing from a third address.
        const QHostAddress third(QStringLiteral("192.168.1.78"));
        QCOMPARE(pairing.answerOf(phone("u1"), third), kSuccess);
        QVERIFY(pairing.peers.isTrusted(third));
        QVERIFY(pairing.peers.isTrusted(moved));

        // Heartbeats of phones that never paired trust nobody.
        QVERIFY(pairing.heartbeat("stranger", kPhone));
        QVERIFY(pairing.heartbeat("", kPhone));
        QVERIFY(!pairing.peers.isTrusted(kPhone));
        // The first pairing raised the only question; the later pairing from the third address and
        // the heartbeats were settled by the stored record.
        QCOMPARE(pairing.prompt.asked.size(), 1);
    }
};

// Supplies a main() with a QCoreApplication: the coroutines and timed waits need an event loop,
// but with the prompt faked no window is opened.
QTEST_GUILESS_MAIN(TestConnectApi)
#include "test_connect_api.moc"

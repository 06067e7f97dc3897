#include "api/api_connect.h"
#include "common/dependency_container.h"
#include "connection/connection_manager.h"
#include "connection/shared_connect_data.h"
#include "connection/trusted_peers.h"
#include "log_capture.h"
#include "pairing_fakes.h"

#include <QTest>

#include <memory>

using namespace ombrix;
using namespace std::chrono_literals;
using ombrix::test::FakePairedDevices;
using ombrix::test::FakePrompt;
using ombrix::test::LogCapture;

namespace {

const QHostAddress kPhone(QStringLiteral("192.168.1.20"));

// "-": no payload; "!why": a body that could not be read; "multipart": a
// multipart form; "form:" + JSON object of strings: a form body; else a JSON body.
http::HttpRequest request(const QByteArray &body)
{
    http::HttpRequest request;
    request.method = "POST";
    request.path = "/connect";
    request.peer = kPhone;
    if (body == "-")
        return request;
    if (body.startsWith('!')) {
        request.payloadError = QString::fromUtf8(body.mid(1));
        return request;
    }
    http::RequestPayload payload;
    if (body == "multipart") {
        payload.kind = http::RequestPayload::Kind::Multipart;
        payload.values = {{"deviceName", "Pixel"}, {"deviceUuid", "u1"}};
    } else if (body.startsWith("form:")) {
        payload.kind = http::RequestPayload::Kind::Form;
        payload.values = nlohmann::ordered_json::parse(body.mid(5).toStdString());
    } else {
        payload.values = nlohmann::ordered_json::parse(body.toStdString());
    }
    request.payload = std::move(payload);
    return request;
}

struct Pairing {
    FakePairedDevices devices;
    FakePrompt prompt;
    DependencyContainer container;
    std::shared_ptr<SharedConnectData> data = std::make_shared<SharedConnectData>();
    ConnectionManager monitor{container, 60s};
    TrustedPeers peers;
    ConnectApi api{devices, prompt, monitor, peers};

    Pairing() { container.put(data); }

    // Starts a request; its answer's body lands in `answers` under `slot` when it comes.
    void start(const QByteArray &body, int slot = 0) { run(api, request(body), answers, slot); }
    QByteArray answerOf(const QByteArray &body)
    {
        start(body, 99);
        if (!QTest::qWaitFor([&] { return answers->contains(99); }, 5000))
            return "no answer";
        return answers->take(99);
    }

    QString listed() const
    {
        QStringList entries;
        for (const auto &device : data->connectedDevices())
            entries << device.uuid + "=" + device.name;
        return entries.join(',');
    }

    std::shared_ptr<QMap<int, QByteArray>> answers = std::make_shared<QMap<int, QByteArray>>();

private:
    static QCoro::Task<> run(ConnectApi &api, http::HttpRequest request, std::shared_ptr<QMap<int, QByteArray>> out,
                             int slot)
    {
        const http::HttpResponse response = co_await api.build(std::move(request));
        out->insert(slot, response.bytes);
    }
};

const QByteArray kSuccess = R"({"code":200,"result":"success","message":""})";
const QByteArray kFail = R"({"code":200,"result":"fail","message":""})";

} // namespace

class TestConnectApi : public QObject {
    Q_OBJECT
private slots:
    void decides_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("known"); // a Device with UUID "u1" is stored before
        QTest::addColumn<bool>("allow"); // what the user answers
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("stored"); // Device records afterwards
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QStringList>("logged");

        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1","platform":"android"})";
        const QString notified = "[ConnectionManager] _notifyDataUpdate Pixel 8";
        QTest::newRow("known phone") << pixel << true << false << kSuccess << QStringList() << 1 << "u1=Pixel 8"
                                     << QStringList{notified};
        QTest::newRow("new phone allowed") << pixel << false << true << kSuccess << QStringList{"Pixel 8"} << 1
                                           << "u1=Pixel 8" << QStringList{notified};
        QTest::newRow("new phone refused")
            << pixel << false << false << kFail << QStringList{"Pixel 8"} << 0 << "" << QStringList();
        QTest::newRow("form body") << QByteArray(R"(form:{"deviceName":"Pixel 8","deviceUuid":"u1"})") << false << true
                                   << kSuccess << QStringList{"Pixel 8"} << 1 << "u1=Pixel 8" << QStringList{notified};
        QTest::newRow("no body") << QByteArray("-") << false << true << kFail << QStringList() << 0 << ""
                                 << QStringList{"[ConnectApi] map is null"};
        QTest::newRow("no UUID: asked, stored, not listed")
            << QByteArray(R"({"deviceName":"Pixel 8"})") << true << true << kSuccess << QStringList{"Pixel 8"} << 2
            << "" << QStringList();
        QTest::newRow("null UUID counts as none")
            << QByteArray(R"({"deviceName":"Pixel 8","deviceUuid":null})") << false << true << kSuccess
            << QStringList{"Pixel 8"} << 1 << "" << QStringList();
        QTest::newRow("no name, known: accepted, not listed") << QByteArray(R"({"deviceUuid":"u1"})") << true << false
                                                              << kSuccess << QStringList() << 1 << "" << QStringList();
        QTest::newRow("no name, new: asked with an empty name")
            << QByteArray(R"({"deviceUuid":"u2"})") << false << true << kSuccess << QStringList{""} << 1 << ""
            << QStringList();
        const QStringList malformed{"[ConnectApi] request is not a JSON object or form of texts"};
        QTest::newRow("name not text") << QByteArray(R"({"deviceName":7,"deviceUuid":"u1"})") << true << true << kFail
                                       << QStringList() << 1 << "" << malformed;
        QTest::newRow("UUID not text") << QByteArray(R"({"deviceName":"P","deviceUuid":["u1"]})") << false << true
                                       << kFail << QStringList() << 0 << "" << malformed;
        QTest::newRow("multipart body") << QByteArray("multipart") << true << true << kFail << QStringList() << 1 << ""
                                        << malformed;
        QTest::newRow("unreadable body") << QByteArray("!body is not valid JSON") << false << true << kFail
                                         << QStringList() << 0 << ""
                                         << QStringList{"[ConnectApi] unreadable request: body is not valid JSON"};
    }
    void decides()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, known);
        QFETCH(bool, allow);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, asked);
        QFETCH(int, stored);
        QFETCH(QString, listed);
        QFETCH(QStringList, logged);

        Pairing pairing;
        if (known)
            pairing.devices.stored.append(test::device("Old name", "u1", "ios"));
        const auto before = pairing.devices.stored;
        pairing.prompt.autoAnswer = allow;
        LogCapture log;
        QCOMPARE(pairing.answerOf(body), answer);
        QCOMPARE(pairing.prompt.asked, asked);
        QCOMPARE(pairing.devices.stored.size(), stored);
        // A known phone's record is never changed.
        QCOMPARE(pairing.devices.stored.mid(0, before.size()), before);
        QCOMPARE(pairing.listed(), listed);
        QCOMPARE(log.lines(), logged);
        QCOMPARE(pairing.peers.isTrusted(kPhone), answer == kSuccess);
    }

    void anAllowedPhoneIsStoredWithWhatItSent()
    {
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u1","platform":"android"})"), kSuccess);
        QCOMPARE(pairing.devices.stored, QList{test::device("Pixel 8", "u1", "android")});
        database::Device noPlatform = test::device("Pixel 8", "u2");
        noPlatform.platform.reset();
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u2"})"), kSuccess);
        QCOMPARE(pairing.devices.stored.last(), noPlatform);
        // Remembered: the next time it is not asked about.
        QCOMPARE(pairing.answerOf(R"({"deviceName":"Pixel 8","deviceUuid":"u1"})"), kSuccess);
        QCOMPARE(pairing.prompt.asked.size(), 2);
    }

    void theAnswerWaitsForTheStoreAndOnePhoneGetsOneDialog()
    {
        Pairing pairing;
        pairing.devices.holdInserts = true;
        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1"})";
        pairing.start(pixel, 1);
        pairing.start(pixel, 2); // asks again while the dialog is open
        QTRY_COMPARE(pairing.prompt.openCount(), 1);
        QTest::qWait(20);
        QCOMPARE(pairing.prompt.asked.size(), 1);

        pairing.prompt.answer(0, true);
        QTRY_COMPARE(pairing.devices.heldInserts(), 1);
        pairing.start(pixel, 3); // arrives while the record is being stored
        QTest::qWait(50);
        QVERIFY(pairing.answers->isEmpty());

        pairing.devices.release();
        QTRY_COMPARE(pairing.answers->size(), 3);
        for (const QByteArray &answer : *pairing.answers)
            QCOMPARE(answer, kSuccess);
        QCOMPARE(pairing.prompt.asked.size(), 1);
        QCOMPARE(pairing.devices.stored.size(), 1);
    }

    void aRefusalAnswersEveryWaitingRequestOfThatPhone()
    {
        Pairing pairing;
        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1"})";
        pairing.start(pixel, 1);
        pairing.start(pixel, 2);
        // Requests without a UUID cannot be told apart: each gets its own dialog.
        pairing.start(R"({"deviceName":"A"})", 3);
        pairing.start(R"({"deviceName":"B"})", 4);
        QTRY_COMPARE(pairing.prompt.openCount(), 3);
        pairing.prompt.answer(0, false);
        QTRY_COMPARE(pairing.answers->size(), 2);
        QCOMPARE(pairing.answers->value(1), kFail);
        QCOMPARE(pairing.answers->value(2), kFail);
        QVERIFY(pairing.devices.stored.isEmpty());
        pairing.prompt.answer(1, true);
        pairing.prompt.answer(2, false);
        QTRY_COMPARE(pairing.answers->size(), 4);
        QCOMPARE(pairing.answers->value(3), kSuccess);
        QCOMPARE(pairing.answers->value(4), kFail);
    }

    void atMostFiveDialogsAreOpen()
    {
        Pairing pairing;
        for (int phone = 0; phone < ConnectApi::kMaxOpenDialogs; ++phone)
            pairing.start(QStringLiteral(R"({"deviceName":"P%1","deviceUuid":"u%1"})").arg(phone).toUtf8(), phone);
        QTRY_COMPARE(pairing.prompt.openCount(), 5);

        LogCapture log;
        QCOMPARE(pairing.answerOf(R"({"deviceName":"P6","deviceUuid":"u6"})"), kFail);
        QCOMPARE(log.lines(), QStringList{"[ConnectApi] refused without asking: 5 pairing dialogs are open already"});
        QCOMPARE(pairing.prompt.asked.size(), 5);
        // A phone whose dialog is open still joins it rather than being refused.
        pairing.start(R"({"deviceName":"P0","deviceUuid":"u0"})", 10);

        pairing.prompt.answer(4, false);
        QTRY_VERIFY(pairing.answers->contains(4));
        pairing.prompt.autoAnswer = true;
        QCOMPARE(pairing.answerOf(R"({"deviceName":"P6","deviceUuid":"u6"})"), kSuccess);
        pairing.prompt.answer(0, true);
        QTRY_VERIFY(pairing.answers->contains(10));
        QCOMPARE(pairing.answers->value(10), kSuccess);
    }

    void aFailedStoreStillAcceptsForThisRun()
    {
        Pairing pairing;
        pairing.prompt.autoAnswer = true;
        pairing.devices.failInsert = true;
        LogCapture log;
        const QByteArray pixel = R"({"deviceName":"Pixel 8","deviceUuid":"u1"})";
        QCOMPARE(pairing.answerOf(pixel), kSuccess);
        QCOMPARE(pairing.listed(), QString("u1=Pixel 8"));
        QVERIFY(log.contains("ConnectApi", "_saveDeviceInfo failed: disk full"));
        // Not remembered: asked about again.
        QCOMPARE(pairing.answerOf(pixel), kSuccess);
        QCOMPARE(pairing.prompt.asked.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestConnectApi)
#include "test_connect_api.moc"

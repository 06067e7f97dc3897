// The free-space gate's rule on its own: what it turns away, how uploads in
// flight reserve room a step at a time, one phone's share, and what it tells
// when the volume fills or the backup folder goes. The same gate behind the
// upload route, on a volume that really fills, is test_upload_small_volume.
#include "core/upload/upload_space_gate.h"
#include "log_capture.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

using namespace ombrix;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
const QByteArray kFail = R"({"result":"fail","id":null})";

} // namespace

class TestUploadSpaceGate : public QObject {
    Q_OBJECT

private slots:
    void turnsAwayWhatWouldLeaveTooLittle_data()
    {
        QTest::addColumn<quint64>("freeMiB");
        QTest::addColumn<quint64>("bodyMiB");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plenty") << quint64(10000) << quint64(3) << false;
        QTest::newRow("exactly the reserve left") << quint64(259) << quint64(3) << false;
        QTest::newRow("one MiB short") << quint64(258) << quint64(3) << true;
        QTest::newRow("less than the reserve, even for nothing") << quint64(100) << quint64(0) << true;
        QTest::newRow("a video that could not fit even alone") << quint64(2000) << quint64(4000) << true;
        // Only its first step is held beside the reserve.
        QTest::newRow("a video that fits, with little room") << quint64(1000) << quint64(700) << false;
    }
    void turnsAwayWhatWouldLeaveTooLittle()
    {
        QFETCH(quint64, freeMiB);
        QFETCH(quint64, bodyMiB);
        QFETCH(bool, refused);
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(freeMiB << 20); });
        const auto decision = gate.admit(bodyMiB << 20);
        QCOMPARE(decision.refusal.has_value(), refused);
        QCOMPARE(decision.ticket == nullptr, refused);
        if (decision.refusal)
            QCOMPARE(decision.refusal->bytes, QByteArray(R"({"result":"fail","id":null})"));
    }

    // Each upload in flight holds what it has received plus the next step,
    // never past its declared length, and only what it has not written yet;
    // the room comes back when its ticket goes.
    void uploadsInFlightHoldAStepAtATime()
    {
        test::LogCapture log;
        std::uint64_t free = 660 * kMiB; // 404 MiB above the reserve
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(free); });
        const std::uint64_t step = UploadSpaceGate::kRecheckBytes;
        const QHostAddress phone(QStringLiteral("192.0.2.7"));
        // Two that declare nearly all the room hold a step each.
        auto first = gate.admitFrom(phone, 200 * kMiB);
        auto second = gate.admitFrom(phone, 200 * kMiB);
        QVERIFY(first.ticket && second.ticket);
        QCOMPARE(gate.reservedBytes(), 2 * step);
        // A small one holds its length.
        auto small = gate.admitFrom(phone, 3 * kMiB);
        QVERIFY(small.ticket);
        QCOMPARE(gate.reservedBytes(), 2 * step + 3 * kMiB);
        small.ticket.reset();
        // Bytes written leave the volume and the reservation alike; at each
        // step the next one is reserved.
        first.ticket->taken(step);
        free -= step;
        QCOMPARE(gate.reservedBytes(), step);
        QVERIFY(!first.ticket->grown(step));
        QCOMPARE(gate.reservedBytes(), 2 * step);
        // The last step stops at the declared length.
        first.ticket->taken(196 * kMiB);
        free -= 196 * kMiB - step;
        QVERIFY(!first.ticket->grown(196 * kMiB));
        QCOMPARE(gate.reservedBytes(), step + 4 * kMiB);
        // The disk filled meanwhile: the other one cannot go on at its step.
        free = 260 * kMiB;
        second.ticket->taken(step);
        QCOMPARE(second.ticket->grown(step).value_or(http::HttpResponse()).bytes, kFail);
        // Its failure gives its room back.
        second.ticket.reset();
        QCOMPARE(gate.reservedBytes(), 4 * kMiB);
        // A body of unknown length holds one step ahead of what it has.
        first.ticket.reset();
        free = 460 * kMiB;
        auto chunked = gate.admitFrom(phone, std::nullopt);
        QCOMPARE(gate.reservedBytes(), step);
        chunked.ticket->taken(step);
        QVERIFY(!chunked.ticket->grown(step + 1));
        QCOMPARE(gate.reservedBytes(), step + 1);
    }

    // One phone's uploads in flight hold at most kPhoneAheadBytes ahead of
    // what they wrote; another phone still gets in, and the phone itself
    // again once one of its uploads ends.
    void onePhoneHoldsAtMostItsShare()
    {
        test::LogCapture log;
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [](const QString &) { return std::optional<std::uint64_t>(1ull << 40); });
        const QHostAddress phone(QStringLiteral("192.0.2.7"));
        const QHostAddress other(QStringLiteral("192.0.2.8"));
        std::vector<std::shared_ptr<http::BodyTicket>> held;
        while (held.size() < 100) {
            auto decision = gate.admitFrom(phone, 1ull << 30);
            if (!decision.ticket)
                break;
            held.push_back(decision.ticket);
        }
        QCOMPARE(held.size() * UploadSpaceGate::kRecheckBytes, UploadSpaceGate::kPhoneAheadBytes);
        QCOMPARE(gate.reservedBytes(phone), UploadSpaceGate::kPhoneAheadBytes);
        QVERIFY(gate.admitFrom(phone, std::nullopt).refusal);
        QVERIFY(gate.admitFrom(other, 1ull << 30).ticket);
        // What an upload has written is not capped: only the step ahead.
        held.front()->taken(UploadSpaceGate::kRecheckBytes);
        QVERIFY(!held.front()->grown(UploadSpaceGate::kRecheckBytes));
        QCOMPARE(gate.reservedBytes(phone), UploadSpaceGate::kPhoneAheadBytes);
        held.pop_back();
        QVERIFY(gate.admitFrom(phone, 1ull << 30).ticket);
        QCOMPARE(log.lines().filter(QStringLiteral("from this phone already hold")).size(), 2);
    }

    void tellsWhenFullAndWhenThereIsRoomAgain()
    {
        test::LogCapture log;
        std::uint64_t free = 100ull << 20;
        QList<bool> told;
        QObject context;
        UploadSpaceGate gate(
            QStringLiteral("/backup"), &context, [&](bool full) { told << full; },
            [&](const QString &) { return std::optional<std::uint64_t>(free); });
        QVERIFY(gate.admit(1 << 20).refusal);
        QVERIFY(gate.admit(1 << 20).refusal);
        free = 1ull << 40;
        QVERIFY(!gate.admit(1 << 20).refusal);
        QVERIFY(!gate.admit(1 << 20).refusal);
        QTRY_COMPARE(told, (QList<bool>{true, false}));
        // A volume whose free space cannot be read turns nothing away.
        UploadSpaceGate unknown(QStringLiteral("/backup"), nullptr, {}, [](const QString &) { return std::nullopt; });
        QVERIFY(!unknown.admit(1ull << 50).refusal);
    }

    // A backup folder that is not there turns every upload away, whatever
    // the free space, once told; a folder that is back lets them in again.
    void missingFolderTurnsEverythingAway()
    {
        test::LogCapture log;
        std::optional<QString> folder;
        QList<bool> missing;
        QObject context;
        UploadSpaceGate gate([&] { return folder; }, &context, {}, [&](bool state) { missing << state; },
                             [](const QString &) { return std::optional<std::uint64_t>(1ull << 40); });
        const auto decision = gate.admit(0);
        QVERIFY(decision.refusal);
        QCOMPARE(decision.refusal->bytes, QByteArray(R"({"result":"fail","id":null})"));
        QVERIFY(gate.admit(1 << 20).refusal);
        folder = QStringLiteral("/backup");
        const auto admitted = gate.admit(1 << 20);
        QVERIFY(!admitted.refusal);
        // The folder decided at admission is the one the body is written to,
        // whatever the source says later.
        folder = QStringLiteral("/elsewhere");
        QCOMPARE(admitted.ticket->fileFolder(), QStringLiteral("/backup"));
        QTRY_COMPARE(missing, (QList<bool>{true, false}));
        QCOMPARE(log.lines().filter(QStringLiteral("not available")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUploadSpaceGate)
#include "test_upload_space_gate.moc"

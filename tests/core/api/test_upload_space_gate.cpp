#include "core/api/upload_space_gate.h"
#include "log_capture.h"

#include <QTest>

using namespace ombrix;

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
        QTest::newRow("a video that does not fit") << quint64(2000) << quint64(4000) << true;
    }
    void turnsAwayWhatWouldLeaveTooLittle()
    {
        QFETCH(quint64, freeMiB);
        QFETCH(quint64, bodyMiB);
        QFETCH(bool, refused);
        UploadSpaceGate gate(QStringLiteral("/backup"), nullptr, {},
                             [&](const QString &) { return std::optional<std::uint64_t>(freeMiB << 20); });
        const auto answer = gate.refusal(bodyMiB << 20);
        QCOMPARE(answer.has_value(), refused);
        if (answer)
            QCOMPARE(answer->bytes, QByteArray(R"({"result":"fail","id":null})"));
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
        QVERIFY(gate.refusal(1 << 20));
        QVERIFY(gate.refusal(1 << 20));
        free = 1ull << 40;
        QVERIFY(!gate.refusal(1 << 20));
        QVERIFY(!gate.refusal(1 << 20));
        QTRY_COMPARE(told, (QList<bool>{true, false}));
        // A volume whose free space cannot be read turns nothing away.
        UploadSpaceGate unknown(QStringLiteral("/backup"), nullptr, {}, [](const QString &) { return std::nullopt; });
        QVERIFY(!unknown.refusal(1ull << 50));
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
        const auto answer = gate.refusal(0);
        QVERIFY(answer);
        QCOMPARE(answer->bytes, QByteArray(R"({"result":"fail","id":null})"));
        QVERIFY(gate.refusal(1 << 20));
        folder = QStringLiteral("/backup");
        QVERIFY(!gate.refusal(1 << 20));
        QTRY_COMPARE(missing, (QList<bool>{true, false}));
        QCOMPARE(log.lines().filter(QStringLiteral("not available")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestUploadSpaceGate)
#include "test_upload_space_gate.moc"

/*
 * Runs DeviceInfoUtils on the real system backend, so the answers come from the machine and its
 * network. The addresses are fixed by the sandbox and compared exactly, while the name and the
 * UUID vary and only have to be non-empty.
 */
#include "await_task.h"
#include "core/identity/device_info_utils.h"
#include "core/identity/running_platform.h"
#include "core/identity/system_device_info_backend.h"
#include "test_env.h"

#include <QTest>

using namespace ombrix;

// The real backend, in the sandbox whose interfaces are known: lo, lan0
// (198.51.100.2/24 and an IPv6 link-local address) and its peer lan1 (IPv6
// link-local only).
class TestSystemIdentity : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this first and skips the other tests if it fails or skips.
    void initTestCase() { OMBRIX_REQUIRE_LAN_SANDBOX(); }

    void listsOnlyTheLanAddress()
    {
        DeviceInfoUtils identity(makeSystemDeviceInfoBackend());
        QCOMPARE(test::awaitTask(identity.getLocalAddressList()),
                 QStringList{QString::fromLatin1(test::kSandboxAddress)});
    }

    void announcesThisSystem()
    {
        DeviceInfoUtils identity(makeSystemDeviceInfoBackend());
        const auto json = test::awaitTask(identity.generateBroadcastInfo());
        // Only the start is compared, because the device name that follows differs between
        // machines.
        QVERIFY2(json.startsWith(QStringLiteral("{\"ip\":\"198.51.100.2\",\"platform\":\"linux\",\"device_name\":\"")),
                 qPrintable(json));
        QVERIFY(!test::awaitTask(identity.getDeviceName()).isEmpty());
        QVERIFY(!test::awaitTask(identity.getDeviceUUID()).isEmpty());
        QCOMPARE(runningPlatform(), QStringLiteral("linux"));
    }
};

QTEST_GUILESS_MAIN(TestSystemIdentity)
#include "test_system_identity.moc"

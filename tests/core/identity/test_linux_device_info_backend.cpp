/*
 * Points the Linux backend at small folder trees used in place of the real root folder, and
 * compares the name and the identifier it finds there. The rows follow the fallbacks: the name
 * ends at "Linux", while the identifier goes from the machine-id to the descriptive release text
 * and then to "Linux".
 */
#include "core/identity/linux_device_info_backend.h"
#include "test_env.h"

#include <QTest>

using namespace ombrix;

class TestLinuxDeviceInfoBackend : public QObject {
    Q_OBJECT
private slots:
    void readsReleaseAndMachineIdentity_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uuid");
        // Each fixture is a root folder holding only the files that case needs.
        QTest::newRow("release and machine-id")
            << QStringLiteral("full") << QStringLiteral("Debian GNU/Linux")
            << QStringLiteral("3d1219c7c4c5404aaa1f6d2a48adfda4");
        // Without a machine-id the long release text serves as the identifier, so it differs from
        // the short name.
        QTest::newRow("release only under /usr/lib, unquoted")
            << QStringLiteral("usr-lib-release") << QStringLiteral("Fedora")
            << QStringLiteral("Fedora Linux 39 (Workstation Edition)");
        QTest::newRow("lsb-release only")
            << QStringLiteral("lsb-only") << QStringLiteral("Linux") << QStringLiteral("Ubuntu 22.04.3 LTS");
        // A readable /etc/os-release wins even when it lacks the entry.
        QTest::newRow("release without NAME or PRETTY_NAME")
            << QStringLiteral("release-without-name") << QStringLiteral("Linux") << QStringLiteral("Minimal 1");
        // An empty machine-id is treated like an absent one, which is why the release text appears
        // here instead of an empty identifier.
        QTest::newRow("empty machine-id")
            << QStringLiteral("empty-machine-id") << QStringLiteral("Arch Linux") << QStringLiteral("Arch Linux");
        QTest::newRow("nothing readable") << QStringLiteral("missing") << QStringLiteral("Linux") << QStringLiteral("Linux");
    }
    void readsReleaseAndMachineIdentity()
    {
        QFETCH(QString, root);
        QFETCH(QString, name);
        QFETCH(QString, uuid);
        // The path starts from the source folder, so the test does not depend on the working
        // directory.
        LinuxDeviceInfoBackend backend(test::sourceDir() + QStringLiteral("/tests/core/identity/fixtures/") + root);
        QCOMPARE(backend.deviceName(), name);
        QCOMPARE(backend.deviceUuid(), uuid);
        QCOMPARE(backend.platform(), QStringLiteral("linux"));
    }
};

QTEST_GUILESS_MAIN(TestLinuxDeviceInfoBackend)
#include "test_linux_device_info_backend.moc"

/*
 * Replays short scripts of writes and removals on a SharedConnectData and compares the whole list,
 * in order, with the expected one. apply() turns each step into one call, while a signal spy
 * counts the notifications.
 */
#include "core/connection/shared_connect_data.h"

#include <QSignalSpy>
#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

// Needed for a list of devices to be a test data column.
Q_DECLARE_METATYPE(QList<ombrix::ConnectedDevice>)

namespace {

// "+uuid=name" writes an entry, "-uuid" removes one.
void apply(SharedConnectData &data, const QString &operation)
{
    // What follows the sign is a UUID or "uuid=name". A write must contain its '=', as the name is
    // taken from the second piece; text after another '=' would be ignored.
    const QString body = operation.mid(1);
    if (operation.startsWith(u'+')) {
        const auto parts = body.split(u'=');
        data.setConnectedDevice(parts.at(0), parts.at(1));
    } else {
        data.removeConnectedDevice(body);
    }
}

ConnectedDevice device(const char *uuid, const char *name)
{
    return {QString::fromLatin1(uuid), QString::fromLatin1(name)};
}

} // namespace

class TestSharedConnectData : public QObject {
    Q_OBJECT
private slots:
    void startsEmpty()
    {
        SharedConnectData data;
        QVERIFY(data.connectedDevices().isEmpty());
    }

    void keepsInsertionOrderAndNotifiesEveryChange_data()
    {
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QList<ConnectedDevice>>("devices");

        QTest::newRow("first added comes first")
            << QStringList{u"+b=Pixel"_s, u"+a=Galaxy"_s}
            << QList{device("b", "Pixel"), device("a", "Galaxy")};
        QTest::newRow("new name keeps the place")
            << QStringList{u"+a=Pixel"_s, u"+b=Galaxy"_s, u"+a=Pixel 8"_s}
            << QList{device("a", "Pixel 8"), device("b", "Galaxy")};
        QTest::newRow("same write again")
            << QStringList{u"+a=Pixel"_s, u"+a=Pixel"_s} << QList{device("a", "Pixel")};
        QTest::newRow("removal keeps the rest in order")
            << QStringList{u"+a=Pixel"_s, u"+b=Galaxy"_s, u"+c=Moto"_s, u"-b"_s}
            << QList{device("a", "Pixel"), device("c", "Moto")};
        QTest::newRow("removing an absent uuid") << QStringList{u"+a=Pixel"_s, u"-zz"_s}
                                                 << QList{device("a", "Pixel")};
        QTest::newRow("added again after removal goes last")
            << QStringList{u"+a=Pixel"_s, u"+b=Galaxy"_s, u"-a"_s, u"+a=Pixel"_s}
            << QList{device("b", "Galaxy"), device("a", "Pixel")};
    }
    void keepsInsertionOrderAndNotifiesEveryChange()
    {
        QFETCH(QStringList, operations);
        QFETCH(QList<ConnectedDevice>, devices);

        SharedConnectData data;
        QSignalSpy changed(&data, &SharedConnectData::connectedDevicesChanged);
        for (const QString &operation : operations)
            apply(data, operation);

        QCOMPARE(data.connectedDevices(), devices);
        // One signal for each step, not for each difference: writing the same name twice leaves
        // one entry but gives two signals, and removing an absent UUID gives one as well.
        QCOMPARE(changed.count(), operations.size());
    }
};

QTEST_GUILESS_MAIN(TestSharedConnectData)
#include "test_shared_connect_data.moc"

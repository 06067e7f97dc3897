#include "core/control/peer_credentials.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace ombrix;

class TestPeerCredentials : public QObject {
    Q_OBJECT
private slots:
    // The kernel's word on the peer of a real connection: this process.
    void theKernelNamesThePeersUser()
    {
        int fds[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        QCOMPARE(peerUid(fds[0]), std::optional<quint32>(quint32(::getuid())));
        ::close(fds[0]);
        ::close(fds[1]);
        QCOMPARE(peerUid(-1), std::nullopt);
    }

    void onlyThisUserIsAdmitted()
    {
        const quint32 self = ownUid();
        QVERIFY(admitsPeer(self, self));
        QVERIFY(!admitsPeer(self + 1, self));
        QVERIFY(!admitsPeer(0u == self ? 1000u : 0u, self)); // root is another user too
        QVERIFY(!admitsPeer(std::nullopt, self));
    }
};

QTEST_GUILESS_MAIN(TestPeerCredentials)
#include "test_peer_credentials.moc"

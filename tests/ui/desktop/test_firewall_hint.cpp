// When the window says a firewall may be keeping phones out: only after a
// quiet spell on an address with a firewall on, gone once anything gets
// through; and what its help tells the user to run.
#include "../window_fixture.h"
#include "ui/desktop/firewall_hint.h"
#include "ui/sidebar/firewall_hint_row.h"
#include "ui/widgets/normal_button.h"

#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

using namespace ombrix;
using namespace ombrix::test;
using namespace std::chrono_literals;

namespace {

// The quiet spell given to each hint in these tests. waitOutTheQuiet() is a multiple of it, so a
// change here moves both together.
constexpr auto quiet = 50ms;

// A firewall the test switches on and off; counts how often it is asked.
class FakeProbe : public FirewallProbe {
public:
    // It never suspends, so the answer is whatever `firewall` holds at the moment of the call.
    // Switching it affects later questions, not one already answered.
    QCoro::Task<Firewall> activeFirewall() override
    {
        ++asked;
        co_return firewall;
    }
    Firewall firewall = Firewall::Ufw;
    int asked = 0;
};

// The lambda reads `addresses` through `this`, so a Network has to stay where it was made.
// `addresses` is declared before `watch` so that it exists first and is destroyed last.
struct Network {
    QStringList addresses;
    LocalAddressWatch watch{[this]() -> QCoro::Task<QStringList> { co_return QStringList(addresses); }};

    // An empty address means no network and becomes an empty list, not a list holding one empty
    // string. check() makes the watch look at once, so a step need not wait for it to notice.
    void set(const QString &address)
    {
        addresses = address.isEmpty() ? QStringList() : QStringList{address};
        watch.check();
    }
};

// Until the quiet spell has run out: the probe is asked then, and answers at
// once. A spell that never started (no address, a request came) asks nothing,
// and that no hint comes of it can only be seen by letting the spell's length
// pass, with room for a late timer.
void waitOutTheQuiet(const FakeProbe &probe)
{
    const int asked = probe.asked;
    (void)QTest::qWaitFor([&] { return probe.asked > asked; }, int(quiet.count()) * 4);
}

} // namespace

class TestFirewallHint : public QObject {
    Q_OBJECT
private slots:
    void ufwConfiguration_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("as ufw writes it") << QByteArray("# comment\nENABLED=yes\nLOGLEVEL=low\n") << true;
        QTest::newRow("disabled") << QByteArray("ENABLED=no\n") << false;
        QTest::newRow("quoted, spaced") << QByteArray("  ENABLED = \"yes\"  # on\n") << true;
        QTest::newRow("single quotes, capitals") << QByteArray("ENABLED='YES'\n") << true;
        QTest::newRow("commented out") << QByteArray("#ENABLED=yes\n") << false;
        // The whole key has to match: this one merely ends in ENABLED.
        QTest::newRow("another key") << QByteArray("IPV6_ENABLED=yes\n") << false;
        // An empty array stands for a configuration that could not be read, which counts as
        // disabled.
        QTest::newRow("no file") << QByteArray() << false;
    }
    void ufwConfiguration()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, enabled);
        QCOMPARE(SystemFirewallProbe::ufwEnabled(config), enabled);
    }

    // Steps: "address <a|none>", "wait" (past the quiet spell), "request",
    // "firewall <on|off>", then "shown <yes|no>" checks.
    void showsOnlyAfterAQuietSpellBehindAFirewall_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("quiet behind a firewall")
            << QStringList{"address 192.168.1.20", "shown no", "wait", "shown yes"};
        QTest::newRow("no firewall") << QStringList{"firewall off", "address 192.168.1.20", "wait", "shown no"};
        QTest::newRow("no network") << QStringList{"wait", "shown no"};
        QTest::newRow("a phone got through first")
            << QStringList{"address 192.168.1.20", "request", "wait", "shown no"};
        QTest::newRow("a phone gets through later")
            << QStringList{"address 192.168.1.20", "wait", "shown yes", "request", "shown no", "wait", "shown no"};
        QTest::newRow("a new network waits again")
            << QStringList{"address 192.168.1.20", "request", "address 10.0.0.7", "shown no", "wait", "shown yes"};
        QTest::newRow("the network goes")
            << QStringList{"address 192.168.1.20", "wait", "shown yes", "address none", "shown no", "wait", "shown no"};
    }
    void showsOnlyAfterAQuietSpellBehindAFirewall()
    {
        QFETCH(QStringList, steps);
        Network network;
        FakeProbe probe;
        FirewallHint hint(network.watch, probe, quiet);
        for (const QString &step : steps) {
            const QStringList word = step.split(' ');
            if (word[0] == "address")
                network.set(word[1] == "none" ? QString() : word[1]);
            else if (word[0] == "wait")
                waitOutTheQuiet(probe);
            else if (word[0] == "request")
                hint.requestArrived();
            else if (word[0] == "firewall")
                probe.firewall = word[1] == "on" ? Firewall::Ufw : Firewall::None;
            else
                QVERIFY2(hint.shown() == (word[1] == "yes"), qPrintable(step));
        }
    }

    void theRowOpensTheHelpForItsFirewall_data()
    {
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("firewall");
        QTest::addColumn<QString>("command");
        QTest::newRow("ufw") << int(Firewall::Ufw) << "sudo ufw allow ombrix-desktop";
        QTest::newRow("firewalld") << int(Firewall::Firewalld)
                                   << "sudo firewall-cmd --permanent --add-service=ombrix-desktop && "
                                      "sudo firewall-cmd --reload";
    }
    void theRowOpensTheHelpForItsFirewall()
    {
        QFETCH(int, firewall);
        QFETCH(QString, command);
        Network network;
        FakeProbe probe;
        probe.firewall = Firewall(firewall);
        FirewallHint hint(network.watch, probe, quiet);
        StorageUtils storage;
        LanguageUtils language(storage);
        FirewallHintRow row(language, hint);
        // The row is made while there is no network, so it has to start hidden and then follow the
        // hint by itself.
        QVERIFY(row.isHidden());
        network.set("192.168.1.20");
        // Polls instead of sleeping, so it goes on as soon as the spell has ended and the probe
        // has answered.
        QTRY_VERIFY(hint.shown());
        QVERIFY(!row.isHidden());
        QVERIFY(row.button());
        QCOMPARE(row.button()->title(), "A firewall may be blocking phones");

        QTest::mouseClick(row.button(), Qt::LeftButton);
        // The row hands out no pointer to its help, so the box is searched for among the
        // application's top-level windows. Null means that none is visible yet, which lets
        // QTRY_VERIFY below poll it.
        const auto openHelp = []() -> QMessageBox * {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    return box;
            return nullptr;
        };
        QTRY_VERIFY(openHelp());
        QMessageBox *help = openHelp();
        QCOMPARE(help->windowTitle(), "Phones cannot find this computer");
        // The blank lines on both sides keep the command in a paragraph of its own, apart from the
        // prose around it.
        QVERIFY2(help->text().contains("\n\n" + command + "\n\n"), qPrintable(help->text()));
        QVERIFY(help->text().contains("man ombrix-desktop"));
        help->close();

        // The row has to go within this call: the next check does not wait for the event loop.
        hint.requestArrived();
        QVERIFY(row.isHidden());
    }
};

QTEST_MAIN(TestFirewallHint)
#include "test_firewall_hint.moc"

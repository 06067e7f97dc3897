#include "core/pairing/pairing_pause.h"
#include "core/pairing/pairing_queue.h"
#include "core/control/pairing_desk.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

// The pairing queue with the headless questions behind it, on one clock the
// test moves.
struct Desk {
    PairingQueue::TimePoint now{};
    PairingQueue::Clock clock = [this] { return now; };
    PairingDesk desk{clock};
    PairingPause pause{clock};
    PairingQueue queue{desk, pause, clock};

    QFuture<bool> ask(const char *uuid, const char *address)
    {
        return queue.ask({QString::fromLatin1(uuid), QStringLiteral("Phone ") + QString::fromLatin1(uuid),
                          QHostAddress(QString::fromLatin1(address)), nullptr},
                         []() -> QCoro::Task<> { co_return; });
    }

    // The question asked from `address`, once it is up.
    std::optional<PairingDesk::Question> question(const char *address) const
    {
        for (const PairingDesk::Question &question : desk.waiting())
            if (question.address == QString::fromLatin1(address))
                return question;
        return std::nullopt;
    }
};

bool finishedWith(QFuture<bool> &answer, bool expected)
{
    return QTest::qWaitFor([&] { return answer.isFinished(); }) && answer.result() == expected;
}

} // namespace

class TestPairingDesk : public QObject {
    Q_OBJECT
private slots:
    void questionsWaitForTheirAnswer()
    {
        Desk d;
        QFuture<bool> allowed = d.ask("a", "192.168.1.20");
        QFuture<bool> refused = d.ask("b", "192.168.1.21");
        QTRY_COMPARE(d.desk.waiting().size(), 2);
        const PairingDesk::Question first = *d.question("192.168.1.20");
        QCOMPARE(first.name, QStringLiteral("Phone a"));
        QVERIFY(d.desk.answer(first.id, true));
        QVERIFY(!d.desk.answer(first.id, false)); // answered once only
        QVERIFY(finishedWith(allowed, true));
        QVERIFY(d.desk.answer(d.question("192.168.1.21")->id, false));
        QVERIFY(finishedWith(refused, false));
        QVERIFY(d.desk.waiting().isEmpty());
    }

    // Nobody at the terminal: the queue withdraws the question after its
    // lifetime, and that refuses it.
    void anUnansweredQuestionIsRefusedAfterItsLifetime()
    {
        Desk d;
        QFuture<bool> answer = d.ask("a", "192.168.1.20");
        QTRY_COMPARE(d.desk.waiting().size(), 1);
        d.now += PairingQueue::kDialogLifetime - 1s;
        d.queue.tick();
        QVERIFY(!answer.isFinished());
        d.now += 2s;
        d.queue.tick();
        QVERIFY(finishedWith(answer, false));
        QVERIFY(d.desk.waiting().isEmpty());
    }

    void theAllowanceLetsOnePhoneInWithoutAQuestion()
    {
        Desk d;
        QSignalSpy asked(&d.desk, &PairingDesk::asked);
        QSignalSpy allowed(&d.desk, &PairingDesk::allowedWithoutQuestion);
        d.desk.allowNext(120s);
        QFuture<bool> first = d.ask("a", "192.168.1.20");
        QVERIFY(finishedWith(first, true));
        QCOMPARE(allowed.size(), 1);
        QCOMPARE(allowed.first().at(2).toString(), QStringLiteral("192.168.1.20"));
        QCOMPARE(asked.size(), 0);
        // Used up: the next one is asked about.
        QFuture<bool> second = d.ask("b", "192.168.1.21");
        QTRY_COMPARE(asked.size(), 1);
        QVERIFY(!second.isFinished());
        d.desk.answer(d.question("192.168.1.21")->id, false);
        QVERIFY(finishedWith(second, false));
    }

    void theAllowanceEnds()
    {
        Desk d;
        d.desk.allowNext(120s);
        d.now += 121s;
        QVERIFY(!d.desk.allowing());
        QFuture<bool> late = d.ask("a", "192.168.1.20");
        QTRY_COMPARE(d.desk.waiting().size(), 1);
        // Whoever asked for a replaced allowance cannot end its successor.
        const quint64 replaced = d.desk.allowNext(120s);
        const quint64 standing = d.desk.allowNext(120s);
        d.desk.stopAllowing(replaced);
        QVERIFY(d.desk.allowing());
        d.desk.stopAllowing(standing);
        QVERIFY(!d.desk.allowing());
        d.desk.answer(d.desk.waiting().first().id, false);
        QVERIFY(finishedWith(late, false));
    }

    // An address refused in this run, or one that floods, is asked about as
    // ever; the allowance waits for another.
    void refusedAndFloodingAddressesDoNotGetIt()
    {
        Desk d;
        QFuture<bool> refused = d.ask("a", "192.168.1.20");
        QFuture<bool> holder = d.ask("h", "192.168.1.22");
        QTRY_COMPARE(d.desk.waiting().size(), PairingQueue::kMaxOpenDialogs);
        d.desk.answer(d.question("192.168.1.20")->id, false);
        QVERIFY(finishedWith(refused, false));
        // The refused address's cool-down passes; it asks again with a new phone.
        d.now += PairingPause::kRefusalCoolDown + 1s;
        QFuture<bool> again = d.ask("a2", "192.168.1.20");
        // Meanwhile a stranger floods, waiting for a slot.
        std::vector<QFuture<bool>> flood;
        for (int i = 0; i <= PairingQueue::kFloodRequests + 1; ++i)
            flood.push_back(d.ask("f", "192.168.1.66"));
        QTRY_VERIFY(d.question("192.168.1.20"));
        d.desk.allowNext(120s);
        // The holder's slot frees: the flooding stranger is asked about, not let in.
        d.desk.answer(d.question("192.168.1.22")->id, false);
        QVERIFY(finishedWith(holder, false));
        QTRY_VERIFY(d.question("192.168.1.66"));
        QVERIFY(d.desk.allowing());
        QVERIFY(!again.isFinished());
        // A new phone from elsewhere gets it, once a slot is free.
        d.desk.answer(d.question("192.168.1.20")->id, false);
        QVERIFY(finishedWith(again, false));
        QFuture<bool> owner = d.ask("o", "192.168.1.30");
        QVERIFY(finishedWith(owner, true));
        QVERIFY(!d.desk.allowing());
        d.desk.answer(d.question("192.168.1.66")->id, false);
        for (QFuture<bool> &answer : flood)
            QVERIFY(finishedWith(answer, false));
    }
};

QTEST_GUILESS_MAIN(TestPairingDesk)
#include "test_pairing_desk.moc"

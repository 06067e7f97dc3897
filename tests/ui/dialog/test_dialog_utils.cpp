#include "ui/dialog/dialog_utils.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>
#include <optional>

using namespace ombrix;
using namespace std::chrono_literals;

namespace {

struct Dialogs {
    StorageUtils storage;
    LanguageUtils language{storage};
    QWidget window;
    // Moved by the test, never by itself.
    std::chrono::steady_clock::time_point now{};
    // The clock reads `now` through `this`, so a Dialogs must not be moved or copied once made.
    DialogUtils dialogs{language, window, [this] { return now; }};

    Dialogs() { window.resize(350, 600); }

    // One per question asked, in order: the test withdraws them.
    std::vector<std::unique_ptr<PromptWithdrawal>> withdrawals;

    // Opens a dialog; its answer lands in the returned slot.
    std::shared_ptr<std::optional<bool>> ask(const QString &name, const QString &address = "192.168.1.20")
    {
        auto answer = std::make_shared<std::optional<bool>>();
        withdrawals.push_back(std::make_unique<PromptWithdrawal>());
        run(dialogs, name, address, *withdrawals.back(), answer);
        return answer;
    }

    QList<QMessageBox *> open() const
    {
        // Invisible boxes are left out, since an answered one can remain a child of the window
        // until it is deleted.
        QList<QMessageBox *> boxes;
        for (QMessageBox *box : window.findChildren<QMessageBox *>())
            if (box->isVisible())
                boxes << box;
        return boxes;
    }

    // Buttons are found by role and not by label, so this works in either language. Null if no
    // button has the role.
    static QAbstractButton *button(QMessageBox *box, QMessageBox::ButtonRole role)
    {
        for (QAbstractButton *button : box->buttons())
            if (box->buttonRole(button) == role)
                return button;
        return nullptr;
    }

private:
    static QCoro::Task<> run(DialogUtils &dialogs, QString name, QString address, const PromptWithdrawal &withdrawal,
                             std::shared_ptr<std::optional<bool>> answer)
    {
        *answer = co_await dialogs.showConnectConfirmDialog(name, address, withdrawal);
    }
};

} // namespace

class TestDialogUtils : public QObject {
    Q_OBJECT
private slots:
    void showsTheQuestionAsPlainText()
    {
        Dialogs dialogs;
        dialogs.window.show();
        const QString name = "<b>Pixel</b> &amp; <img src=x>";
        const auto answer = dialogs.ask(name);
        QTRY_COMPARE(dialogs.open().size(), 1);
        QMessageBox *box = dialogs.open().first();
        QCOMPARE(box->windowTitle(), QString("Connection request"));
        QCOMPARE(box->text(), QChar(0x2068) + name + QChar(0x2069) +
                                  " is requesting to connect with Ombrix Desktop\nAddress: 192.168.1.20");
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->findChild<QLabel *>("qt_msgbox_label")->textFormat(), Qt::PlainText);
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(Dialogs::button(box, QMessageBox::AcceptRole)->text(), QString("Allow"));
        QCOMPARE(Dialogs::button(box, QMessageBox::RejectRole)->text(), QString("Refuse"));
        QCOMPARE(box->parentWidget(), &dialogs.window);
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        QVERIFY(!answer->has_value()); // nothing blocked while it waits
        Dialogs::button(box, QMessageBox::RejectRole)->click();
        QTRY_COMPARE(*answer, std::optional<bool>(false));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("allow button") << "allow" << true;
        QTest::newRow("refuse button") << "refuse" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("window closed") << "close" << false;
        // Return presses the default button, so that has to be Refuse: a key hit while typing
        // elsewhere must not let a phone in.
        QTest::newRow("enter refuses") << "enter" << false;
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(bool, allowed);
        Dialogs dialogs;
        dialogs.window.show();
        const auto answer = dialogs.ask("Pixel 8");
        QTRY_COMPARE(dialogs.open().size(), 1);
        QMessageBox *box = dialogs.open().first();
        if (how == "allow")
            QTest::mouseClick(Dialogs::button(box, QMessageBox::AcceptRole), Qt::LeftButton);
        else if (how == "refuse")
            QTest::mouseClick(Dialogs::button(box, QMessageBox::RejectRole), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (how == "enter")
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->close();
        // The answer arrives through the event loop, not within the click or key press.
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, allowed);
        // Unlike open(), this search includes hidden boxes, so it passes only once the box has
        // been deleted.
        QTRY_VERIFY(dialogs.window.findChildren<QMessageBox *>().isEmpty()); // not left behind
    }

    void severalDialogsEachAnswerTheirOwn()
    {
        Dialogs dialogs;
        dialogs.window.show();
        dialogs.language.changeLocale(LanguageUtils::simplifiedChinese);
        const auto first = dialogs.ask("A");
        const auto second = dialogs.ask("B", "fe80::1");
        QTRY_COMPARE(dialogs.open().size(), 2);
        QMessageBox *boxOfB = nullptr;
        for (QMessageBox *box : dialogs.open())
            if (box->text().startsWith(QChar(0x2068) + QString("B")))
                boxOfB = box;
        QVERIFY(boxOfB);
        QCOMPARE(boxOfB->text(), QString("\u2068B\u2069正在请求与Ombrix Desktop连接\n地址：fe80::1"));
        QCOMPARE(boxOfB->windowTitle(), QString("连接请求"));
        Dialogs::button(boxOfB, QMessageBox::AcceptRole)->click();
        QTRY_COMPARE(*second, std::optional<bool>(true));
        QVERIFY(!first->has_value());
        Dialogs::button(dialogs.open().first(), QMessageBox::RejectRole)->click();
        QTRY_COMPARE(*first, std::optional<bool>(false));
    }

    // The phone stopped asking, or nobody answered in time: the dialog goes
    // by itself, its answer is "no", and an "Allow" clicked on it then (a
    // queued click, say) lets nobody in. A question withdrawn before it
    // shows is never shown.
    void aWithdrawnQuestionClosesItself()
    {
        Dialogs dialogs;
        dialogs.window.show();
        const auto other = dialogs.ask("Other");
        const auto answer = dialogs.ask("Pixel 8");
        QTRY_COMPARE(dialogs.open().size(), 2);
        QMessageBox *box = dialogs.open().last();
        QVERIFY(box->text().startsWith(QChar(0x2068) + QString("Pixel 8")));
        const QPointer<QAbstractButton> allow = Dialogs::button(box, QMessageBox::AcceptRole);
        dialogs.withdrawals[1]->withdraw();
        QTRY_COMPARE(*answer, std::optional<bool>(false));
        QCOMPARE(dialogs.open().size(), 1);
        QVERIFY(dialogs.open().first()->text().startsWith(QChar(0x2068) + QString("Other")));
        QVERIFY(!other->has_value());
        if (allow)
            allow->click();
        QCOMPARE(*answer, std::optional<bool>(false));

        PromptWithdrawal gone;
        gone.withdraw();
        auto never = std::make_shared<std::optional<bool>>();
        [](DialogUtils &prompt, const PromptWithdrawal &withdrawal,
           std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await prompt.showConnectConfirmDialog("Late", "192.168.1.21", withdrawal);
        }(dialogs.dialogs, gone, never);
        QTRY_COMPARE(*never, std::optional<bool>(false));
        QCOMPARE(dialogs.open().size(), 1);

        Dialogs::button(dialogs.open().first(), QMessageBox::RejectRole)->click();
        QTRY_COMPARE(*other, std::optional<bool>(false));
    }

    void aHiddenOrMinimisedWindowIsBroughtUp()
    {
        Dialogs dialogs;
        QVERIFY(!dialogs.window.isVisible()); // in the tray
        const auto answer = dialogs.ask("Pixel 8");
        // Checked without waiting: the window has to be up by the time ask() returns, even if the
        // box itself comes later.
        QVERIFY(dialogs.window.isVisible());
        QTRY_COMPARE(dialogs.open().size(), 1);
        Dialogs::button(dialogs.open().first(), QMessageBox::RejectRole)->click();
        QTRY_VERIFY(answer->has_value());

        dialogs.window.showMinimized();
        QTRY_VERIFY(dialogs.window.isMinimized());
        // Exactly one interval after the first raise is already enough for another. Without this
        // step the minimised window would stay down.
        dialogs.now += DialogUtils::kRaiseInterval;
        const auto second = dialogs.ask("Pixel 8");
        QVERIFY(!dialogs.window.isMinimized());
        QVERIFY(dialogs.window.isVisible());
        // Answered, so no question is left waiting when the test ends.
        QTRY_COMPARE(dialogs.open().size(), 1);
        Dialogs::button(dialogs.open().first(), QMessageBox::RejectRole)->click();
        QTRY_VERIFY(second->has_value());
    }

    // Questions one after another (a stranger asking again right after each
    // refusal) bring the window up at most once every ten seconds; the ones
    // in between still open, without taking the keyboard.
    void questionsInQuickSuccessionRaiseTheWindowOnce()
    {
        Dialogs dialogs;
        const auto askAndRefuse = [&](std::chrono::seconds later) {
            dialogs.now += later;
            // Hidden before each question, so that being visible afterwards can only come from
            // this ask().
            dialogs.window.hide();
            const auto answer = dialogs.ask("Stranger");
            const bool raised = dialogs.window.isVisible();
            // The QTest check macros return without a value and cannot be used in a lambda that
            // returns one. An empty optional reports the timeout instead and matches neither true
            // nor false below.
            if (!QTest::qWaitFor([&] { return dialogs.open().size() == 1; }, 5000))
                return std::optional<bool>();
            QMessageBox *box = dialogs.open().first();
            // Set on a box that opens without taking the keyboard. A box is a window of its own,
            // so it can be visible while its parent is hidden.
            const bool quiet = box->testAttribute(Qt::WA_ShowWithoutActivating);
            Dialogs::button(box, QMessageBox::RejectRole)->click();
            if (!QTest::qWaitFor([&] { return answer->has_value(); }, 5000))
                return std::optional<bool>();
            return std::optional<bool>(raised && !quiet);
        };
        // The steps add up to 0, 1, 9, 10 and 19 seconds. The window comes up at 0, stays down at
        // 1 and 9, and comes up again at 10. The interval runs from the last raise and not from
        // the last question, so 19 is only 9 seconds on and stays quiet.
        QCOMPARE(askAndRefuse(0s), std::optional<bool>(true));
        QCOMPARE(askAndRefuse(1s), std::optional<bool>(false));
        QCOMPARE(askAndRefuse(8s), std::optional<bool>(false));
        QCOMPARE(askAndRefuse(1s), std::optional<bool>(true));
        QCOMPARE(askAndRefuse(9s), std::optional<bool>(false));
    }
};

QTEST_MAIN(TestDialogUtils)
#include "test_dialog_utils.moc"

#include "ui/app/frame_scheduler.h"
#include "ui/app/my_app.h"
#include "core/activity/program_state.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "log_capture.h"
#include "ui/navigation/page_stack.h"
#include "ui/window/main_window.h"
#include "ui/window/qt_window_controller.h"

#include <QTest>

#include <stdexcept>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

// Counts paint events of a window's widgets (the app root's when none is
// named), so a task can tell whether a frame had been painted before it ran.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(const QWidget *window = nullptr)
        : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (window_ ? widget->window() == window_ : qobject_cast<MyApp *>(widget->window()) != nullptr))
                ++count;
        }
        return false;
    }

private:
    const QWidget *window_;
};

// Stops paint events on their way to any widget and counts them, so a shown window gets no frame
// while this object lives.
class PaintSwallower : public QObject {
public:
    PaintSwallower() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintSwallower() override { QCoreApplication::instance()->removeEventFilter(this); }

    int swallowed = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        ++swallowed;
        // True ends the delivery, so neither a filter installed earlier nor the widget itself gets
        // the paint.
        return true;
    }
};

// Ends a task the way the data row asks: "error" throws a std::runtime_error, "other" throws an
// int, which a handler for std::exception would not catch. Any other text returns normally, so an
// empty column means a task that succeeds.
void fail(const QString &how)
{
    if (how == u"error")
        throw std::runtime_error("boom");
    if (how == u"other")
        throw 42;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void tasksRunOnceAfterTheFirstPaintStorageFirst()
    {
        PaintCounter paints;
        QStringList calls;
        QList<int> paintsBefore;
        StartupTasks tasks{
            [&] { calls << u"storage"_s; paintsBefore << paints.count; },
            [&] { calls << u"services"_s; paintsBefore << paints.count; },
        };
        StorageUtils storage;
        LanguageUtils language{storage};
        ProgramState state;
        MyApp root(language, state, tasks);

        // The event loop turns, but a hidden window paints no frame. Nothing
        // says that no frame is coming, so the test lets the scheduler's own
        // grace for an unpainted window pass, and a bit: the tasks must not
        // run on that either, since the window is not shown.
        QTest::qWait(int(FrameScheduler::unpaintedGrace.count()) * 5 / 4);
        QVERIFY(calls.isEmpty());

        QtWindowController window(root);
        MainWindow::showWhenReady(window);
        QTRY_COMPARE(calls, (QStringList{u"storage"_s, u"services"_s}));
        QVERIFY(paintsBefore.at(0) > 0);

        // More frames, a rebuild and a second home page start nothing again.
        // Actions run in the order they were scheduled: once one scheduled
        // after all that has run, anything they scheduled has too.
        root.rebuild();
        QVERIFY(root.pages().push(MyApp::homeRoute));
        root.repaint();
        bool after = false;
        root.frameScheduler().scheduleAfterNextFrame([&] { after = true; });
        QTRY_VERIFY(after);
        QCOMPARE(calls.size(), 2);
    }

    void failingTaskLeavesTheWindowUp_data()
    {
        QTest::addColumn<QString>("storageFailure");
        QTest::addColumn<QString>("servicesFailure");
        QTest::newRow("service task throws") << QString() << u"error"_s;
        QTest::newRow("storage task throws") << u"error"_s << QString();
        QTest::newRow("both throw, one not an exception class") << u"error"_s << u"other"_s;
    }
    void failingTaskLeavesTheWindowUp()
    {
        QFETCH(QString, storageFailure);
        QFETCH(QString, servicesFailure);

        test::LogCapture log;
        QStringList calls;
        StartupTasks tasks{
            [&] { calls << u"storage"_s; fail(storageFailure); },
            [&] { calls << u"services"_s; fail(servicesFailure); },
        };
        StorageUtils storage;
        LanguageUtils language{storage};
        ProgramState state;
        MyApp root(language, state, tasks);
        QtWindowController window(root);
        MainWindow::showWhenReady(window);

        QTRY_COMPARE(calls, (QStringList{u"storage"_s, u"services"_s}));
        // A failure handled later (a queued close or quit) would be among
        // what is queued by now.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(root.isVisible());
        QCOMPARE(root.size(), QSize(350, 600));

        const int failures = int(!storageFailure.isEmpty()) + int(!servicesFailure.isEmpty());
        QCOMPARE(log.lines().filter(u"[FrameScheduler] after-frame action failed"_s).size(), failures);
    }

    void actionsRunEvenIfTheShownWindowIsNeverPainted()
    {
        test::LogCapture log;
        QWidget window;
        window.resize(100, 100);
        FrameScheduler scheduler(window);
        bool ran = false;
        scheduler.scheduleAfterNextFrame([&] { ran = true; });
        // Installed after the scheduler's filter, so it sees paints first and
        // hides them, as for a window the system never exposes.
        PaintSwallower swallower;
        window.show();

        QTRY_VERIFY(ran);
        // Confirms the premise: a paint did come and was withheld, so the action cannot have been
        // set off by an ordinary frame.
        QVERIFY(swallower.swallowed > 0);
        QVERIFY(log.contains(u"FrameScheduler"_s,
                             u"window shown but not painted; running after-frame actions"_s));
    }

    void actionScheduledOnAShownWindowRunsAfterItsNextFrame()
    {
        test::LogCapture log;
        QWidget window;
        window.resize(100, 100);
        PaintCounter paints(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Its first frame is done and nothing else is queued: the next frame
        // comes only because the scheduler asks for it.
        QTRY_VERIFY(paints.count > 0);
        QCoreApplication::sendPostedEvents();

        FrameScheduler scheduler(window);
        QStringList ran;
        scheduler.scheduleAfterNextFrame([&] { ran << u"first"_s; });
        scheduler.scheduleAfterNextFrame([&] { ran << u"second"_s; });

        QTRY_COMPARE(ran, (QStringList{u"first"_s, u"second"_s}));
        QVERIFY(!log.lines().join(u'\n').contains(u"not painted"_s));
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"

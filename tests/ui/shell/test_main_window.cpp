#include "ui/app/my_app.h"
#include "core/activity/program_state.h"
#include "fake_window_controller.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "ui/window/main_window.h"
#include "ui/window/qt_window_controller.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QWindow>

using namespace ombrix;
using namespace Qt::StringLiterals;

namespace {

// Notes what the window looked like at the moment it became visible.
class ShowProbe : public QObject {
public:
    // An event filter sees the show event before the widget handles it, so the values noted are
    // those the window had on opening. Looking after the wait would not reveal a size or title set
    // too late. The probe keeps a reference, so the window must outlive it.
    explicit ShowProbe(QWidget &window)
        : window_(window)
    {
        window_.installEventFilter(this);
    }

    int shows = 0;
    QSize sizeAtShow;
    QSize minimumAtShow;
    QSize maximumAtShow;
    QString titleAtShow;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Counted because the values are overwritten at each show; a single show means they
            // are those of the first.
            ++shows;
            sizeAtShow = window_.size();
            minimumAtShow = window_.minimumSize();
            maximumAtShow = window_.maximumSize();
            titleAtShow = window_.windowTitle();
        }
        // False lets the event go on to the window, which the probe only watches.
        return false;
    }

private:
    QWidget &window_;
};

struct Shell {
    StorageUtils storage;
    LanguageUtils language{storage};
    ProgramState state;
    MyApp root{language, state, {}};
    QtWindowController window{root};
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void readyActionFixesSizeAndTitleBeforeShowing()
    {
        test::FakeWindowController controller;
        MainWindow::showWhenReady(controller);
        // Until the window is ready, nothing but the request itself may reach the controller.
        QCOMPARE(controller.calls, QStringList{u"whenReady"_s});

        controller.readyAction();
        const QStringList expected{u"whenReady"_s,           u"minimum 350x600"_s,
                                   u"maximum 350x600"_s,     u"size 350x600"_s,
                                   u"title Ombrix Desktop"_s, u"show"_s};
        QCOMPARE(controller.calls, expected);
    }

    void aLowScreenGetsAWindowAsHighAsItsWorkArea_data()
    {
        QTest::addColumn<std::optional<int>>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no screen known") << std::optional<int>() << QSize(350, 600);
        QTest::newRow("1366 x 768") << std::optional<int>(768) << QSize(350, 600);
        QTest::newRow("exactly the window") << std::optional<int>(600) << QSize(350, 600);
        QTest::newRow("a low work area") << std::optional<int>(560) << QSize(350, 560);
    }
    void aLowScreenGetsAWindowAsHighAsItsWorkArea()
    {
        QFETCH(std::optional<int>, available);
        QFETCH(QSize, size);
        test::FakeWindowController controller;
        controller.screenHeight = available;
        MainWindow::showWhenReady(controller);
        controller.readyAction();
        const QString shown = u"%1x%2"_s.arg(size.width()).arg(size.height());
        const QStringList expected{u"whenReady"_s,     u"minimum "_s + shown,     u"maximum "_s + shown,
                                   u"size "_s + shown, u"title Ombrix Desktop"_s, u"show"_s};
        QCOMPARE(controller.calls, expected);
    }

    void windowOpensOnlyAtItsFinalSizeAndTitle()
    {
        Shell shell;
        ShowProbe probe(shell.root);
        MainWindow::showWhenReady(shell.window);
        // Still hidden right after the call: the ready action needs the event loop, which the wait
        // below runs.
        QVERIFY(!shell.root.isVisible());

        QTRY_VERIFY(shell.root.isVisible());
        QCOMPARE(probe.shows, 1);
        QCOMPARE(probe.sizeAtShow, QSize(350, 600));
        QCOMPARE(probe.minimumAtShow, QSize(350, 600));
        QCOMPARE(probe.maximumAtShow, QSize(350, 600));
        QCOMPARE(probe.titleAtShow, u"Ombrix Desktop"_s);
        QVERIFY(shell.root.windowFlags().testFlag(Qt::FramelessWindowHint));
    }

    void cannotBeResized_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::newRow("smaller") << QSize(200, 300);
        QTest::newRow("larger") << QSize(800, 900);
        QTest::newRow("one pixel taller") << QSize(350, 601);
        QTest::newRow("one pixel narrower") << QSize(349, 600);
    }
    // Qt holds resize() within the minimum and maximum, and both are 350x600, so each request ends
    // there: 349x600 is raised by one pixel, 350x601 lowered by one.
    void cannotBeResized()
    {
        QFETCH(QSize, requested);
        Shell shell;
        MainWindow::showWhenReady(shell.window);
        QTRY_VERIFY(shell.root.isVisible());

        shell.root.resize(requested);
        QCOMPARE(shell.root.size(), QSize(350, 600));
        // The platform window carries the same bounds, which is what stops the
        // user from dragging an edge.
        QWindow *handle = shell.root.windowHandle();
        // The platform window exists only once the widget has been created on screen, hence the
        // wait for visibility before it is asked for.
        QVERIFY(handle);
        QCOMPARE(handle->minimumSize(), QSize(350, 600));
        QCOMPARE(handle->maximumSize(), QSize(350, 600));
    }

    void rendersScreenshot()
    {
        Shell shell;
        MainWindow::showWhenReady(shell.window);
        QTRY_VERIFY(shell.root.isVisible());

        const QString folder = QStringLiteral(OMBRIX_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + u"/main_window.png"_s;
        QVERIFY(shell.root.grab().save(path));

        // The file is read back, so the check covers what was written. It counts real pixels:
        // 350x600 at a ratio of 1, 700x1200 at 2.
        const QImage saved(path);
        QCOMPARE(saved.size(), QSize(350, 600) * shell.root.devicePixelRatio());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"

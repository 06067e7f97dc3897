#include "../window_fixture.h"
#include "ui/activity/pairing_pause_line.h"
#include "ui/home/title_strip.h"
#include "ui/home/window_button.h"
#include "ui/tray/close_to_tray.h"
#include "ui/sidebar/address_line.h"
#include "ui/sidebar/device_list_widget.h"
#include "ui/sidebar/first_run_hint.h"
#include "ui/sidebar/logo_area.h"
#include "ui/sidebar/open_library_button.h"
#include "ui/sidebar/setting_button.h"
#include "ui/sidebar/side_content_area.h"
#include "ui/widgets/asset_image.h"
#include "ui/widgets/section_heading.h"
#include "ui/app/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

using Step = std::function<void(SharedConnectData &)>;

// Position within the top-level window, so that widgets with different parents can be compared;
// the size is the widget's own.
QRect inWindow(const QWidget &widget)
{
    return QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
}

} // namespace

class TestSideBar : public QObject {
    Q_OBJECT
private slots:
    void layout()
    {
        Window window;
        auto *strip = theOne<TitleStrip>(window.root);
        auto *logo = theOne<LogoArea>(window.root);
        QVERIFY(strip && logo);
        QCOMPARE(inWindow(*strip), QRect(0, 0, 350, 32));
        QCOMPARE(window.sideBar().geometry().width(), 350);

        auto *row = logo->findChild<QWidget *>(u"logoRow"_s);
        QCOMPARE(inWindow(*row), QRect(0, 32, 350, 74));
        auto *icon = row->findChild<AssetImage *>();
        QCOMPARE(inWindow(*icon), QRect(16, 32 + 21, 32, 32));
        auto *name = row->findChild<QLabel *>(u"appName"_s);
        QCOMPARE(inWindow(*name).left(), 16 + 32 + 16);
        QCOMPARE(name->font().weight(), QFont::Bold);

        const QImage image = window.root.grab().toImage();
        const qreal scale = image.devicePixelRatio();
        QCOMPARE(image.pixelColor(QPoint(175, 32 + 74) * scale), QColor(0xE9, 0xE9, 0xEC));
        QCOMPARE(image.pixelColor(QPoint(3, 32 + 74) * scale), QColor(0xE9, 0xE9, 0xEC));
        QVERIFY(image.pixelColor(QPoint(175, 32 + 73) * scale) != QColor(0xE9, 0xE9, 0xEC));

        // The column: 16 around it and between its items, full width for the button.
        auto *content = theOne<SideContentArea>(window.root);
        const int top = inWindow(*content).top();
        QCOMPARE(top, 32 + 75);
        auto *open = theOne<OpenLibraryButton>(window.root);
        QCOMPARE(inWindow(*open), QRect(16, top + 16, 350 - 32, 42));
        QVERIFY(open->selected());
        QCOMPARE(open->icon(), u"assets/images/ic_folder.png"_s);
        auto *devices = theOne<DeviceListWidget>(window.root);
        auto *settings = theOne<SettingButton>(window.root);
        QCOMPARE(inWindow(*devices).height(), 42);
        QCOMPARE(inWindow(*settings).height(), 42);
        const QList<SectionHeading *> sectionHeadings = shown<SectionHeading>(*content);
        QCOMPARE(sectionHeadings.size(), 3);
        for (SectionHeading *heading : sectionHeadings)
            QVERIFY(QFontInfo(heading->font()).pixelSize() < QFontInfo(open->font()).pixelSize());
        QCOMPARE(sectionHeadings[0]->text(), u"Devices"_s);
        QCOMPARE(sectionHeadings[1]->text(), u"More"_s);
        QCOMPARE(sectionHeadings[2]->text(), u"Activity"_s);
        QCOMPARE(sectionHeadings[0]->font().weight(), QFont::Medium);
        QCOMPARE(sectionHeadings[0]->palette().color(QPalette::WindowText), QColor(0x66, 0x66, 0x87));
        // No phone has paired yet: the first-run hint stands under the phone row.
        FirstRunHint *hint = nullptr;
        QTRY_VERIFY((hint = theOne<FirstRunHint>(window.root)));
        const QList<QWidget *> column = {open,     sectionHeadings[0], devices, hint, sectionHeadings[1],
                                         settings, sectionHeadings[2]};
        for (qsizetype i = 1; i < column.size(); ++i)
            QCOMPARE(inWindow(*column[i]).top() - inWindow(*column[i - 1]).bottom() - 1, 16);
    }

    // Under the app's name, where phones reach this computer, as the network
    // comes and goes and in either language.
    void addressLine()
    {
        Window window;
        // The same pointer serves to the end, so the line has to survive the change of language
        // and not be replaced by a new one.
        auto *line = theOne<AddressLine>(window.root);
        QVERIFY(line);
        auto *row = theOne<LogoArea>(window.root)->findChild<QWidget *>(u"logoRow"_s);
        QVERIFY(row->isAncestorOf(line));
        QCOMPARE(line->text(), u"This computer: 192.168.1.20"_s);
        window.setAddress(u"10.0.0.7"_s);
        QCOMPARE(line->text(), u"This computer: 10.0.0.7"_s);
        // An empty address means that there is no network.
        window.setAddress({});
        QCOMPARE(line->text(), u"No network"_s);
        window.language.changeLocale(LanguageUtils::simplifiedChinese);
        settle();
        QCOMPARE(line->text(), u"未连接网络"_s);
        // The address coming back must use the language chosen meanwhile, not the one from when it
        // was last shown.
        window.setAddress(u"192.168.1.20"_s);
        QCOMPARE(line->text(), u"本机：192.168.1.20"_s);
    }

    void deviceRow_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("image");

        const QString info = u"assets/images/ic_info.png"_s;
        const QString phone = u"assets/images/ic_phone_connected.png"_s;
        // Captures by value: the steps are run later, in deviceRow(), when the arguments given
        // here are long gone.
        auto add = [](QString uuid, QString name) {
            return Step([=](SharedConnectData &devices) { devices.setConnectedDevice(uuid, name); });
        };
        auto remove = [](QString uuid) {
            return Step([=](SharedConnectData &devices) { devices.removeConnectedDevice(uuid); });
        };
        QTest::newRow("none") << QList<Step>{} << u"No Phone Connected"_s << info;
        QTest::newRow("one") << QList<Step>{add(u"a"_s, u"Pixel 8"_s)} << u"Pixel 8"_s << phone;
        QTest::newRow("two: the first") << QList<Step>{add(u"a"_s, u"Pixel 8"_s), add(u"b"_s, u"Galaxy"_s)}
                                        << u"Pixel 8"_s << phone;
        QTest::newRow("two, the first removed")
            << QList<Step>{add(u"a"_s, u"Pixel 8"_s), add(u"b"_s, u"Galaxy"_s), remove(u"a"_s)} << u"Galaxy"_s << phone;
        // The second add for "a" changes its name but not its place: it stays ahead of "b", so the
        // row shows "Pixel 9" and not "Galaxy".
        QTest::newRow("name replaced in place")
            << QList<Step>{add(u"a"_s, u"Pixel 8"_s), add(u"b"_s, u"Galaxy"_s), add(u"a"_s, u"Pixel 9"_s)}
            << u"Pixel 9"_s << phone;
        QTest::newRow("the last removed")
            << QList<Step>{add(u"a"_s, u"Pixel 8"_s), remove(u"a"_s)} << u"No Phone Connected"_s << info;
        // The tags must appear as typed, which is why the label's format has to be plain text.
        QTest::newRow("markup shown as sent") << QList<Step>{add(u"a"_s, u"<b>Ann</b>"_s)} << u"<b>Ann</b>"_s << phone;
    }
    void deviceRow()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, shown);
        QFETCH(QString, image);
        Window window;
        // These pointers are taken before the steps run, to be compared with the widgets found
        // afterwards.
        auto *open = theOne<OpenLibraryButton>(window.root);
        auto *settings = theOne<SettingButton>(window.root);
        auto *list = theOne<DeviceListWidget>(window.root);

        for (const Step &step : steps)
            step(window.devices());

        QCOMPARE(list->row()->text(), shown);
        QCOMPARE(list->row()->label()->textFormat(), Qt::PlainText);
        QCOMPARE(list->row()->image()->path(), image);
        // The two images differ in size: 16 for the info sign, 10 for the phone.
        const QSize imageSize = image.endsWith(u"ic_info.png"_s) ? QSize(16, 16) : QSize(10, 10);
        QCOMPARE(list->row()->image()->size(), imageSize);
        QCOMPARE(list->row()->label()->palette().color(QPalette::WindowText), AppTheme::colours().rowText);
        // Only the row was rebuilt.
        QCOMPARE(theOne<OpenLibraryButton>(window.root), open);
        QCOMPARE(theOne<SettingButton>(window.root), settings);
        QCOMPARE(theOne<DeviceListWidget>(window.root), list);
    }

    void phoneLineSaysWhenItLastBackedUp_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("commits");
        QTest::addColumn<QString>("line");
        // No upload, no line at all: an empty text in either language, not a count of 0.
        QTest::newRow("none yet") << u"en_us"_s << 0 << QString();
        QTest::newRow("some") << u"en_us"_s << 2 << u"Last backup 09:07 · 2 today"_s;
        QTest::newRow("none yet, Chinese") << u"zh_Hans_CN"_s << 0 << QString();
        QTest::newRow("some, Chinese") << u"zh_Hans_CN"_s << 2 << u"最近备份 09:07 · 今天 2 个"_s;
    }
    void phoneLineSaysWhenItLastBackedUp()
    {
        QFETCH(QString, locale);
        QFETCH(int, commits);
        QFETCH(QString, line);
        StorageUtils storage;
        LanguageUtils language{storage};
        language.changeLocale(locale);
        // The wall clock is fixed at 09:07 so that the text can be compared exactly; a real one
        // would change the time shown from run to run.
        BackupActivity activity(std::chrono::steady_clock::now,
                                [] { return QDateTime(QDate(2026, 5, 1), QTime(9, 7)); });
        for (int i = 0; i < commits; ++i)
            activity.uploadCommitted(u"/b/%1.jpg"_s.arg(i), u"a"_s, u"Pixel 8"_s);
        // Another phone's uploads are not this one's.
        activity.uploadCommitted(u"/b/other.jpg"_s, u"b"_s, u"Galaxy"_s);
        // With 0 commits the other phone's upload is the single one recorded, and the line for "a"
        // must still be empty; with 2 it must say 2 and not 3.
        QCOMPARE(DeviceListWidget::backupLine(activity, u"a"_s, language), line);
    }

    void theRowFollowsItsPhonesUploadsWithoutARebuild()
    {
        Window window;
        window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
        auto *list = theOne<DeviceListWidget>(window.root);
        // Kept to prove below that an upload changes this very row and does not replace it.
        IconTextRow *row = list->row();
        QCOMPARE(row->detail(), QString());

        window.activity->uploadCommitted(u"/b/1.jpg"_s, u"b"_s, u"Galaxy"_s);
        QCOMPARE(row->detail(), QString());
        window.activity->uploadCommitted(u"/b/2.jpg"_s, u"a"_s, u"Pixel 8"_s);
        QCOMPARE(list->row(), row);
        // The window's clock is not fixed here, so the expected text comes from the same function
        // that the test above checks, and just the count is spelled out.
        QCOMPARE(row->detail(), DeviceListWidget::backupLine(*window.activity, u"a"_s, window.language));
        QVERIFY(row->detail().endsWith(u" · 1 today"_s));
        // The second line has to fit into the height the row has without it.
        QCOMPARE(row->height(), 42);
        QCOMPARE(row->detailLabel()->textFormat(), Qt::PlainText);
        QVERIFY(QFontInfo(row->detailLabel()->font()).pixelSize() < QFontInfo(row->label()->font()).pixelSize());

        // A phone gone from the row takes its line along.
        window.devices().removeConnectedDevice(u"a"_s);
        QCOMPARE(list->row()->detail(), QString());
    }

    void otherAddressesOfThePhoneShowUnderIt()
    {
        Window window;
        // The third member lists the phone's other addresses; leaving it out further down means
        // that there are none.
        window.devices().setConnectedDevices({{u"a"_s, u"Pixel 8"_s, {u"192.168.1.66"_s, u"192.168.1.67"_s}}});
        auto *list = theOne<DeviceListWidget>(window.root);
        QCOMPARE(list->row()->text(), u"Pixel 8"_s);
        QCOMPARE(list->row()->detail(), u"Also seen at 192.168.1.66, 192.168.1.67"_s);
        // Before the phone's backup line, which comes back once they are gone.
        window.activity->uploadCommitted(u"/b/1.jpg"_s, u"a"_s, u"Pixel 8"_s);
        QCOMPARE(list->row()->detail(), u"Also seen at 192.168.1.66, 192.168.1.67"_s);
        window.devices().setConnectedDevices({{u"a"_s, u"Pixel 8"_s}});
        // The upload made while the addresses were showing was counted all the same, hence 1.
        QVERIFY(list->row()->detail().endsWith(u" · 1 today"_s));
    }

    void aLongNameStaysOnOneLineCutAtTheEdge()
    {
        Window window;
        const QString name = u"The phone with a name far too long for the side bar of this window"_s;
        window.devices().setConnectedDevice(u"a"_s, name);
        auto *row = theOne<DeviceListWidget>(window.root)->row();

        // The label keeps the whole name and is cut just when drawn: the name is wider than the
        // label, yet the label ends inside the window and the window stays 350 wide.
        QCOMPARE(row->text(), name);
        QVERIFY(!row->label()->wordWrap());
        QCOMPARE(row->height(), 42);
        QCOMPARE(window.root.size(), QSize(350, 600));
        QVERIFY(inWindow(*row->label()).right() < 350);
        QVERIFY(row->label()->fontMetrics().horizontalAdvance(name) > row->label()->width());
    }

    void settingsEntryTakesTapsOnlyOnItsImageAndText()
    {
        Window window;
        auto *entry = theOne<SettingButton>(window.root);
        QCOMPARE(entry->text(), u"Settings"_s);
        QCOMPARE(entry->image(), u"assets/images/ic_setting.png"_s);
        PageStack &pages = window.sideBar().pages();

        // Points in the row that lie on neither the image nor the text: near the right end, at x =
        // 20 halfway down, and in the top left corner.
        for (QPoint empty : {QPoint(entry->width() - 5, 21), QPoint(20, 21), QPoint(4, 2)}) {
            QTest::mouseClick(entry, Qt::LeftButton, {}, empty);
            QCOMPARE(pages.currentRoute(), u"/"_s);
        }
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->textRect().center());
        QCOMPARE(pages.currentRoute(), u"/settings"_s);
        // The route changes with the click but the page still slides, so each move waits for the
        // last to end before the next begins.
        QTRY_VERIFY(window.settled());
        QVERIFY(pages.pop());
        QTRY_VERIFY(window.settled());

        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->imageRect().center());
        QCOMPARE(pages.currentRoute(), u"/settings"_s);
    }

    void otherRouteNamesShowTheSideContent()
    {
        Window window;
        PageStack &pages = window.sideBar().pages();
        // An unknown route is not refused: the push succeeds and puts a second side content on top
        // of the first.
        QVERIFY(pages.push(u"/elsewhere"_s));
        QVERIFY(qobject_cast<SideContentArea *>(pages.currentPage()));
        QCOMPARE(pages.count(), 2);
    }

    // Pairing paused for some addresses: a line under the activity names
    // them in the window's language, and "Resume" ends the pauses; nothing
    // shows otherwise.
    void pairingPauseShowsALineWithResume()
    {
        Window window;
        QVERIFY(!theOne<PairingPauseLine>(window.root));
        const auto refuse = [&](const QString &address, int times) {
            for (int i = 0; i < times; ++i)
                window.pause->refused(u"s%1"_s.arg(i), QHostAddress(address));
        };
        refuse(u"192.168.1.101"_s, PairingPause::kRefusalsToPause - 1);
        QVERIFY(!theOne<PairingPauseLine>(window.root));
        refuse(u"192.168.1.102"_s, PairingPause::kRefusalsToPause);
        refuse(u"192.168.1.101"_s, 1);
        auto *line = theOne<PairingPauseLine>(window.root);
        QVERIFY(line);
        QCOMPARE(line->text(), u"Pairing paused for 192.168.1.102, 192.168.1.101 after repeated refusals"_s);
        QCOMPARE(line->resumeButton().text(), u"Resume"_s);

        window.language.changeLocale(LanguageUtils::simplifiedChinese);
        settle();
        line = theOne<PairingPauseLine>(window.root);
        QVERIFY(line);
        QCOMPARE(line->text(), u"已暂停 192.168.1.102, 192.168.1.101 的配对：多次被拒绝"_s);
        QCOMPARE(line->resumeButton().text(), u"恢复"_s);

        // Many addresses: the first few, then an ellipsis.
        for (int n = 3; n <= 6; ++n)
            refuse(u"192.168.1.10%1"_s.arg(n), PairingPause::kRefusalsToPause);
        QCOMPARE(line->text(), u"已暂停 192.168.1.102, 192.168.1.101, 192.168.1.103, … 的配对：多次被拒绝"_s);

        QTest::mouseClick(&line->resumeButton(), Qt::LeftButton);
        QVERIFY(!window.pause->isPaused());
        QVERIFY(!theOne<PairingPauseLine>(window.root));
    }

    void titleStripMovesAndMaximisesTheWindow()
    {
        Window window;
        auto *strip = theOne<TitleStrip>(window.root);

        // The first double click maximises and the second restores, so each call is recorded once
        // and the window ends as it began.
        QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(100, 10));
        QCOMPARE(window.controller.calls.filter(u"maximize"_s).size(), 1);
        QCOMPARE(window.controller.calls.filter(u"restore"_s).size(), 1);
        QVERIFY(!window.controller.maximized);

        // Where the window system takes no move, the strip moves the window.
        window.controller.systemMoves = false;
        // The pointer goes from (100, 10) to (150, 40), so the window has to end 50 further right
        // and 30 further down.
        const QPoint before = window.root.pos();
        QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(100, 10));
        QTest::mouseMove(strip, QPoint(150, 40));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(150, 40));
        QTRY_COMPARE(window.root.pos(), before + QPoint(50, 30));
        // The window system is still asked for the move, even though the strip ends up doing it.
        QVERIFY(window.controller.calls.contains(u"startSystemMove"_s));
    }

    // The frameless window has no buttons of the system's: the strip draws
    // them, named in the interface language and reachable by keyboard.
    void windowButtonsWhereTheSystemDrawsNone()
    {
        Window window;
        auto *strip = theOne<TitleStrip>(window.root);
        WindowButton *minimise = strip->minimiseButton();
        WindowButton *close = strip->closeButton();
        QVERIFY(minimise && close);
        QCOMPARE(inWindow(*close).topRight(), QPoint(349, 0));
        QCOMPARE(close->height(), 32);
        QCOMPARE(inWindow(*minimise).right() + 1, inWindow(*close).left());

        const auto name = [](QWidget *button) {
            return QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name);
        };
        QCOMPARE(name(minimise), u"Minimise"_s);
        QCOMPARE(name(close), u"Close"_s);
        window.language.changeLocale(u"zh_Hans_CN"_s);
        settle();
        QCOMPARE(name(minimise), u"最小化"_s);
        QCOMPARE(name(close), u"关闭"_s);

        QCOMPARE(minimise->focusPolicy(), Qt::TabFocus);
        minimise->setFocus(Qt::TabFocusReason);
        QTest::keyClick(minimise, Qt::Key_Space);
        QCOMPARE(window.controller.calls.filter(u"minimize"_s).size(), 1);

        // Where the system keeps its own, the strip draws none.
        FakeWindowController native;
        native.nativeButtons = true;
        TitleStrip plain(&native, &window.language);
        QVERIFY(!plain.minimiseButton() && !plain.closeButton());
    }

    // A newcomer is told what to do until a phone has paired.
    void firstRunSaysWhatToDo()
    {
        Window window;
        auto *hint = window.root.findChild<FirstRunHint *>();
        QVERIFY(hint);
        QTRY_VERIFY(!hint->shownText().isEmpty());
        QCOMPARE(hint->shownText(), u"1. Install the backup app on your phone.\n"
                                    "2. Join the same network as this computer (the same Wi-Fi).\n"
                                    "3. In the app, choose this computer (192.168.1.20)."_s);
        window.language.changeLocale(u"zh_Hans_CN"_s);
        settle();
        QTRY_VERIFY((hint = theOne<FirstRunHint>(window.root)) && !hint->shownText().isEmpty());
        QVERIFY2(hint->shownText().endsWith(u"3. 在应用中选择本机（192.168.1.20）。"_s), qPrintable(hint->shownText()));

        // A phone pairs and connects: the hint goes, for good.
        window.pair(u"a"_s, u"Pixel 8"_s);
        window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
        QTRY_COMPARE(hint->shownText(), QString());
        window.devices().removeConnectedDevice(u"a"_s);
        settle();
        QTRY_VERIFY(hint->settled());
        QVERIFY(hint->isHidden());
    }

    // A notice's "Open settings": the settings page, opened once.
    void openSettingsShowsTheSettingsPageOnce()
    {
        Window window;
        window.root.openSettings();
        QTRY_VERIFY(window.settled());
        QCOMPARE(window.sideBar().pages().currentRoute(), u"/settings"_s);
        window.root.openSettings();
        QTRY_VERIFY(window.settled());
        QCOMPARE(window.sideBar().pages().pages().size(), 2);
    }

    // On a screen lower than the window, the side content scrolls under the
    // logo; the title strip stays.
    void aLowWindowScrollsItsContent()
    {
        Window window;
        auto *scroll = window.root.findChild<QScrollArea *>(u"homeScroll"_s);
        QVERIFY(scroll);
        window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s); // no first-run hint
        settle();
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        window.root.setFixedSize(350, 400);
        QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
        QCOMPARE(inWindow(*theOne<TitleStrip>(window.root)).top(), 0);
    }

    // Close does what closing the window does: hide where a tray can bring
    // it back, else end the program.
    void closeButtonFollowsTheTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void closeButtonFollowsTheTray()
    {
        QFETCH(bool, tray);
        Window window;
        CloseToTray closing(window.root, tray);
        WindowButton *close = theOne<TitleStrip>(window.root)->closeButton();
        close->setFocus(Qt::TabFocusReason);
        // The program ends (0) only without a tray; with one it runs on
        // until something else ends it.
        QTimer::singleShot(0, close, [close] { QTest::keyClick(close, Qt::Key_Return); });
        QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QApplication::exec(), tray ? 2 : 0);
        QVERIFY(!window.root.isVisible());
    }
};

QTEST_MAIN(TestSideBar)
#include "test_side_bar.moc"

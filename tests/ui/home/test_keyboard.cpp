#include "../window_fixture.h"
#include "ui/settings/settings_page.h"
#include "ui/widgets/row_button.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

// What one press leads to: the control that has the focus then (its object
// name; empty for none), the side bar's page, the language, how many times
// the backup folder was opened, and whether uploads are sorted by month.
struct After {
    QString focused;
    QString route = u"/"_s;
    QString locale = u"en_us"_s;
    int opened = 0;
    bool sorted = false;
};

// An aggregate, so the rows can use nested braces and leave out trailing members of After: a press
// that names just the focus expects route "/", en_us, nothing opened and no sorting.
struct Press {
    Qt::Key key;
    After after;
};

// Empty both when nothing has the focus and when the focused widget has no object name, so the
// controls reached by Tab need names.
QString focusedName()
{
    const QWidget *focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QString();
}

} // namespace

// The window by keyboard alone, press by press.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void presses_data()
    {
        QTest::addColumn<QList<Press>>("presses");
        const QString settings = u"/settings"_s;
        // The title strip's window buttons come first: they stand above the rest.
        QTest::newRow("home: Tab in reading order, round again")
            << QList<Press>{{Qt::Key_Tab, {u"minimiseWindow"_s}}, {Qt::Key_Tab, {u"closeWindow"_s}},
                            {Qt::Key_Tab, {u"openLibrary"_s}},    {Qt::Key_Tab, {u"settings"_s}},
                            {Qt::Key_Tab, {u"minimiseWindow"_s}}, {Qt::Key_Backtab, {u"settings"_s}}};
        QTest::newRow("home: Enter and Space open the backup folder")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Backtab, {u"openLibrary"_s}},
                            {Qt::Key_Return, {u"openLibrary"_s, u"/"_s, u"en_us"_s, 1}},
                            {Qt::Key_Space, {u"openLibrary"_s, u"/"_s, u"en_us"_s, 2}}};
        QTest::newRow("home: Enter on Settings opens it, at its first control")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}}, {Qt::Key_Enter, {u"back"_s, settings}}};
        QTest::newRow("settings: Tab in reading order")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Space, {u"back"_s, settings}},
                            {Qt::Key_Tab, {u"locale_en_us"_s, settings}},
                            {Qt::Key_Tab, {u"locale_zh_Hans_CN"_s, settings}},
                            {Qt::Key_Tab, {u"changeFolder"_s, settings}},
                            {Qt::Key_Tab, {u"sortByDate"_s, settings}},
                            {Qt::Key_Tab, {u"startAtLogin"_s, settings}},
                            {Qt::Key_Tab, {u"quit"_s, settings}},
                            {Qt::Key_Tab, {u"openBackupFolder"_s, settings}},
                            {Qt::Key_Tab, {u"minimiseWindow"_s, settings}},
                            {Qt::Key_Tab, {u"closeWindow"_s, settings}},
                            {Qt::Key_Tab, {u"back"_s, settings}}};
        QTest::newRow("settings: a language by Space, the focus stays on it through the rebuild")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Return, {u"back"_s, settings}},
                            {Qt::Key_Tab, {u"locale_en_us"_s, settings}},
                            {Qt::Key_Tab, {u"locale_zh_Hans_CN"_s, settings}},
                            {Qt::Key_Space, {u"locale_zh_Hans_CN"_s, settings, u"zh_Hans_CN"_s}},
                            {Qt::Key_Backtab, {u"locale_en_us"_s, settings, u"zh_Hans_CN"_s}},
                            {Qt::Key_Enter, {u"locale_en_us"_s, settings}}};
        QTest::newRow("settings: the arrows move between the languages, choosing none")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Return, {u"back"_s, settings}},
                            {Qt::Key_Tab, {u"locale_en_us"_s, settings}},
                            {Qt::Key_Down, {u"locale_zh_Hans_CN"_s, settings}},
                            {Qt::Key_Down, {u"locale_zh_Hans_CN"_s, settings}},
                            {Qt::Key_Left, {u"locale_en_us"_s, settings}}};
        QTest::newRow("settings: Enter and Space turn month folders on and off")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Return, {u"back"_s, settings}},
                            {Qt::Key_Backtab, {u"closeWindow"_s, settings}},
                            {Qt::Key_Backtab, {u"minimiseWindow"_s, settings}},
                            {Qt::Key_Backtab, {u"openBackupFolder"_s, settings}},
                            {Qt::Key_Backtab, {u"quit"_s, settings}},
                            {Qt::Key_Backtab, {u"startAtLogin"_s, settings}},
                            {Qt::Key_Backtab, {u"sortByDate"_s, settings}},
                            {Qt::Key_Return, {u"sortByDate"_s, settings, u"en_us"_s, 0, true}},
                            {Qt::Key_Space, {u"sortByDate"_s, settings, u"en_us"_s, 0, false}}};
        QTest::newRow("settings: Esc goes back, to the control that opened it")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Return, {u"back"_s, settings}},
                            {Qt::Key_Tab, {u"locale_en_us"_s, settings}},
                            {Qt::Key_Escape, {u"settings"_s}},
                            {Qt::Key_Escape, {u"settings"_s}}};
        QTest::newRow("settings: the back arrow by Enter, after a change of language")
            << QList<Press>{{Qt::Key_Backtab, {u"settings"_s}},
                            {Qt::Key_Return, {u"back"_s, settings}},
                            {Qt::Key_Tab, {u"locale_en_us"_s, settings}},
                            {Qt::Key_Tab, {u"locale_zh_Hans_CN"_s, settings}},
                            {Qt::Key_Return, {u"locale_zh_Hans_CN"_s, settings, u"zh_Hans_CN"_s}},
                            {Qt::Key_Backtab, {u"locale_en_us"_s, settings, u"zh_Hans_CN"_s}},
                            {Qt::Key_Backtab, {u"back"_s, settings, u"zh_Hans_CN"_s}},
                            {Qt::Key_Return, {u"settings"_s, u"/"_s, u"zh_Hans_CN"_s}}};
    }
    void presses()
    {
        QFETCH(QList<Press>, presses);
        QTemporaryDir documents;
        Window window(documents.path());
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        QCOMPARE(focusedName(), QString());

        for (qsizetype i = 0; i < presses.size(); ++i) {
            const Press &press = presses[i];
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window.root;
            QTest::keyClick(target, press.key);
            QTRY_VERIFY(window.settled());
            const QString step = u"press %1"_s.arg(i + 1);
            QCOMPARE(focusedName() + u" "_s + step, press.after.focused + u" "_s + step);
            QCOMPARE(window.sideBar().pages().currentRoute(), press.after.route);
            QCOMPARE(window.language.locale(), press.after.locale);
            QTRY_COMPARE(window.uriOpener.opened.size(), press.after.opened);
            QCOMPARE(window.location.sortByDate(), press.after.sorted);
        }
    }

    // A mouse user gets no focus ring, and Esc works all the same.
    void escapeAfterTheMouseOpenedSettings()
    {
        Window window;
        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        auto *entry = window.root.findChild<RowButton *>(u"settings"_s);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->textRect().center());
        QTRY_VERIFY(window.settled());
        QCOMPARE(window.sideBar().pages().currentRoute(), u"/settings"_s);
        QCOMPARE(focusedName(), QString());
        // Nothing has the focus, so the key goes to the window itself: Esc must work there without
        // a focused control to pass it up.
        QTest::keyClick(&window.root, Qt::Key_Escape);
        QTRY_VERIFY(window.settled());
        QCOMPARE(window.sideBar().pages().currentRoute(), u"/"_s);
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"

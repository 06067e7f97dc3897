#include "../window_fixture.h"
#include "ui/activity/activity_section.h"
#include "core/activity/recent_backups.h"
#include "ui/sidebar/device_list_widget.h"
#include "ui/widgets/row_button.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

// Object name → name, description.
using Names = QMap<QString, QStringList>;

// A widget without an interface gives a marker text that no table entry expects, so the comparison
// shows what is missing.
QString spoken(QWidget *widget, QAccessible::Text what)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : u"<no interface>"_s;
}

// Every control Tab can reach on what `root` shows.
QList<QWidget *> controls(const QWidget &root)
{
    QList<QWidget *> found;
    // isVisibleTo() asks whether the widget would show if `root` did, so pages that are hidden
    // inside it are left out. The focus policy is a set of bits, and testing the Tab bit also
    // accepts StrongFocus.
    for (QWidget *widget : root.findChildren<QWidget *>())
        if (widget->isVisibleTo(&root) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus))
            found << widget;
    return found;
}

} // namespace

// What a screen reader says of each control, read through QAccessible as one
// would, in both languages.
class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    void namesAndDescriptions_data()
    {
        QTest::addColumn<QString>("locale");
        // For the home page, then the settings page.
        QTest::addColumn<Names>("home");
        QTest::addColumn<Names>("settings");
        QTest::addColumn<QString>("activity");
        QTest::newRow("english") << u"en_us"_s
                                 << Names{
                                        {u"openLibrary"_s,
                                         {u"Open Library"_s, u"Opens the backup folder in the file browser"_s}},
                                        {u"settings"_s, {u"Settings"_s, u"Opens the settings"_s}},
                                        {u"recentTile0"_s, {u"IMG_1.jpg"_s, u"Opens in the default viewer"_s}},
                                    }
                                 << Names{
                                        {u"back"_s, {u"Back"_s, u""_s}},
                                        {u"locale_en_us"_s, {u"English"_s, u"Switches the interface language"_s}},
                                        {u"locale_zh_Hans_CN"_s, {u"简体中文"_s, u"Switches the interface language"_s}},
                                        {u"changeFolder"_s, {u"Change…"_s, u"Chooses another backup folder"_s}},
                                        {u"sortByDate"_s, {u"Sort into month folders"_s, u""_s}},
                                    }
                                 << u"1 photo or video backed up · last at "_s;
        QTest::newRow("chinese") << u"zh_Hans_CN"_s
                                 << Names{
                                        {u"openLibrary"_s, {u"打开备份文件夹"_s, u"在文件管理器中打开备份文件夹"_s}},
                                        {u"settings"_s, {u"设置"_s, u"打开设置"_s}},
                                        {u"recentTile0"_s, {u"IMG_1.jpg"_s, u"用默认查看器打开"_s}},
                                    }
                                 << Names{
                                        {u"back"_s, {u"返回"_s, u""_s}},
                                        {u"locale_en_us"_s, {u"English"_s, u"切换界面语言"_s}},
                                        {u"locale_zh_Hans_CN"_s, {u"简体中文"_s, u"切换界面语言"_s}},
                                        {u"changeFolder"_s, {u"更改…"_s, u"选择另一个备份文件夹"_s}},
                                        {u"sortByDate"_s, {u"按月份分文件夹存放"_s, u""_s}},
                                    }
                                 << u"已备份 1 个照片和视频 · 最近一次 "_s;
    }
    void namesAndDescriptions()
    {
        QFETCH(QString, locale);
        QFETCH(Names, home);
        QFETCH(Names, settings);
        QFETCH(QString, activity);
        QTemporaryDir folder;
        const QString photo = folder.filePath(u"IMG_1.jpg"_s);
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(photo, "JPEG"));

        Window window;
        window.language.changeLocale(locale);
        settle();
        window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
        window.activity->uploadCommitted(photo, u"a"_s, u"Pixel 8"_s);
        const RecentBackups *recent = &window.state.recent;
        QTRY_VERIFY(!recent->tiles().isEmpty() && recent->tiles().first().ready);
        QTRY_VERIFY(window.tilesShowTheRecord());

        const auto check = [](const QWidget &page, const Names &expected) {
            QStringList seen;
            for (QWidget *control : controls(page)) {
                const QString name = control->objectName();
                // Every control has a name, whether this table knows it or not.
                QVERIFY2(!spoken(control, QAccessible::Name).isEmpty(), qPrintable(name));
                if (!expected.contains(name))
                    continue;
                seen << name;
                QCOMPARE(spoken(control, QAccessible::Name), expected[name][0]);
                QCOMPARE(spoken(control, QAccessible::Description), expected[name][1]);
            }
            std::sort(seen.begin(), seen.end());
            QCOMPARE(seen, expected.keys());
        };
        check(window.sideBar(), home);

        // The phone's line and the activity line are there as text.
        auto *row = theOne<DeviceListWidget>(window.root)->row();
        QCOMPARE(spoken(row->label(), QAccessible::Name), u"Pixel 8"_s);
        QVERIFY(spoken(row->detailLabel(), QAccessible::Name).contains(u"1"_s));
        auto *section = theOne<ActivitySection>(window.root);
        QVERIFY2(section->idleText().startsWith(activity), qPrintable(section->idleText()));
        bool activityRead = false;
        for (QLabel *label : section->findChildren<QLabel *>())
            activityRead |= label->isVisibleTo(section) && spoken(label, QAccessible::Name) == section->idleText();
        QVERIFY(activityRead);

        auto *entry = window.root.findChild<RowButton *>(u"settings"_s);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->textRect().center());
        QTRY_VERIFY(window.settled());
        check(*window.sideBar().pages().currentPage(), settings);
        // The chosen language is read out as checked.
        auto *chosen = window.root.findChild<QWidget *>(u"locale_"_s + locale);
        QVERIFY(QAccessible::queryAccessibleInterface(chosen)->state().checked);
        // The languages are announced as radio buttons: one excludes the other.
        for (const QString &tag : {u"en_us"_s, u"zh_Hans_CN"_s})
            QCOMPARE(
                QAccessible::queryAccessibleInterface(window.root.findChild<QWidget *>(u"locale_"_s + tag))->role(),
                QAccessible::RadioButton);
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"

#include "../window_fixture.h"
#include "ui/activity/elided_label.h"
#include "core/activity/recent_backups.h"
#include "ui/app/app_theme.h"
#include "ui/navigation/page.h"
#include "ui/settings/paired_phone_list.h"
#include "ui/settings/settings_page.h"
#include "ui/sidebar/first_run_hint.h"
#include "ui/sidebar/setting_button.h"
#include "ui/widgets/asset_image.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

using Setup = std::function<void(Window &)>;

// A common desktop text size: 10.5 points, 14 pixels at 96 DPI.
constexpr qreal kDesktopPoints = 10.5;

// A photo of a made-up landscape: sky, sun and hills in the hue of `index`.
QImage landscape(int index)
{
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Steps of 47 degrees keep neighbouring photos apart in colour: index 0 gives 190, index 3
    // gives 331, index 5 wraps from 425 to 65. The other colours are offsets from this hue, each
    // wrapped at 360 again because fromHsv() takes hues up to 359.
    const int hue = (index * 47 + 190) % 360;
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 140, 255));
    // The sun moves right with the index, from x = 300 to 930 for index 7, so with its radius of
    // 110 it stays inside the 1200 pixels.
    painter.drawEllipse(QPoint(300 + index * 90, 260), 110, 110);
    painter.setBrush(QColor::fromHsv((hue + 90) % 360, 150, 150));
    // Both hills reach below the picture's 900 pixels (560 + 700 = 1260), so only their tops show,
    // as curved ridges. The nearer one is drawn last, to cover the other.
    painter.drawEllipse(QRect(-300 + index * 40, 560, 1100, 700));
    painter.setBrush(QColor::fromHsv((hue + 110) % 360, 170, 110));
    painter.drawEllipse(QRect(400 - index * 30, 640, 1200, 700));
    return image;
}

// Eight files in a folder of their own, seven photos and a video, in the
// order they are backed up.
QStringList backedUpFiles()
{
    // Static, so the photos are painted and encoded for the first caller only. The folder has to
    // outlive every window that reads from it; it is removed with its files when the program ends.
    static QTemporaryDir folder;
    static QStringList files;
    if (!files.isEmpty())
        return files;
    for (int i = 0; i < 8; ++i) {
        // The index is padded to four digits, so 3 becomes IMG_20261214_180003.jpg. Index 4 is the
        // one video.
        const QString path = i == 4 ? folder.filePath(u"VID_20261214_183012.mp4"_s)
                                    : folder.filePath(u"IMG_20261214_18%1.jpg"_s.arg(i, 4, 10, QLatin1Char('0')));
        if (i == 4) {
            QFile video(path);
            // The length is given because the bytes start with zeros, at which a plain C string
            // would end. The literal is in two pieces because the "f" would otherwise be read as
            // one more hex digit of \x18.
            if (video.open(QIODevice::WriteOnly))
                video.write(QByteArray("\0\0\0\x18"
                                       "ftypmp42",
                                       12));
        } else {
            landscape(i).save(path, "JPEG", 85);
        }
        files << path;
    }
    return files;
}

// `count` uploads from the phone "a", the eight files over and over; the
// tiles on show once their previews are made.
void backUp(Window &window, int count)
{
    const QStringList files = backedUpFiles();
    for (int i = 0; i < count; ++i)
        window.activity->uploadCommitted(files[i % files.size()], u"a"_s, u"Pixel 8"_s);
    const RecentBackups *recent = &window.state.recent;
    QTRY_VERIFY(recent->tiles().size() == std::min<qsizetype>(count, RecentBackups::kCount) &&
                std::all_of(recent->tiles().begin(), recent->tiles().end(),
                            [](const RecentBackups::Tile &tile) { return tile.ready; }));
    QTRY_VERIFY(window.tilesShowTheRecord());
}

// Whether `widget` is inside what a scroll area scrolls.
bool scrolledIn(const QWidget *widget)
{
    // The content of a scroll area hangs below its viewport, so the walk looks for an ancestor
    // that is the viewport of its own parent. Being somewhere below the area is not enough: its
    // scroll bars are too, and they do not scroll.
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
            area && area->viewport() == parent)
            return true;
    return false;
}

// What is cut off or pushed out: a label or control narrower or lower than its
// text needs, anything outside the window, a page's column squeezed. Labels
// that shorten long texts on purpose (file names, phone names, folders) are
// left out.
QStringList clipped(const QWidget &root)
{
    QStringList found;
    // Logical pixels, like all widget geometry; the picture itself has twice as many each way.
    const QRect window(0, 0, 350, 600);
    for (QWidget *widget : root.findChildren<QWidget *>()) {
        // Widgets of pages not on show are passed over, and so are separate windows, whose
        // position says nothing about this one.
        if (!widget->isVisibleTo(&root) || widget->isWindow())
            continue;
        const QString name = QString::fromLatin1(widget->metaObject()->className()) + u" "_s + widget->objectName();
        const QRect inWindow(widget->mapTo(&root, QPoint(0, 0)), widget->size());
        // What a scroll area holds may lie above or below it, to be scrolled
        // to; never beside it (it scrolls only up and down).
        const bool scrolled = scrolledIn(widget);
        // QRect::right() is the last column inside, 349 for the window. A widget at x = 0 may thus
        // be 350 wide, while 351 is reported.
        const bool outside = scrolled ? inWindow.left() < window.left() || inWindow.right() > window.right()
                                      : !window.contains(inWindow);
        // Only the direct children of a PageStack are excused here; what they contain is still
        // measured against the window.
        if (outside && !qobject_cast<const PageStack *>(widget->parentWidget()))
            found << name + u" outside the window"_s;
        // With the Ignored policy the layout disregards the width the text asks for, so being
        // narrower is expected. Such labels are spared the height check as well.
        const bool shortens =
            widget->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored || qobject_cast<ElidedLabel *>(widget);
        if (auto *label = qobject_cast<QLabel *>(widget); label && !shortens) {
            // A wrapped label has no single width it needs, so it is asked how high its text
            // becomes at the width it got. A label on one line must have both the width and the
            // height of its size hint.
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            if ((!label->wordWrap() && label->width() < label->sizeHint().width()) || label->height() < needed)
                found << name + u" "_s + label->text();
        }
        if (qobject_cast<QAbstractButton *>(widget) &&
            (widget->width() < widget->sizeHint().width() || widget->height() < widget->sizeHint().height()))
            found << name + u" "_s + qobject_cast<QAbstractButton *>(widget)->text();
        // A layout given less height than its minimum squeezes or overlaps its items without any
        // of them leaving the window, so the checks above could miss it.
        if (auto *page = qobject_cast<Page *>(widget); page && page->layout())
            if (page->layout()->minimumSize().height() > page->height())
                found << name + u" taller than its page"_s;
    }
    return found;
}

// Clicks the side bar's entry as a user would, in the middle of its text. It does not wait for the
// window to settle; a setup that depends on the final layout waits itself.
void openSettings(Window &window)
{
    auto *entry = theOne<SettingButton>(window.sideBar());
    QTest::mouseClick(entry, Qt::LeftButton, {}, entry->textRect().center());
}

} // namespace

// Pictures for people (the README shows one), rendered as a 2× screen would
// show the window. A new state of the window is one more row.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs none of the other tests when this one fails, so no pictures with boxes are
    // saved.
    void initTestCase()
    {
        // Without a CJK font Chinese renders as boxes.
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }

    void imagesAreDrawnInDevicePixels()
    {
        for (const char *name : {"app_icon", "ic_folder", "ic_info", "ic_phone_connected", "ic_phone_away", "ic_phone",
                                 "ic_setting", "ic_back", "ic_language"}) {
            const QString path = u"assets/images/"_s + QLatin1String(name) + u".png"_s;
            const QPixmap pixmap = AssetImage::pixmap(path, QSize(16, 16), qApp->devicePixelRatio());
            QVERIFY2(!pixmap.isNull(), qPrintable(path));
            QCOMPARE(pixmap.devicePixelRatio(), 2.0);
            QCOMPARE(pixmap.size(), QSize(32, 32));
        }
    }

    void window_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Setup>("setup");
        // The desktop's scheme and text size (1.25: the desktop's "large text").
        QTest::addColumn<bool>("dark");
        QTest::addColumn<qreal>("textScale");
        const Setup noPhone = [](Window &) {};
        const Setup phone = [](Window &window) { window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s); };
        const Setup recent = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            backUp(window, 8);
        };
        const Setup uploading = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            backUp(window, 128);
            window.startUpload(u"VID_20261214_183012.mp4"_s, 400'000'000, 248'000'000);
            window.startUpload(u"IMG_4127.HEIC"_s, 3'000'000, 0);
        };
        const Setup alsoSeen = [](Window &window) {
            window.devices().setConnectedDevices({{u"a"_s, u"Pixel 8"_s, {u"192.168.1.66"_s}}});
        };
        const Setup settings = [](Window &window) { openSettings(window); };
        const Setup noNetwork = [](Window &window) { window.setAddress({}); };
        // The end of the settings page: start at login, quit, the paired phones.
        const Setup settingsEnd = [](Window &window) {
            window.pair(u"a"_s, u"Pixel 8"_s);
            window.pair(u"b"_s, u"iPad"_s);
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            openSettings(window);
            QTRY_VERIFY(window.settled());
            auto *page = qobject_cast<SettingsPage *>(window.sideBar().pages().currentPage());
            QTRY_VERIFY(theOne<PairedPhoneList>(*page)->ready());
            settle();
            page->scrollToEnd();
        };
        const Setup firewall = [](Window &window) { QVERIFY(window.showFirewallHint()); };
        const Setup folderMissing = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            window.activity->setBackupFolderState(
                {u"/media/you/Photos/Ombrix Desktop"_s, FolderProblem::DriveNotMounted, u"/media/you/Photos"_s});
        };
        const Setup folderNotMarked = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            window.activity->setBackupFolderState({u"/home/you/Pictures/Phone backup"_s, FolderProblem::NoMarker});
        };
        const Setup diskFull = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            backUp(window, 3);
            window.activity->setFreeBytes(2 * 1024 * 1024);
            window.activity->setBackupFolderFull(true);
        };
        const Setup settingsRefused = [](Window &window) {
            openSettings(window);
            auto *page = qobject_cast<SettingsPage *>(window.sideBar().pages().currentPage());
            QFuture<void> refused = page->tryFolder(u"/"_s);
            QTRY_VERIFY(refused.isFinished());
        };
        const Setup settingsFocused = [](Window &window) {
            openSettings(window);
            window.root.activateWindow();
            window.sideBar()
                .pages()
                .currentPage()
                ->findChild<QWidget *>(u"locale_zh_Hans_CN"_s)
                ->setFocus(Qt::TabFocusReason);
        };
        const Setup pairingPaused = [](Window &window) {
            // The phone that sent them paired and has gone: no first-run hint.
            window.pair(u"a"_s, u"Pixel 8"_s);
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            window.devices().removeConnectedDevice(u"a"_s);
            auto *hint = window.root.findChild<FirstRunHint *>();
            QTRY_VERIFY(hint->settled());
            QVERIFY(hint->isHidden());
            backUp(window, 3);
            for (const QString &address : {u"192.168.1.101"_s, u"192.168.1.102"_s})
                for (int i = 0; i < PairingPause::kRefusalsToPause; ++i)
                    window.pause->refused(u"s%1"_s.arg(i), QHostAddress(address));
        };
        for (const QString &locale : {u"en_us"_s, u"zh_Hans_CN"_s}) {
            const QString language = locale.left(2);
            const auto row = [&](const QString &name, const Setup &setup, bool dark = false, qreal scale = 1.0) {
                QTest::newRow(qPrintable(name + u"_"_s + language)) << locale << setup << dark << scale;
            };
            row(u"home_no_phone"_s, noPhone);
            row(u"home_no_network"_s, noNetwork);
            row(u"home_firewall"_s, firewall);
            row(u"home_phone"_s, phone);
            row(u"home_recent"_s, recent);
            row(u"home_also_seen"_s, alsoSeen);
            row(u"home_uploading"_s, uploading);
            row(u"home_folder_missing"_s, folderMissing);
            row(u"home_disk_full"_s, diskFull);
            row(u"home_folder_not_marked"_s, folderNotMarked);
            row(u"home_pairing_paused"_s, pairingPaused);
            row(u"settings"_s, settings);
            row(u"settings_end"_s, settingsEnd);
            row(u"settings_focused"_s, settingsFocused);
            row(u"settings_end_dark"_s, settingsEnd, true);
            row(u"home_recent_dark"_s, recent, true);
            row(u"home_uploading_dark"_s, uploading, true);
            row(u"settings_dark"_s, settingsRefused, true);
            row(u"home_uploading_large_text"_s, uploading, false, 1.25);
            row(u"home_recent_large_text"_s, recent, false, 1.25);
            row(u"settings_large_text"_s, settingsRefused, false, 1.25);
            row(u"settings_large_text_dark"_s, settingsFocused, true, 1.25);
        }
    }
    void window()
    {
        QFETCH(QString, locale);
        QFETCH(Setup, setup);
        QFETCH(bool, dark);
        QFETCH(qreal, textScale);
        // The desktop as the window finds it: its palette and its text size.
        QApplication::setPalette(AppTheme::palette(dark ? ColourScheme::Dark : ColourScheme::Light));
        QFont font = QApplication::font();
        font.setPointSizeF(kDesktopPoints * textScale);
        QApplication::setFont(font);
        Window window;
        QCOMPARE(AppTheme::scheme(), dark ? ColourScheme::Dark : ColourScheme::Light);
        window.language.changeLocale(locale);
        settle();
        setup(window);
        QTRY_VERIFY(window.settled());
        // The first-run hint is shown or not once the store has answered.
        for (const FirstRunHint *hint : window.root.findChildren<FirstRunHint *>())
            QTRY_VERIFY(hint->settled());
        settle();

        const QImage image = window.root.grab().toImage();
        QCOMPARE(image.size(), QSize(700, 1200));
        QCOMPARE(image.pixelColor(QPoint(175, 32 + 74) * 2), AppTheme::colours().divider);

        const QString folder = QStringLiteral(OMBRIX_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + u"/"_s + QString::fromLatin1(QTest::currentDataTag()) + u".png"_s));
        const QStringList cut = clipped(window.root);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
    }
};

int main(int argc, char **argv)
{
    // As on a 2× screen: text and icons drawn at twice the logical size.
    qputenv("QT_SCALE_FACTOR", "2");
    // Qt reads the scale factor while the application object is built, so the variable must be set
    // before this line. QTEST_MAIN leaves no place for that, hence a main() of its own.
    QApplication app(argc, argv);
    TestScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screenshots.moc"

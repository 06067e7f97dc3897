#include "../window_fixture.h"
#include "ui/activity/recent_backups.h"
#include "ui/settings/paired_phone_list.h"
#include "ui/settings/settings_page.h"
#include "ui/sidebar/setting_button.h"
#include "ui/widgets/asset_image.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFile>
#include <QLabel>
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

// A photo of a made-up landscape: sky, sun and hills in the hue of `index`.
QImage landscape(int index)
{
    QImage image(1200, 900, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const int hue = (index * 47 + 190) % 360;
    QLinearGradient sky(0, 0, 0, 900);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 30) % 360, 60, 255));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((hue + 180) % 360, 140, 255));
    painter.drawEllipse(QPoint(300 + index * 90, 260), 110, 110);
    painter.setBrush(QColor::fromHsv((hue + 90) % 360, 150, 150));
    painter.drawEllipse(QRect(-300 + index * 40, 560, 1100, 700));
    painter.setBrush(QColor::fromHsv((hue + 110) % 360, 170, 110));
    painter.drawEllipse(QRect(400 - index * 30, 640, 1200, 700));
    return image;
}

// Eight files in a folder of their own, seven photos and a video, in the
// order they are backed up.
QStringList backedUpFiles()
{
    static QTemporaryDir folder;
    static QStringList files;
    if (!files.isEmpty())
        return files;
    for (int i = 0; i < 8; ++i) {
        const QString path = i == 4 ? folder.filePath(u"VID_20261214_183012.mp4"_s)
                                    : folder.filePath(u"IMG_20261214_18%1.jpg"_s.arg(i, 4, 10, QLatin1Char('0')));
        if (i == 4) {
            QFile video(path);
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
    const auto recent = window.container.find<RecentBackups>();
    QTRY_VERIFY(recent->tiles().size() == std::min<qsizetype>(count, RecentBackups::kCount) &&
                std::all_of(recent->tiles().begin(), recent->tiles().end(),
                            [](const RecentBackups::Tile &tile) { return tile.ready; }));
    // The tiles follow the record a quarter of a second later at most.
    QTest::qWait(int(RecentBackups::kCoalesce.count()) * 2);
}

void openSettings(Window &window)
{
    auto *entry = theOne<SettingButton>(window.sideBar());
    QTest::mouseClick(entry->label(), Qt::LeftButton, {}, entry->label()->rect().center());
}

} // namespace

// Pictures for people (the README shows one), rendered as a 2× screen would
// show the window. A new state of the window is one more row.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Without a CJK font Chinese renders as boxes.
        QVERIFY(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    }

    void imagesAreDrawnInDevicePixels()
    {
        for (const char *name :
             {"app_icon", "ic_folder", "ic_info", "ic_phone_connected", "ic_setting", "ic_back", "ic_language"}) {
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
            window.activity->setBackupFolderMissing(true);
        };
        const Setup diskFull = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            backUp(window, 3);
            window.activity->setBackupFolderFull(true);
        };
        for (const QString &locale : {u"en_us"_s, u"zh_Hans_CN"_s}) {
            const QString language = locale.left(2);
            QTest::newRow(qPrintable(u"home_no_phone_"_s + language)) << locale << noPhone;
            QTest::newRow(qPrintable(u"home_no_network_"_s + language)) << locale << noNetwork;
            QTest::newRow(qPrintable(u"home_firewall_"_s + language)) << locale << firewall;
            QTest::newRow(qPrintable(u"home_phone_"_s + language)) << locale << phone;
            QTest::newRow(qPrintable(u"home_recent_"_s + language)) << locale << recent;
            QTest::newRow(qPrintable(u"home_uploading_"_s + language)) << locale << uploading;
            QTest::newRow(qPrintable(u"home_folder_missing_"_s + language)) << locale << folderMissing;
            QTest::newRow(qPrintable(u"home_disk_full_"_s + language)) << locale << diskFull;
            QTest::newRow(qPrintable(u"settings_"_s + language)) << locale << settings;
            QTest::newRow(qPrintable(u"settings_end_"_s + language)) << locale << settingsEnd;
        }
    }
    void window()
    {
        QFETCH(QString, locale);
        QFETCH(Setup, setup);
        Window window;
        window.language.changeLocale(locale);
        settle();
        setup(window);
        QTRY_VERIFY(window.settled());

        const QImage image = window.root.grab().toImage();
        QCOMPARE(image.size(), QSize(700, 1200));
        QCOMPARE(image.pixelColor(QPoint(175, 32 + 74) * 2), QColor(0xE9, 0xE9, 0xEC));

        const QString folder = QStringLiteral(OMBRIX_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(image.save(folder + u"/"_s + QString::fromLatin1(QTest::currentDataTag()) + u".png"_s));
    }
};

int main(int argc, char **argv)
{
    // As on a 2× screen: text and icons drawn at twice the logical size.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScreenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screenshots.moc"

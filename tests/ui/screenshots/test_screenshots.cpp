#include "../window_fixture.h"
#include "sidebar/setting_button.h"
#include "widgets/asset_image.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QTest>

#include <functional>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

using Setup = std::function<void(Window &)>;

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
        const Setup uploading = [](Window &window) {
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);
            for (int i = 0; i < 128; ++i)
                window.activity->uploadCommitted(u"IMG_%1.JPG"_s.arg(i));
            window.startUpload(u"VID_20261214_183012.mp4"_s, 400'000'000, 248'000'000);
            window.startUpload(u"IMG_4127.HEIC"_s, 3'000'000, 0);
        };
        const Setup settings = [](Window &window) { openSettings(window); };
        for (const QString &locale : {u"en_us"_s, u"zh_Hans_CN"_s}) {
            const QString language = locale.left(2);
            QTest::newRow(qPrintable(u"home_no_phone_"_s + language)) << locale << noPhone;
            QTest::newRow(qPrintable(u"home_phone_"_s + language)) << locale << phone;
            QTest::newRow(qPrintable(u"home_uploading_"_s + language)) << locale << uploading;
            QTest::newRow(qPrintable(u"settings_"_s + language)) << locale << settings;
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

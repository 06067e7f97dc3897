#include "ui/app/app_theme.h"
#include "ui/app/frame_scheduler.h"
#include "ui/app/my_app.h"
#include "core/common/dependency_container.h"
#include "core/connection/shared_connect_data.h"
#include "ui/home/home_page.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "log_capture.h"
#include "ui/navigation/page_stack.h"

#include <QTest>

using namespace ombrix;
using namespace Qt::StringLiterals;

class TestAppRoot : public QObject {
    Q_OBJECT
private slots:
    void connectionStateOfTheFirstBuildSurvivesRebuilds()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        DependencyContainer container;
        QVERIFY(!container.contains<SharedConnectData>());

        MyApp root(language, container, {});
        QVERIFY(container.contains<SharedConnectData>());
        const auto first = container.find<SharedConnectData>();
        first->setConnectedDevice(u"uuid-1"_s, u"Pixel 8"_s);

        root.rebuild();
        HomePage another(language, container, root.frameScheduler(), {});

        QCOMPARE(container.find<SharedConnectData>(), first);
        QCOMPARE(first->connectedDevices().size(), 1);
    }

    void theRootOpensOnlyTheHomePage()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        DependencyContainer container;
        MyApp root(language, container, {});
        PageStack &pages = root.pages();

        QCOMPARE(pages.currentRoute(), u"/"_s);
        QVERIFY(qobject_cast<HomePage *>(pages.currentPage()));

        // Settings open inside the side bar, never over the whole window.
        test::LogCapture log;
        QVERIFY(!pages.push(u"/settings"_s));
        QVERIFY(log.contains(u"PageStack"_s, u"no page for route /settings"_s));
        QCOMPARE(pages.currentRoute(), u"/"_s);
        QVERIFY(!pages.pop());
        QCOMPARE(pages.count(), 1);
    }

    void lightThemeWithBluePrimaryAndTheLanguagesLocale()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        DependencyContainer container;
        MyApp root(language, container, {});

        const QPalette palette = root.palette();
        QCOMPARE(palette.color(QPalette::Highlight), AppTheme::primary());
        QVERIFY(AppTheme::primary().blue() > AppTheme::primary().red());
        QVERIFY(palette.color(QPalette::Window).lightness() > 200);
        QVERIFY(palette.color(QPalette::WindowText).lightness() < 100);
        QCOMPARE(root.localeTag(), language.locale());
        QCOMPARE(root.localeTag(), u"en_us"_s);
    }
};

QTEST_MAIN(TestAppRoot)
#include "test_app_root.moc"

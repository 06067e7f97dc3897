/*
 * Checks the translated texts first through plain lookups and then through the object that holds
 * the current language. The lookup tests pass a key and a locale tag and compare the exact text,
 * so they need no setup, and most of them are driven by data rows. The last tests build a new
 * StorageUtils and LanguageUtils for each run, and attach signal spies and a log capture before
 * the call under test. They then compare what was stored, emitted and logged, which relies on a
 * new storage holding no language and a new LanguageUtils starting at "en_us".
 */
#include "core/i18n/app_strings.h"
#include "core/i18n/language_utils.h"
#include "log_capture.h"
#include "core/storage/storage_utils.h"

#include <QSignalSpy>
#include <QTest>

using namespace ombrix;
using ombrix::test::LogCapture;

class TestLocalisation : public QObject {
    Q_OBJECT
private slots:
    void bothTablesHoldTheSameKeys()
    {
        const auto &keys = AppStrings::keys();
        QCOMPARE(keys.size(), size_t(2));
        QVERIFY(keys.contains("en_US") && keys.contains("zh_CN"));
        const auto &english = keys.at("en_US");
        const auto &chinese = keys.at("zh_CN");
        // Equal sizes, together with the loop that finds each English key in the Chinese table,
        // prove that the key sets are the same, so no second loop over the Chinese keys is needed.
        QCOMPARE(english.size(), chinese.size());
        for (const auto &[key, text] : english) {
            QVERIFY2(chinese.contains(key), qPrintable(key));
            QVERIFY(!text.isEmpty() && !chinese.at(key).isEmpty());
        }
        // Every key the program looks up is in both.
        QCOMPARE(english.size(), AppStrings::knownKeys().size());
    }

    // The ten texts of the pairing and the side bar, word for word.
    void originalTexts()
    {
        // Each entry maps a key to its English text first and its Chinese text second. Changing
        // the wording in a table therefore means changing it here too.
        const std::map<QString, std::pair<QString, QString>> texts{
            {"open_library", {"Open Library", "打开备份文件夹"}},
            {"device_title", {"Devices", "设备"}},
            {"more_title", {"More", "更多"}},
            {"settings_title", {"Settings", "设置"}},
            {"language_title", {"Language", "语言"}},
            {"no_connected_device", {"No Phone Connected", "未连接手机"}},
            {"connect_request_dialog_title", {"Connection request", "连接请求"}},
            {"connect_request_dialog_content",
             {"@deviceName is requesting to connect with Ombrix Desktop", "@deviceName正在请求与Ombrix Desktop连接"}},
            {"connect_request_dialog_allow_button", {"Allow", "允许"}},
            {"connect_request_dialog_refuse_button", {"Refuse", "拒绝"}},
        };
        for (const auto &[key, both] : texts) {
            QCOMPARE(AppStrings::keys().at("en_US").at(key), both.first);
            QCOMPARE(AppStrings::keys().at("zh_CN").at(key), both.second);
        }
    }

    // The part of the tag before the first underscore picks the table: "en_us", "en_US" and "en"
    // all give English, and "zh_Hans_CN" and "zh" both give Chinese. That part is compared with
    // its case, so "EN_us" finds nothing. When no table or no key matches, the key itself comes
    // back as the text.
    void lookup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_us") << "language_title"
                               << "en_us"
                               << "Language";
        QTest::newRow("zh_Hans_CN") << "language_title"
                                    << "zh_Hans_CN"
                                    << "语言";
        QTest::newRow("table name as tag") << "language_title"
                                           << "en_US"
                                           << "Language";
        QTest::newRow("language part only") << "language_title"
                                            << "en"
                                            << "Language";
        QTest::newRow("zh alone") << "no_connected_device"
                                  << "zh"
                                  << "未连接手机";
        // An unknown language does not fall back to English: the caller gets "language_title", not
        // "Language".
        QTest::newRow("no such language: no fallback") << "language_title"
                                                       << "fr"
                                                       << "language_title";
        QTest::newRow("empty tag") << "language_title"
                                   << ""
                                   << "language_title";
        QTest::newRow("language part is case-sensitive") << "language_title"
                                                         << "EN_us"
                                                         << "language_title";
        QTest::newRow("missing key") << "foo"
                                     << "en_us"
                                     << "foo";
        QTest::newRow("title") << "connect_request_dialog_title"
                               << "zh_Hans_CN"
                               << "连接请求";
        QTest::newRow("allow") << "connect_request_dialog_allow_button"
                               << "en_us"
                               << "Allow";
        QTest::newRow("refuse") << "connect_request_dialog_refuse_button"
                                << "zh_Hans_CN"
                                << "拒绝";
    }
    void lookup()
    {
        QFETCH(QString, key);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::text(key, locale), expected);
    }

    void parameters_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // The text marks its placeholder with "@", while the parameter passed in parameters() is
        // named "deviceName" without it.
        const QString content = "connect_request_dialog_content";
        QTest::newRow("english") << content << "en_us"
                                 << "Pixel 8"
                                 << "Pixel 8 is requesting to connect with Ombrix Desktop";
        // The placeholder is followed directly by a Chinese character, with no space to end it. A
        // replacement that looked for a word boundary after the name could miss it.
        QTest::newRow("chinese, no spaces") << content << "zh_Hans_CN"
                                            << "Pixel 8"
                                            << "Pixel 8正在请求与Ombrix Desktop连接";
        // An empty value still replaces the placeholder, so the space that followed it becomes the
        // first character of the result.
        QTest::newRow("empty name") << content << "en_us"
                                    << ""
                                    << " is requesting to connect with Ombrix Desktop";
        // This key is in neither table, so the lookup returns it as the text and the parameters
        // are then filled into it. That makes it possible to test two placeholders without adding
        // a text to the tables.
        QTest::newRow("every occurrence") << "@deviceName and @deviceName"
                                          << "en_us"
                                          << "A"
                                          << "A and A";
        // The inserted value has the form of a placeholder itself and must stay as it is. Scanning
        // the result again after a replacement would alter such a name, or never end.
        QTest::newRow("a value is not looked at again") << content << "en_us"
                                                        << "@deviceName"
                                                        << "@deviceName is requesting to connect with Ombrix Desktop";
    }
    void parameters()
    {
        QFETCH(QString, key);
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(AppStrings::text(key, locale, {{"deviceName", name}}), expected);
    }

    void plural_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        // English uses the singular form for exactly 1; 0, 2 and 21 all take the plural. The row
        // for 21 guards against a rule based on the last digit, which some other languages have.
        // Chinese has the same wording for 1 and 2.
        const QString line = "activity_backed_up";
        QTest::newRow("en 0") << line << "en_us" << 0 << "0 photos and videos backed up · last at 9:05";
        QTest::newRow("en 1") << line << "en_us" << 1 << "1 photo or video backed up · last at 9:05";
        QTest::newRow("en 2") << line << "en_us" << 2 << "2 photos and videos backed up · last at 9:05";
        QTest::newRow("en 21") << line << "en_us" << 21 << "21 photos and videos backed up · last at 9:05";
        QTest::newRow("zh 1") << line << "zh_Hans_CN" << 1 << "已备份 1 个照片和视频 · 最近一次 9:05";
        QTest::newRow("zh 2") << line << "zh_Hans_CN" << 2 << "已备份 2 个照片和视频 · 最近一次 9:05";
        QTest::newRow("notice en 1") << "notify_backed_up_no_phone"
                                     << "en_us" << 1 << "1 photo or video backed up";
        QTest::newRow("notice en 3") << "notify_backed_up_no_phone"
                                     << "en_us" << 3 << "3 photos and videos backed up";
        QTest::newRow("notice zh 1") << "notify_backed_up_no_phone"
                                     << "zh_Hans_CN" << 1 << "已备份 1 个照片和视频";
        // A key with a single form still works through plural(): the count 1 and the time are both
        // filled into the one text.
        QTest::newRow("a text without plural forms") << "device_last_backup"
                                                     << "en_us" << 1 << "Last backup 9:05 · 1 today";
        // With no table for the language, the result is the plain key, with no plural suffix and
        // no count added.
        QTest::newRow("no such language") << line << "fr" << 1 << line;
    }
    void plural()
    {
        QFETCH(QString, key);
        QFETCH(QString, locale);
        QFETCH(int, count);
        QFETCH(QString, expected);
        // Every row gets the time, including the notice rows whose texts do not show it, so a
        // parameter that the text does not use must be ignored.
        QCOMPARE(AppStrings::plural(key, locale, count, {{"time", "9:05"}}), expected);
    }

    // The table names the languages; the stored tags of the two first ones
    // stay as they were.
    void languagesAreTheTablesBuilt()
    {
        const auto &languages = AppStrings::languages();
        // The size comes first because a failed QCOMPARE leaves the function, which keeps the
        // indexing below within bounds.
        QCOMPARE(languages.size(), size_t(2));
        QCOMPARE(languages[0].table, QString("en_US"));
        QCOMPARE(languages[0].tag, QString("en_us"));
        QCOMPARE(languages[0].name, QString("English"));
        // The table name and the tag are separate values: the texts are found under "zh_CN", while
        // "zh_Hans_CN" is what gets stored and passed around. The order of the list is fixed as
        // well, with English at index 0.
        QCOMPARE(languages[1].table, QString("zh_CN"));
        QCOMPARE(languages[1].tag, QString("zh_Hans_CN"));
        QCOMPARE(languages[1].name, QString("简体中文"));
    }

    void changeLocaleRebuildsSavesAndLogs()
    {
        StorageUtils storage;
        LanguageUtils language(storage);
        QSignalSpy rebuilds(&language, &LanguageUtils::rebuildRequested);
        QSignalSpy changes(&language, &LanguageUtils::localeChanged);
        LogCapture log;

        language.changeLocale("zh_Hans_CN");
        QCOMPARE(language.displayLocale(), QString("zh_Hans_CN"));
        QCOMPARE(language.locale(), QString("zh_Hans_CN"));
        // text() takes no locale here, so this shows that the lookup follows the language just
        // chosen.
        QCOMPARE(language.text("settings_title"), QString("设置"));
        QCOMPARE(storage.read("key_locale"), QString("zh_Hans_CN"));
        QCOMPARE(rebuilds.size(), 1);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(log.lines(), QStringList{"[LanguageUtils] saveLocale: zh_Hans_CN"});

        // The current language again: rebuilt, saved and logged all the same.
        language.changeLocale("zh_Hans_CN");
        QCOMPARE(rebuilds.size(), 2);
        // localeChanged stays at one because the value did not change, while rebuildRequested
        // fires for each call. Code that must react to every choice has to listen to the latter.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(log.lines().size(), 2);
    }

    // The first log line lists the keys found in storage. The second shows the stored tag and then
    // the current one, "en_us" for a new object. The "update locale" line follows only when a tag
    // is stored and differs from the current one.
    void refreshLocale_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<QString>("locale");
        // A null QString means that nothing is written to storage before the refresh, and the log
        // then shows "null" in place of a tag.
        QTest::newRow("nothing stored") << QString()
                                        << QStringList{"[LanguageUtils] refreshLocale get box info ()",
                                                       "[LanguageUtils] refreshLocale null, en_us"}
                                        << "en_us";
        QTest::newRow("current language") << "en_us"
                                          << QStringList{"[LanguageUtils] refreshLocale get box info (key_locale)",
                                                         "[LanguageUtils] refreshLocale en_us, en_us"}
                                          << "en_us";
        QTest::newRow("chinese") << "zh_Hans_CN"
                                 << QStringList{"[LanguageUtils] refreshLocale get box info (key_locale)",
                                                "[LanguageUtils] refreshLocale zh_Hans_CN, en_us",
                                                "[LanguageUtils] update locale: zh_Hans_CN"}
                                 << "zh_Hans_CN";
        // The stored tag is not checked against the known languages: "fr" becomes the current
        // locale although no table matches it.
        QTest::newRow("unknown tag applied unchanged")
            << "fr"
            << QStringList{"[LanguageUtils] refreshLocale get box info (key_locale)",
                           "[LanguageUtils] refreshLocale fr, en_us", "[LanguageUtils] update locale: fr"}
            << "fr";
    }
    void refreshLocale()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, logged);
        QFETCH(QString, locale);
        StorageUtils storage;
        if (!stored.isNull())
            storage.write("key_locale", stored);
        LanguageUtils language(storage);
        QSignalSpy rebuilds(&language, &LanguageUtils::rebuildRequested);
        // The capture starts after the storage is filled and the object is built, so the
        // comparison covers only the lines that refreshLocale() writes.
        LogCapture log;
        language.refreshLocale();
        QCOMPARE(log.lines(), logged);
        QCOMPARE(language.locale(), locale);
        QCOMPARE(language.displayLocale(), locale);
        // The object starts at "en_us", so a rebuild is due only in the rows that end with another
        // language.
        QCOMPARE(rebuilds.size(), locale == "en_us" ? 0 : 1);
        QCOMPARE(storage.saveCount(), 0); // applying is not choosing: nothing is saved
    }
};

// This main creates a QCoreApplication, so the test runs without a display. The .moc include below
// it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLocalisation)
#include "test_localisation.moc"

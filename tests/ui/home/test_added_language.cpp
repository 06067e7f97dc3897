/*
 * Checks that a language added as a translation file alone turns up in the string tables and on
 * the settings page. The first test asks AppStrings directly for the list, single texts and
 * plurals; the second opens the settings in a real window, picks the language and follows the
 * choice into the current locale and the storage.
 */
#include "../window_fixture.h"
#include "core/i18n/app_strings.h"
#include "ui/settings/locale_entry.h"
#include "ui/widgets/normal_button.h"
#include "ui/widgets/row_button.h"

#include <QTest>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

// This test's build adds a third language from a small Linguist file
// (ombrix_de.ts beside it), as a volunteer would: nothing else names it.
class TestAddedLanguage : public QObject {
    Q_OBJECT
private slots:
    void theNewFileIsALanguage()
    {
        QStringList tables;
        // Table, tag and name are joined because they can differ: Chinese has the table zh_CN but
        // the tag zh_Hans_CN. The comparison also fixes the order.
        for (const AppStrings::Language &language : AppStrings::languages())
            tables << language.table + u"="_s + language.tag + u"="_s + language.name;
        QCOMPARE(tables, (QStringList{u"de=de=Deutsch"_s, u"en_US=en_us=English"_s, u"zh_CN=zh_Hans_CN=简体中文"_s}));

        QCOMPARE(AppStrings::text(u"settings_title"_s, u"de"_s), u"Einstellungen"_s);
        // A regional tag without a table of its own falls back to its language, here from de_AT to
        // de.
        QCOMPARE(AppStrings::text(u"settings_title"_s, u"de_AT"_s), u"Einstellungen"_s);
        // What it does not translate shows its key, as in any table.
        QCOMPARE(AppStrings::text(u"more_title"_s, u"de"_s), u"more_title"_s);
        // The count picks the form and is put into the text: 1 gives "Foto oder Video", 4 gives
        // "Fotos und Videos".
        QCOMPARE(AppStrings::plural(u"notify_backed_up_no_phone"_s, u"de"_s, 1), u"1 Foto oder Video gesichert"_s);
        QCOMPARE(AppStrings::plural(u"notify_backed_up_no_phone"_s, u"de"_s, 4), u"4 Fotos und Videos gesichert"_s);
    }

    void theSettingsPageOffersIt()
    {
        Window window;
        auto *entry = window.root.findChild<RowButton *>(u"settings"_s);
        QTest::mouseClick(entry, Qt::LeftButton, {}, entry->textRect().center());
        QTRY_VERIFY(window.settled());
        QStringList titles;
        for (LocaleEntry *language : shown<LocaleEntry>(window.root))
            titles << language->button()->title();
        QCOMPARE(titles, (QStringList{u"Deutsch"_s, u"English"_s, u"简体中文"_s}));

        // The first entry is Deutsch, as the list compared just above has shown.
        auto *deutsch = shown<LocaleEntry>(window.root).first()->button();
        QTest::mouseClick(deutsch, Qt::LeftButton, {}, QPoint(20, 20));
        settle();
        QCOMPARE(window.language.locale(), u"de"_s);
        QCOMPARE(window.storage.read(u"key_locale"_s), u"de"_s);
        // The entry is looked up again, so the check holds even if the change of language rebuilt
        // the list.
        QVERIFY(shown<LocaleEntry>(window.root).first()->button()->selected());
    }
};

QTEST_MAIN(TestAddedLanguage)
#include "test_added_language.moc"

#include "../window_fixture.h"
#include "log_capture.h"
#include "ui/settings/locale_entry.h"
#include "ui/settings/paired_phone_list.h"
#include "ui/settings/program_rows.h"
#include "ui/settings/settings_page.h"
#include "ui/sidebar/device_list_widget.h"
#include "ui/sidebar/open_library_button.h"
#include "ui/sidebar/setting_button.h"
#include "ui/sidebar/side_content_area.h"
#include "ui/widgets/normal_button.h"
#include "ui/app/qt_translations.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/section_heading.h"

#include "core/control/launch_options.h"
#include "ui/settings/about_section.h"
#include "ui/settings/folder_choice.h"

#include "ui/widgets/asset_image.h"
#include "ui/widgets/icon_text_row.h"

#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QSignalSpy>
#include <QDir>
#include <QFileDialog>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

// The side bar with its settings page open and done sliding in.
struct SettingsOpen : Window {
    // Clicks the middle of the text, because the entry ignores clicks on its empty parts. A slide
    // that does not end gives just a warning here, and the test body runs on.
    SettingsOpen()
    {
        QTest::mouseClick(settingButton(), Qt::LeftButton, {}, settingButton()->textRect().center());
        if (!QTest::qWaitFor([this] { return settled(); }))
            qWarning("settings page still sliding");
    }

    SettingButton *settingButton() const { return theOne<SettingButton>(sideBar()); }
    // Null unless the settings page is the current one; entry(), title() and tap() use the result
    // unchecked, so they need the page open.
    SettingsPage *page() const { return qobject_cast<SettingsPage *>(sideBar().pages().currentPage()); }
    // Finds an entry by the name it shows. Both languages are named in their own tongue, so the
    // same title works before and after a switch. Null when no entry matches.
    NormalButton *entry(const QString &title) const
    {
        for (LocaleEntry *entry : shown<LocaleEntry>(*page()))
            if (entry->button()->title() == title)
                return entry->button();
        return nullptr;
    }
    // Found by object name, since the text itself changes with the language.
    QString title() const { return page()->findChild<IconTextRow *>(u"languageTitle"_s)->text(); }
    // Settles before returning, so the caller can read the rebuilt page at once. The title must
    // belong to an entry.
    void tap(const QString &title) const
    {
        QTest::mouseClick(entry(title), Qt::LeftButton, {}, QPoint(20, 20));
        settle();
    }
};

// Keeps the order in which shown() gives the headings; the callers compare whole lists.
QStringList sectionHeadings(const QWidget &content)
{
    QStringList texts;
    for (SectionHeading *heading : shown<SectionHeading>(content))
        texts << heading->text();
    return texts;
}

} // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT
private slots:
    void highlightFollowsTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("english");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::newRow("en_us") << u"en_us"_s << true << false << u"Language"_s;
        QTest::newRow("zh_Hans_CN") << u"zh_Hans_CN"_s << false << true << u"语言"_s;
        // The texts and the highlight go by different rules: "en_US" still gives English texts,
        // but the highlight wants the exact tag "en_us", so neither entry is selected.
        QTest::newRow("another English tag") << u"en_US"_s << false << false << u"Language"_s;
        // Without texts for the language the key itself is shown.
        QTest::newRow("neither language") << u"fr"_s << false << false << u"language_title"_s;
    }
    void highlightFollowsTheChosenLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(bool, english);
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        SettingsOpen window;
        // Set directly and not by a tap, as two of the rows use locales that have no entry to tap.
        window.language.changeLocale(locale);
        settle();

        QVERIFY(window.page());
        QVERIFY(window.entry(u"English"_s) && window.entry(u"简体中文"_s));
        QCOMPARE(window.entry(u"English"_s)->selected(), english);
        QCOMPARE(window.entry(u"简体中文"_s)->selected(), chinese);
        QVERIFY(!window.entry(u"English"_s)->icon());
        QCOMPARE(window.title(), title);
    }

    void tappingAnEntrySwitchesAndStoresTheLanguage()
    {
        SettingsOpen window;
        // Starts after the page was first built, so a "build locale" line found below comes from
        // the tap.
        LogCapture log;
        window.tap(u"简体中文"_s);

        QCOMPARE(window.language.locale(), u"zh_Hans_CN"_s);
        // A missing key reads as an empty string here and fails the comparison.
        QCOMPARE(window.storage.read(u"key_locale"_s).value_or(QString()), u"zh_Hans_CN"_s);
        QVERIFY(window.entry(u"简体中文"_s)->selected());
        QVERIFY(!window.entry(u"English"_s)->selected());
        QCOMPARE(window.title(), u"语言"_s);
        QVERIFY(log.contains(u"SettingsPage"_s, u"build locale zh_Hans_CN"_s));

        // The chosen entry again: saved and rebuilt all the same, highlight kept.
        log.clear();
        window.tap(u"简体中文"_s);
        QVERIFY(log.contains(u"LanguageUtils"_s, u"saveLocale: zh_Hans_CN"_s));
        QVERIFY(log.contains(u"SettingsPage"_s, u"build locale zh_Hans_CN"_s));
        QVERIFY(window.entry(u"简体中文"_s)->selected());
        // Still two: the rebuild replaces the entries and does not add to them.
        QCOMPARE(shown<LocaleEntry>(*window.page()).size(), 2);
    }

    void languageSwitchRetranslatesEveryVisibleText_data()
    {
        QTest::addColumn<bool>("phone");
        QTest::newRow("no phone") << false;
        QTest::newRow("a phone connected") << true;
    }
    void languageSwitchRetranslatesEveryVisibleText()
    {
        QFETCH(bool, phone);
        SettingsOpen window;
        if (phone)
            window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);

        window.tap(u"简体中文"_s);

        // The page stays open through the rebuild.
        QVERIFY(window.page());
        QCOMPARE(window.title(), u"语言"_s);
        // The first page of the stack is the side content, lying under the settings. The pointer
        // is used again after the second switch, so this widget has to outlive both and change its
        // texts in place or in its children.
        auto *content = qobject_cast<SideContentArea *>(window.sideBar().pages().pages().first());
        QCOMPARE(sectionHeadings(*content), (QStringList{u"设备"_s, u"更多"_s, u"活动"_s}));
        QCOMPARE(theOne<OpenLibraryButton>(*content)->title(), u"打开备份文件夹"_s);
        QCOMPARE(theOne<SettingButton>(*content)->text(), u"设置"_s);
        // A phone's name is shown as it is in either language; the text for no phone is
        // translated.
        QCOMPARE(theOne<DeviceListWidget>(*content)->row()->text(), phone ? u"Pixel 8"_s : u"未连接手机"_s);
        QCOMPARE(window.root.findChild<QLabel *>(u"appName"_s)->text(), u"Ombrix Desktop"_s);

        window.tap(u"English"_s);
        QCOMPARE(sectionHeadings(*content), (QStringList{u"Devices"_s, u"More"_s, u"Activity"_s}));
        QCOMPARE(theOne<DeviceListWidget>(*content)->row()->text(), phone ? u"Pixel 8"_s : u"No Phone Connected"_s);
    }

    // A refused folder says why, in the interface's language, and changes
    // nothing; an accepted one is shown and kept with the preferences, as is
    // the month-folder switch.
    void folderRowsShowAndKeepTheChoice()
    {
        SettingsOpen window;
        // Used just until the first tap below, which rebuilds the page; from there on
        // window.page() is asked each time.
        SettingsPage &page = *window.page();
        QCOMPARE(page.folderText(), u"/home/you/Documents/Ombrix Desktop"_s);
        QVERIFY(page.refusalText().isEmpty());
        QVERIFY(!page.sortsByDate());

        // The check gives its answer through a future, so the event loop has to run until it is
        // finished before the page is read.
        QFuture<void> refused = page.tryFolder(u"/"_s);
        QTRY_VERIFY(refused.isFinished());
        QCOMPARE(page.refusalText(), u"This is a system folder"_s);
        QCOMPARE(page.folderText(), u"/home/you/Documents/Ombrix Desktop"_s);
        // A refused folder leaves the key absent, not merely unchanged.
        QVERIFY(!window.storage.read(BackupLocation::folderKey));
        // The refusal must survive the rebuild and come back in the new language, so a text fixed
        // at the time of the refusal would not do.
        window.tap(u"简体中文"_s);
        QCOMPARE(window.page()->refusalText(), u"这是系统文件夹"_s);
        window.tap(u"English"_s);

        QTemporaryDir dir;
        QFuture<void> accepted = window.page()->tryFolder(dir.path());
        QTRY_VERIFY(accepted.isFinished());
        // An accepted folder also clears the refusal left by the one before.
        QVERIFY(window.page()->refusalText().isEmpty());
        QCOMPARE(window.page()->folderText(), dir.path());
        QCOMPARE(window.location.current(), dir.path());
        QCOMPARE(window.storage.read(BackupLocation::folderKey), dir.path());

        window.page()->setSortByDate(true);
        QVERIFY(window.page()->sortsByDate());
        QVERIFY(window.location.sortByDate());
        QCOMPARE(window.storage.read(BackupLocation::sortByDateKey), u"true"_s);
    }

    // For desktops without a tray: the autostart entry and quitting.
    // "Use this folder" asks first, naming the folder; yes gives it a new
    // marker and makes it the backup folder again.
    void useThisFolderAsksThenTakesTheFolder()
    {
        QTemporaryDir dir;
        const QString drive = dir.path() + u"/Drive"_s;
        StorageUtils storage(dir.path());
        BackupLocation location(dir.path() + u"/Ombrix Desktop"_s, dir.path() + u"/Thumbnails/"_s);
        QVERIFY(QDir().mkpath(drive));
        const BackupFolderCheck::Checked checked = BackupFolderCheck::createAndMark(drive, location.thumbnailsFolder());
        location.choose(*checked.folder, checked.markerId, storage);
        QVERIFY(QFile::remove(drive + u"/.ombrix-backup-folder"_s));
        QCOMPARE(location.markAndCheckAvailability().problem, FolderProblem::NoMarker);

        LanguageUtils language{storage};
        QWidget window;
        window.show();
        FolderChoice choice(language, location, storage, &window);
        QSignalSpy tried(&choice, &FolderChoice::tried);
        for (const bool yes : {false, true}) {
            choice.useCurrent();
            auto *box = qobject_cast<QMessageBox *>(choice.question());
            QVERIFY(box);
            QVERIFY2(box->text().contains(drive), qPrintable(box->text()));
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QAbstractButton *answer = yes ? box->findChild<QPushButton *>(u"useThisFolder"_s)
                                          : static_cast<QAbstractButton *>(box->escapeButton());
            QVERIFY(answer);
            answer->click();
        }
        QTRY_COMPARE(tried.size(), 1);
        QVERIFY(location.markAndCheckAvailable());
        QVERIFY(location.markerId(drive) != checked.markerId);
    }

    // A refused folder: the settings page words the reason under the folder;
    // the home page's notice has nowhere to, so a box says it.
    void aRefusalIsShownWhereItWasChosen()
    {
        QTemporaryDir dir;
        StorageUtils storage(dir.path());
        BackupLocation location(dir.path() + u"/Ombrix Desktop"_s, dir.path() + u"/Thumbnails/"_s);
        LanguageUtils language{storage};
        QWidget window;
        window.show();
        for (const auto refusals : {FolderChoice::Refusals::ShownByOwner, FolderChoice::Refusals::InABox}) {
            FolderChoice choice(language, location, storage, &window, refusals);
            QSignalSpy tried(&choice, &FolderChoice::tried);
            choice.tryFolder(u"/"_s);
            QTRY_COMPARE(tried.size(), 1);
            QCOMPARE(choice.refusal(), language.text(u"settings_folder_system"_s));
            auto *box = qobject_cast<QMessageBox *>(choice.question());
            QCOMPARE(box != nullptr, refusals == FolderChoice::Refusals::InABox);
            if (box) {
                QCOMPARE(box->text(), choice.refusal());
                QCOMPARE(box->textFormat(), Qt::PlainText);
                box->defaultButton()->click();
            }
        }
        QVERIFY(location.current() != u"/"_s);
    }

    // "About": the version, the licence, and each place the program keeps
    // files, with a button that opens its folder.
    void aboutSaysWhatAndWhere()
    {
        StorageUtils storage;
        LanguageUtils language{storage};
        FakeUriOpener opener;
        BackupFolderOpener folders([] { return std::optional<QString>(u"/home/you/Documents"_s); }, opener);
        BackupLocation location(u"/home/you/Documents/Ombrix Desktop"_s,
                                u"/home/you/Documents/Amber Lens/Thumbnails/"_s);
        AppServices services;
        services.location = &location;
        services.backupFolder = &folders;
        services.files = &opener;
        services.catalogueFile = u"/home/you/.local/share/Ombrix Desktop/default.sqlite"_s;
        services.preferencesFile = u"/home/you/Documents/OmbrixStorage.gs"_s;
        AboutSection about(language, services);
        QCOMPARE(about.shownPlaces(),
                 (QStringList{u"Backup folder | /home/you/Documents/Ombrix Desktop"_s,
                              u"Catalogue | /home/you/.local/share/Ombrix Desktop/default.sqlite"_s,
                              u"Preferences | /home/you/Documents/OmbrixStorage.gs"_s}));
        QStringList texts;
        for (const QLabel *label : about.findChildren<QLabel *>())
            texts << label->text();
        QVERIFY(texts.contains(LaunchOptions::versionText()));
        QVERIFY(texts.contains(u"No licence has been chosen yet: all rights are reserved by the copyright holders."_s));

        auto *catalogue = about.findChild<NormalButton *>(u"openCatalogueFolder"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(catalogue)->text(QAccessible::Name), u"Open Catalogue"_s);
        catalogue->click();
        about.findChild<NormalButton *>(u"openPreferencesFolder"_s)->click();
        about.findChild<NormalButton *>(u"openBackupFolder"_s)->click();
        QTRY_COMPARE(opener.opened.size(), 3);
        QCOMPARE(opener.opened[0], QUrl::fromLocalFile(u"/home/you/.local/share/Ombrix Desktop"_s));
        QCOMPARE(opener.opened[1], QUrl::fromLocalFile(u"/home/you/Documents"_s));
        QVERIFY(opener.opened[2].toLocalFile().startsWith(u"/home/you/Documents/Ombrix Desktop"_s));
    }

    // For desktops without a tray: the autostart entry and quitting.
    void startAtLoginAndQuit()
    {
        SettingsOpen window;
        auto *rows = theOne<ProgramRows>(*window.page());
        QVERIFY(rows && rows->startAtLogin() && rows->quit());
        QCOMPARE(rows->startAtLogin()->text(), u"Start at login"_s);
        QVERIFY(!rows->startAtLogin()->isChecked());

        // The autostart file is the state itself: the first click must create it, the second
        // remove it, and the box has to agree with the disk after both.
        rows->startAtLogin()->click();
        QVERIFY(QFile::exists(window.autostart.filePath()));
        QVERIFY(rows->startAtLogin()->isChecked());
        rows->startAtLogin()->click();
        QVERIFY(!QFile::exists(window.autostart.filePath()));
        QVERIFY(!rows->startAtLogin()->isChecked());

        // Made elsewhere (the tray menu, the desktop's settings): shown at the next build.
        QVERIFY(window.autostart.enable());
        // Enabled behind the page's back. The tap on English changes no language but builds the
        // page again, and that is when the box reads the file.
        window.tap(u"English"_s);
        QVERIFY(theOne<ProgramRows>(*window.page())->startAtLogin()->isChecked());

        QCOMPARE(theOne<ProgramRows>(*window.page())->quit()->title(), u"Quit"_s);
        QTest::mouseClick(theOne<ProgramRows>(*window.page())->quit(), Qt::LeftButton, {}, QPoint(20, 20));
        // The fixture counts the request to quit, so the test itself goes on running.
        QCOMPARE(window.quits, 1);
    }

    // Each phone by name, green only while connected, last seen as written
    // down; "Forget" asks first, names its phone for a screen reader and
    // leaves the keyboard in the list.
    void pairedPhonesAreListedAndForgotten()
    {
        SettingsOpen window;
        window.pair(u"u1"_s, u"Pixel 8"_s);
        window.pair(u"u2"_s, u"iPhone\n15"_s);
        window.pair(u"u3"_s, u"A phone whose name is far too long for the settings page"_s);
        window.devices().setConnectedDevice(u"u1"_s, u"Pixel 8"_s);
        // Heard in an earlier run: only the store knows.
        const QDateTime heard = QDateTime::currentDateTime().addSecs(-120);
        await(window.store.store().phoneAddresses().record({u"u2"_s, u"192.168.1.30"_s, heard.toMSecsSinceEpoch()}, 0));
        // Read when the page is built.
        window.tap(u"English"_s);
        auto *list = theOne<PairedPhoneList>(*window.page());
        QVERIFY(list);
        QTRY_VERIFY(list->ready());
        const QString long_ = u"A phone whose name is far too long for the settings page"_s;
        QCOMPARE(list->shownRows(),
                 (QStringList{u"Pixel 8 | Connected now"_s, u"iPhone15 | Last seen "_s + heard.toString(u"HH:mm"_s),
                              long_ + u" | Not seen in the last 24 hours"_s}));
        const QList<IconTextRow *> rows = list->findChildren<IconTextRow *>();
        QCOMPARE(rows[1]->image()->path(), u"assets/images/ic_phone_connected.png"_s);
        QCOMPARE(rows[2]->image()->path(), u"assets/images/ic_phone_away.png"_s);
        QCOMPARE(rows[3]->image()->path(), u"assets/images/ic_phone_away.png"_s);
        // Cut with an ellipsis, whole for a screen reader.
        QVERIFY2(rows[3]->label()->text().endsWith(u'…'), qPrintable(rows[3]->label()->text()));
        QCOMPARE(rows[3]->label()->accessibleName(), long_);
        QCOMPARE(QAccessible::queryAccessibleInterface(list->forgetButton(u"Pixel 8"_s))->text(QAccessible::Name),
                 u"Forget \u2068Pixel 8\u2069"_s);

        // Asked first; "Cancel" keeps the phone.
        NormalButton *forget = list->forgetButton(u"Pixel 8"_s);
        forget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(forget, Qt::Key_Return);
        auto *question = qobject_cast<QMessageBox *>(list->question());
        QVERIFY(question);
        QVERIFY2(question->text().contains(u"Pixel 8"_s), qPrintable(question->text()));
        question->escapeButton()->click();
        QCOMPARE(await(window.store.store().devices().countByDeviceUuid(u"u1"_s)), 1);

        QTest::keyClick(forget, Qt::Key_Return);
        question = qobject_cast<QMessageBox *>(list->question());
        question->findChild<QPushButton *>(u"confirmForget"_s)->click();
        QTRY_COMPARE(list->shownRows().size(), 2);
        QCOMPARE(await(window.store.store().devices().countByDeviceUuid(u"u1"_s)), 0);
        QVERIFY(window.devices().connectedDevices().isEmpty());
        // The keyboard is on the row that took its place.
        QTRY_COMPARE(window.root.focusWidget(), list->forgetButton(u"iPhone15"_s));

        window.tap(u"简体中文"_s);
        list = theOne<PairedPhoneList>(*window.page());
        QTRY_VERIFY(list && list->ready());
        QCOMPARE(list->shownRows()[1], long_ + u" | 24 小时内未连接"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(list->forgetButton(u"iPhone15"_s))->text(QAccessible::Name),
                 u"忘记 \u2068iPhone15\u2069"_s);
    }

    void lastSeenSaysWhen_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QDateTime>("lastSeen");
        QTest::addColumn<QString>("shown");
        const QDateTime now(QDate(2026, 12, 14), QTime(18, 30));
        QTest::newRow("connected") << true << now << u"Connected now"_s;
        QTest::newRow("today") << false << now.addSecs(-3600) << u"Last seen 17:30"_s;
        QTest::newRow("another day") << false << now.addDays(-2) << u"Last seen 2026-12-12 18:30"_s;
        QTest::newRow("nothing known") << false << QDateTime() << u"Not seen in the last 24 hours"_s;
    }
    void lastSeenSaysWhen()
    {
        QFETCH(bool, connected);
        QFETCH(QDateTime, lastSeen);
        QFETCH(QString, shown);
        StorageUtils storage;
        LanguageUtils language(storage);
        PairedPhones::Phone phone;
        phone.connected = connected;
        if (lastSeen.isValid())
            phone.lastSeen = lastSeen;
        QCOMPARE(PairedPhoneList::seenText(language, phone, QDateTime(QDate(2026, 12, 14), QTime(18, 30))), shown);
    }

    void backReturnsToTheSideContentKeptCurrent()
    {
        SettingsOpen window;
        LogCapture log;
        // The side content underneath keeps following the connection state.
        window.devices().setConnectedDevice(u"a"_s, u"Pixel 8"_s);

        auto *back = theOne<IconButton>(*window.page());
        QCOMPARE(back->image(), u"assets/images/ic_back.png"_s);
        QCOMPARE(back->imageRect().size(), QSize(16, 16));
        QTest::mouseClick(back, Qt::LeftButton, {}, back->imageRect().center());
        QTRY_VERIFY(window.settled());

        PageStack &pages = window.sideBar().pages();
        QCOMPARE(pages.currentRoute(), u"/"_s);
        QCOMPARE(pages.count(), 1);
        QVERIFY(qobject_cast<SideContentArea *>(pages.currentPage())->isVisible());
        QCOMPARE(theOne<DeviceListWidget>(window.root)->row()->text(), u"Pixel 8"_s);
        QVERIFY(shown<SettingsPage>(window.root).isEmpty());
        // The capture began with the page already built, so neither the new connection nor going
        // back may have built it again.
        QVERIFY(log.lines().filter(u"build locale"_s).isEmpty());

        // Opened again, it is built afresh from the current language.
        QTest::mouseClick(window.settingButton(), Qt::LeftButton, {}, window.settingButton()->textRect().center());
        // Checked without waiting: the page is built during the click, before it slides in.
        QVERIFY(log.contains(u"SettingsPage"_s, u"build locale en_us"_s));
    }

    // Qt's own chooser speaks the interface language, and switches with it.
    void folderChooserInTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("choose");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        // The "&" marks the shortcut letter and is part of a button's text, so it has to be in the
        // expected string.
        QTest::newRow("chinese") << u"zh_Hans_CN"_s << u"选择(&C)"_s << u"取消"_s << u"查找范围："_s;
        QTest::newRow("english") << u"en_us"_s << u"&Choose"_s << u"Cancel"_s << u"Look in:"_s;
        // Must fall back to Qt's English texts and not keep the Chinese ones loaded just before.
        QTest::newRow("a language Qt has no translation for")
            << u"sw"_s << u"&Choose"_s << u"Cancel"_s << u"Look in:"_s;
    }
    void folderChooserInTheInterfaceLanguage()
    {
        QFETCH(QString, locale);
        QFETCH(QString, choose);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        StorageUtils storage;
        LanguageUtils language(storage);
        QtTranslations qt(language);
        // Chinese first, so that the other rows prove the switch back.
        language.changeLocale(u"zh_Hans_CN"_s);
        language.changeLocale(locale);

        // Made without a parent, so the test has to delete it. The texts are read from its child
        // widgets, which takes Qt's own dialog and not the platform's.
        std::unique_ptr<QFileDialog> chooser(SettingsPage::makeFolderChooser(nullptr, u"t"_s, QDir::tempPath()));
        QStringList buttons;
        for (QPushButton *button : chooser->findChildren<QDialogButtonBox *>().first()->findChildren<QPushButton *>())
            buttons << button->text();
        QVERIFY2(buttons.contains(choose), qPrintable(buttons.join(u", "_s)));
        QVERIFY2(buttons.contains(cancel), qPrintable(buttons.join(u", "_s)));
        QStringList labels;
        for (QLabel *label : chooser->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY2(labels.contains(lookIn), qPrintable(labels.join(u", "_s)));
    }
};

QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"

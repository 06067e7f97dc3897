// The autostart entry and the tray's "Start at login" action, on a temporary
// configuration folder.
#include "ui/desktop/autostart_entry.h"
#include "core/i18n/language_utils.h"
#include "core/storage/storage_utils.h"
#include "ui/tray/start_at_login_action.h"

#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ombrix;

namespace {

// A file that cannot be opened reads as empty, so a check on its text fails with an ordinary
// message.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. A failed open marks the running test as failed, but QVERIFY returns
// only from this helper, not from the test that called it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Checks AutostartEntry through the file it leaves on disk, and StartAtLoginAction through its
// mark and that same file. Each test that writes has a temporary configuration folder of its own,
// so the user's real autostart folder is not touched and the tests don't depend on their order.
class TestAutostartEntry : public QObject {
    Q_OBJECT
private slots:
    void writtenReadBackAndRemoved()
    {
        QTemporaryDir config;
        AutostartEntry entry(config.path(), QStringLiteral("/usr/bin/ombrix-desktop"));
        QCOMPARE(entry.filePath(), config.path() + "/autostart/org.ombrix.Desktop.desktop");
        QVERIFY(!entry.isEnabled());

        QVERIFY(entry.enable());
        QVERIFY(entry.isEnabled());
        const QByteArray text = readAll(entry.filePath());
        QVERIFY2(text.startsWith("[Desktop Entry]\n"), text.constData());
        // The line breaks on both sides make this match the complete line, so extra arguments or a
        // longer key would fail.
        QVERIFY2(text.contains("\nExec=/usr/bin/ombrix-desktop --autostart\n"), text.constData());
        QVERIFY2(text.contains("\nIcon=org.ombrix.Desktop\n"), text.constData());
        // The validator is an optional tool: where it isn't installed, this check is left out and
        // the test goes on.
        if (!QStandardPaths::findExecutable("desktop-file-validate").isEmpty()) {
            QProcess validate;
            validate.start("desktop-file-validate", {entry.filePath()});
            QVERIFY(validate.waitForFinished());
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }

        QVERIFY(entry.disable());
        QVERIFY(!QFile::exists(entry.filePath()));
        QVERIFY(!entry.isEnabled());
        // Disabling an entry that has no file counts as success, so callers needn't check first.
        QVERIFY(entry.disable());
    }

    // The desktop's own settings switch an entry off by editing it, not removing it.
    void entrySwitchedOffByTheDesktopReadsAsOffAndIsRewritten()
    {
        QTemporaryDir config;
        AutostartEntry entry(config.path(), QStringLiteral("ombrix-desktop"));
        for (const QByteArray &off : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
            QVERIFY(entry.enable());
            // The old text is read before writeFile() opens the file and empties it, because
            // arguments are evaluated before the call. The added line lands at the end of the
            // entry.
            writeFile(entry.filePath(), readAll(entry.filePath()) + off + "\n");
            QVERIFY2(!entry.isEnabled(), off.constData());
            // Enabling must replace the edited file, not just notice that one exists. It also
            // gives the second switch a clean entry to start from.
            QVERIFY(entry.enable());
            QVERIFY2(entry.isEnabled(), off.constData());
        }
    }

    // Qt Test runs this first and then calls execValueQuotesThePath() once for each row.
    void execValueQuotesThePath_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/ombrix-desktop"
                               << "/usr/bin/ombrix-desktop --autostart";
        QTest::newRow("space") << "/opt/My Apps/ombrix-desktop"
                               << "\"/opt/My Apps/ombrix-desktop\" --autostart";
        // Without the C++ escapes the path is /opt/a$b"c`d\e. The dollar sign, the double quote,
        // the backtick and the backslash each get a backslash in front, and the whole path is
        // quoted.
        QTest::newRow("escaped inside quotes") << "/opt/a$b\"c`d\\e"
                                               << "\"/opt/a\\$b\\\"c\\`d\\\\e\" --autostart";
        // A percent sign starts a field code in an Exec value, so a literal one is doubled. That
        // alone doesn't call for quotes.
        QTest::newRow("percent") << "/opt/100%/ombrix-desktop"
                                 << "/opt/100%%/ombrix-desktop --autostart";
    }
    void execValueQuotesThePath()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(AutostartEntry::execValue(program), exec);
    }

    // The value is escaped once more when written: a backslash doubles again.
    void backslashInThePathIsEscapedTwiceInTheFile()
    {
        QTemporaryDir config;
        AutostartEntry entry(config.path(), QStringLiteral("/opt/a\\b/ombrix-desktop"));
        QVERIFY(entry.enable());
        // The path holds one backslash. Quoting makes it two and writing the value makes it four,
        // which this C++ literal spells as eight.
        QVERIFY(readAll(entry.filePath()).contains("\nExec=\"/opt/a\\\\\\\\b/ombrix-desktop\" --autostart\n"));
    }

    void actionFollowsTheFileAndTheLanguage()
    {
        QTemporaryDir config;
        AutostartEntry entry(config.path(), QStringLiteral("ombrix-desktop"));
        StorageUtils storage;
        LanguageUtils language(storage);
        StartAtLoginAction action(entry, language);
        QMenu menu;
        menu.addAction(&action);
        // Ties the action to the menu's aboutToShow signal, which the test emits by hand below
        // instead of opening the menu.
        action.followMenu(menu);

        QVERIFY(action.isCheckable());
        QVERIFY(!action.isChecked());
        QCOMPARE(action.text(), QStringLiteral("Start at login"));

        action.trigger();
        QVERIFY(action.isChecked());
        QVERIFY(entry.isEnabled());

        // Removed behind the program's back: the mark follows when the menu opens.
        QVERIFY(QFile::remove(entry.filePath()));
        // Still checked: the action doesn't watch the file, so the mark may be out of date until
        // the menu is about to show.
        QVERIFY(action.isChecked());
        emit menu.aboutToShow();
        QVERIFY(!action.isChecked());

        QVERIFY(entry.enable());
        emit menu.aboutToShow();
        QVERIFY(action.isChecked());
        // Triggering a checked action switches it off, which must also remove the file.
        action.trigger();
        QVERIFY(!action.isChecked());
        QVERIFY(!QFile::exists(entry.filePath()));

        language.changeLocale(LanguageUtils::simplifiedChinese);
        QCOMPARE(action.text(), QStringLiteral("登录时启动"));
    }

    // A folder that cannot be written leaves the mark unchecked.
    void failedWriteLeavesTheMarkOff()
    {
        QTemporaryDir config;
        // A regular file with the folder's name keeps the folder from being created, which fails
        // for any user, unlike a test based on permissions.
        writeFile(config.path() + "/autostart", "a file where the folder should be");
        AutostartEntry entry(config.path(), QStringLiteral("ombrix-desktop"));
        StorageUtils storage;
        LanguageUtils language(storage);
        StartAtLoginAction action(entry, language);
        // Triggering a checkable action flips its mark before handlers run, so the mark ends up
        // off only if the action takes it back after the failed write.
        action.trigger();
        QVERIFY(!action.isChecked());
    }
};

QTEST_MAIN(TestAutostartEntry)
#include "test_autostart_entry.moc"

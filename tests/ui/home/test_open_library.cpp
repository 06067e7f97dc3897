#include "../window_fixture.h"
#include "log_capture.h"
#include "ui/sidebar/open_library_button.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

const QString kTag = u"OpenLibraryButton"_s;

enum class Before { Missing, Present, FileInItsPlace };

// The button is 42 high, so y = 21 is its middle.
void tap(const Window &window)
{
    auto *button = theOne<OpenLibraryButton>(window.root);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(100, 21));
}

// Until the runs the taps started have ended. A run waits only on the global
// pool (looking at and creating the folder) and on the fake opener, which
// answers at once: with the pool idle and what it posted delivered, a run has
// either ended or started the next step on the pool.
void finishRuns()
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    do {
        QVERIFY(pool.waitForDone(10000));
        QCoreApplication::sendPostedEvents();
    } while (pool.activeThreadCount() > 0);
}

} // namespace

class TestOpenLibrary : public QObject {
    Q_OBJECT
private slots:
    // The lines are those after the first one, which names the path, and come without their tag.
    // "opened" means that the opener was asked, not that it agreed: the refused row has accepted
    // false and opened true.
    void opensTheBackupFolder_data()
    {
        QTest::addColumn<Before>("before");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("opened");
        QTest::newRow("missing: created, then opened")
            << Before::Missing << true << QStringList{u"dir don't exist, create new"_s, u"launch result true"_s}
            << true;
        QTest::newRow("present: opened") << Before::Present << true << QStringList{u"launch result true"_s} << true;
        QTest::newRow("present, opening refused")
            << Before::Present << false << QStringList{u"launch result false"_s} << true;
        QTest::newRow("a file in its place: nothing opened")
            << Before::FileInItsPlace << true << QStringList{u"dir don't exist, create new"_s, u"create dir fail "_s}
            << false;
    }
    void opensTheBackupFolder()
    {
        QFETCH(Before, before);
        QFETCH(bool, accepted);
        QFETCH(QStringList, lines);
        QFETCH(bool, opened);
        QTemporaryDir home;
        // Below a folder that does not exist yet: created with its parents.
        const QString documents = home.path() + u"/My Documents #1"_s;
        const QString folder = documents + u"/Ombrix Desktop"_s;
        if (before == Before::Present)
            QVERIFY(QDir().mkpath(folder));
        // Opening a file creates no folders, so its parent is made first. The file closes at the
        // end of this block and stays behind, empty.
        if (before == Before::FileInItsPlace) {
            QVERIFY(QDir().mkpath(documents));
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Window window(documents);
        window.uriOpener.accepts = accepted;
        // Set up after the window, since the lines are counted exactly below: the "missing" row
        // expects 1 + 2 = 3.
        LogCapture log;

        tap(window);
        QTRY_COMPARE(log.lines().size(), 1 + lines.size());

        QStringList expected{u"[%1] _openFinder path: %2/"_s.arg(kTag, folder)};
        for (const QString &line : lines)
            expected << u"[%1] %2"_s.arg(kTag, line);
        const QStringList actual = log.lines();
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            // The system's own text of the error follows "create dir fail ".
            if (expected[i].endsWith(u"fail "_s))
                QVERIFY2(actual[i].startsWith(expected[i]) && actual[i].size() > expected[i].size(),
                         qPrintable(actual[i]));
            else
                QCOMPARE(actual[i], expected[i]);
        }
        if (before == Before::FileInItsPlace)
            QVERIFY(QFileInfo(folder).isFile());
        else
            QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(window.uriOpener.opened.size(), opened ? 1 : 0);
        if (opened) {
            const QUrl uri = window.uriOpener.opened.first();
            QCOMPARE(uri.scheme(), u"file"_s);
            // The path holds a "#" and spaces. Parsed as a URL without escaping, it would end at
            // the "#", the rest being taken for the fragment.
            QCOMPARE(uri.toLocalFile(), folder + u"/"_s);
            QVERIFY(uri.toEncoded().contains("Ombrix%20Desktop/"));
        }
    }

    // No wait between the taps: the second must neither be dropped nor merged with the first while
    // that one is still under way.
    void twoTapsTwoRuns()
    {
        QTemporaryDir documents;
        Window window(documents.path());
        tap(window);
        tap(window);
        QTRY_COMPARE(window.uriOpener.opened.size(), 2);
    }

    void noDocumentsFolderOrAFailedOpeningEndsTheRunQuietly()
    {
        LogCapture log;
        {
            Window window;
            tap(window);
            finishRuns();
            QVERIFY(log.lines().filter(kTag).isEmpty());
            QVERIFY(window.uriOpener.opened.isEmpty());
        }
        QTemporaryDir documents;
        Window window(documents.path());
        QVERIFY(QDir().mkpath(documents.path() + u"/Ombrix Desktop"_s));
        window.uriOpener.throws = true;
        tap(window);
        QTRY_COMPARE(window.uriOpener.opened.size(), 1);
        finishRuns();
        QCOMPARE(log.lines().filter(kTag).size(), 1);
    }
};

QTEST_MAIN(TestOpenLibrary)
#include "test_open_library.moc"

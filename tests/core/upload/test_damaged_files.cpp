#include "core/platform/disk_commit.h"
#include "core/upload/damaged_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ombrix;

namespace {

// The real steps, noting each folder flushed.
class FlushLog : public DiskCommit {
public:
    bool flushFolder(const QString &path, QString *error) override
    {
        flushed << QDir::cleanPath(path);
        return DiskCommit::flushFolder(path, error);
    }
    QStringList flushed;
};

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestDamagedFiles : public QObject {
    Q_OBJECT
private slots:
    // Every folder whose entries the move changed reaches the disk before
    // the new copy takes the name, the backup folder too when ".damaged"
    // was made in it: otherwise a power cut could lose the folder, and the
    // damaged copy in it, while the record says it was moved aside.
    void aMovedCopyStaysOnDisk_data()
    {
        QTest::addColumn<QString>("relative"); // of the damaged file's folder
        QTest::newRow("in the backup folder") << QString();
        QTest::newRow("in a month folder") << QStringLiteral("2024/05");
    }
    void aMovedCopyStaysOnDisk()
    {
        QFETCH(QString, relative);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString backup = QDir::cleanPath(home.path() + QStringLiteral("/backup"));
        const QString folder = relative.isEmpty() ? backup : backup + QLatin1Char('/') + relative;
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/IMG_1.JPG");
        QVERIFY(writeFile(path, "damaged bytes"));

        FlushLog disk;
        DiskCommit::install(&disk);
        QString error;
        const bool moved = DamagedFiles::moveAside(path, std::nullopt, backup, &error);
        DiskCommit::install(nullptr);

        QVERIFY2(moved, qPrintable(error));
        QVERIFY(!QFile::exists(path));
        QFile aside(backup + QStringLiteral("/.damaged/IMG_1.JPG"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("damaged bytes"));
        for (const QString &entries : {backup, backup + QStringLiteral("/.damaged"), folder})
            QVERIFY2(disk.flushed.contains(entries), qPrintable(entries + QStringLiteral(" not flushed")));
    }
};

QTEST_GUILESS_MAIN(TestDamagedFiles)
#include "test_damaged_files.moc"

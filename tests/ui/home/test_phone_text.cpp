#include "../window_fixture.h"
#include "core/connection/phone_name.h"
#include "ui/activity/activity_section.h"
#include "ui/activity/elided_label.h"
#include "core/activity/recent_backups.h"
#include "ui/activity/recent_tiles.h"
#include "ui/dialog/dialog_utils.h"
#include "ui/settings/paired_phone_list.h"
#include "ui/settings/settings_page.h"
#include "ui/sidebar/device_list_widget.h"
#include "ui/sidebar/setting_button.h"
#include "ui/tray/backup_notices.h"
#include "ui/tray/tray_icon.h"
#include "ui/widgets/icon_text_row.h"
#include "ui/widgets/normal_button.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

using namespace ombrix;
using namespace ombrix::test;
using namespace Qt::StringLiterals;

namespace {

const QString fsi = QString(QChar(0x2068));
const QString pdi = QString(QChar(0x2069));

// What a reader is shown of a text in a given format: as Qt lays it out.
// Rich text is parsed (never laid out, so an image it names is not read)
// and given back as its plain text, where an image is U+FFFC; every tag,
// entity or style it held is gone from what is shown.
QString seen(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

// A tooltip is always guessed.
QString seenToolTip(const QString &toolTip)
{
    return seen(toolTip, Qt::AutoText);
}

QString spoken(QObject *object, QAccessible::Text what)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(object);
    return accessible ? accessible->text(what) : QString();
}

class FakeNotifier : public Notifier {
public:
    void notify(const QString &title, const QString &message, NoticeAction, const QString &) override
    {
        notices << title + u" | "_s + message;
    }
    QStringList notices;
};

QCoro::Task<> ask(DialogUtils &dialogs, QString name, bool &answered)
{
    const PromptWithdrawal withdrawal;
    co_await dialogs.showConnectConfirmDialog(std::move(name), u"192.168.1.20"_s, withdrawal);
    answered = true;
}

} // namespace

// Every place the window shows a phone's name or a file's name, with names
// that would do something if anything read them as markup, a mnemonic or an
// entity, and names that must come out exactly as sent.
class TestPhoneText : public QObject {
    Q_OBJECT
private slots:
    void everyWidgetShowsItAsSent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("showTip"); // shown as a real tooltip too
        // Read as rich text, the image tag reads /dev/zero until memory runs
        // out: its tooltip is judged without being laid out.
        QTest::newRow("image of /dev/zero") << u"<img src=&#47;dev&#47;zero>.jpg"_s << false;
        QTest::newRow("image that is not there") << u"<img src=&#47;nowhere&#47;x.png>.jpg"_s << true;
        QTest::newRow("font") << u"<font size=7 color=red>x"_s << true;
        QTest::newRow("bold") << u"<b>x</b>"_s << true;
        QTest::newRow("entity after text") << u"a &lt;b&gt; & c"_s << true;
        QTest::newRow("mnemonic") << u"Ann&Bo"_s << true;
        QTest::newRow("right to left") << u"هاتف أحمد 2"_s << true;
        QTest::newRow("emoji sequence") << u"👨‍👩‍👧 Family"_s << true;
    }
    void everyWidgetShowsItAsSent()
    {
        QFETCH(QString, name);
        QFETCH(bool, showTip);
        QCOMPARE(shownPhoneName(name), name); // nothing here for the cleaning to take
        // In one of our sentences, where another program may read markup.
        const QString inSentence = fsi + name + pdi;
        QString markupProof = inSentence;
        markupProof.replace(u'<', QChar(0x2039)).replace(u'>', QChar(0x203A)).replace(u'&', QChar(0xFF06));

        Window window;
        window.pair(u"u1"_s, name);

        // The side bar's phone row.
        window.devices().setConnectedDevice(u"u1"_s, name);
        QTRY_VERIFY(theOne<DeviceListWidget>(window.root) && theOne<DeviceListWidget>(window.root)->row());
        QLabel *row = theOne<DeviceListWidget>(window.root)->row()->label();
        QCOMPARE(seen(row->text(), row->textFormat()), name);
        QCOMPARE(spoken(row, QAccessible::Name), name);
        QVERIFY(row->toolTip().isEmpty());

        // The tray's tooltip: no markup whoever reads it.
        TrayIcon tray(window.language, window.devices(), {[] {}, [] {}, [] {}});
        const QString trayTip = tray.icon().toolTip();
        QVERIFY2(!Qt::mightBeRichText(trayTip), qPrintable(trayTip));
        QCOMPARE(trayTip, u"Ombrix Desktop — "_s + markupProof + u" connected"_s);

        // The activity line while the file arrives, its tooltip included. As a
        // file's name, only what follows the last "/" counts.
        const QString file = name.mid(name.lastIndexOf(u'/') + 1);
        window.startUpload(name, 100, 10);
        auto *line = theOne<ActivitySection>(window.root)->findChild<ElidedLabel *>();
        QVERIFY(line);
        QCOMPARE(line->fullText(), file);
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QCOMPARE(seenToolTip(line->toolTip()), file);
        QCOMPARE(spoken(line, QAccessible::Name), file);
        if (showTip) {
            QToolTip::showText(line->mapToGlobal(QPoint(2, 2)), line->toolTip(), line);
            QLabel *tip = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->objectName() == u"qtooltip_label"_s && top->isVisible())
                    tip = qobject_cast<QLabel *>(top);
            QVERIFY(tip);
            QCOMPARE(seen(tip->text(), tip->textFormat()), file);
            QToolTip::hideText();
        }

        // A recent tile named by the file: no shortcut, named whole.
        window.activity->uploadCommitted(u"/b/"_s + file, u"u1"_s, name);
        QTRY_VERIFY(theOne<RecentTiles>(window.root) && !theOne<RecentTiles>(window.root)->shownTiles().isEmpty());
        RecentTile *tile = theOne<RecentTiles>(window.root)->shownTiles().first();
        QCOMPARE(tile->text(), file);
        QVERIFY(tile->shortcut().isEmpty());
        QCOMPARE(spoken(tile, QAccessible::Name), file);
        QVERIFY(tile->toolTip().isEmpty());

        // The notices: markup-proof, as another program shows them.
        FakeNotifier notifier;
        BackupNotices notices(*window.activity, window.language, notifier, [] { return true; });
        notices.pairingRequested(name);
        QCOMPARE(notifier.notices, QStringList{u"Connection request | "_s + markupProof +
                                               u" is requesting to connect with Ombrix Desktop"_s});
        QVERIFY(!Qt::mightBeRichText(notifier.notices.first()));

        // The pairing question, in both languages.
        DialogUtils dialogs(window.language, window.root);
        for (const auto &[locale, sentence] :
             {std::pair{u"en_US"_s, inSentence + u" is requesting to connect with Ombrix Desktop"_s},
              std::pair{u"zh_CN"_s, inSentence + u"正在请求与Ombrix Desktop连接"_s}}) {
            window.language.changeLocale(locale);
            settle();
            bool answered = false;
            ask(dialogs, name, answered);
            QMessageBox *box = nullptr;
            QTRY_VERIFY((box = window.root.findChild<QMessageBox *>()) && box->isVisible());
            QCOMPARE(box->textFormat(), Qt::PlainText);
            QVERIFY2(box->text().startsWith(sentence + u'\n'), qPrintable(box->text()));
            auto *label = box->findChild<QLabel *>(u"qt_msgbox_label"_s);
            QVERIFY(label);
            // The sentence keeps its own direction whatever the name's (a
            // paragraph takes the direction of its first strong character
            // outside any isolate), and the marks take no room of their own.
            QVERIFY(!box->text().isRightToLeft());
            QCOMPARE(label->fontMetrics().horizontalAdvance(inSentence), label->fontMetrics().horizontalAdvance(name));
            QCOMPARE(seen(label->text(), label->textFormat()), box->text());
            QVERIFY2(spoken(label, QAccessible::Name).startsWith(sentence),
                     qPrintable(spoken(label, QAccessible::Name)));
            box->reject();
            QTRY_VERIFY(answered);
            settle();
        }
        window.language.changeLocale(u"en_US"_s);
        settle();

        // The paired phones on the settings page.
        auto *settings = theOne<SettingButton>(window.sideBar());
        QTest::mouseClick(settings, Qt::LeftButton, {}, settings->textRect().center());
        QTRY_VERIFY(window.settled());
        auto *list = window.root.findChild<PairedPhoneList *>();
        QVERIFY(list);
        QTRY_VERIFY(list->ready());
        QLabel *listed = nullptr;
        for (IconTextRow *entry : list->findChildren<IconTextRow *>())
            if (entry->text() == name)
                listed = entry->label();
        QVERIFY(listed);
        // As sent, or its start with "…" where it is too long for the row.
        const QString shown = seen(listed->text(), listed->textFormat());
        QVERIFY2(shown == name || (shown.endsWith(u'…') && name.startsWith(shown.chopped(1))), qPrintable(shown));
        QCOMPARE(spoken(listed, QAccessible::Name), name);
        QCOMPARE(seenToolTip(listed->toolTip()), name);
        // Its "Forget" tells a screen reader which phone, whole.
        NormalButton *forget = list->forgetButton(name);
        QVERIFY(forget);
        QVERIFY(spoken(forget, QAccessible::Name).contains(name) ||
                spoken(forget, QAccessible::Description).contains(name));
    }
};

QTEST_MAIN(TestPhoneText)
#include "test_phone_text.moc"

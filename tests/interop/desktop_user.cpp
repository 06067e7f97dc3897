// Loaded into the real program (LD_PRELOAD) by the interop suite, it plays
// the person at the desktop: each pairing question is answered as soon as it
// shows, "Allow" when its text names OMBRIX_INTEROP_ALLOW and "Refuse"
// otherwise, and the answer is noted, one line each, in the file named by
// OMBRIX_INTEROP_ANSWERS. The program itself is the one that ships, unchanged.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

class DesktopUser : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = event->type() == QEvent::Show ? qobject_cast<QMessageBox *>(watched) : nullptr;
        if (box && !box->property("interopAnswered").toBool()) {
            box->setProperty("interopAnswered", true);
            // Once the box is up and its coroutine waits for it, as a person's click would come.
            QTimer::singleShot(0, box, [guard = QPointer<QMessageBox>(box)] {
                if (guard)
                    answer(*guard);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void answer(QMessageBox &box)
    {
        const QString allowed = qEnvironmentVariable("OMBRIX_INTEROP_ALLOW");
        const bool allow = !allowed.isEmpty() && box.text().contains(allowed);
        const QMessageBox::ButtonRole role = allow ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QFile record(qEnvironmentVariable("OMBRIX_INTEROP_ANSWERS"));
        if (!record.fileName().isEmpty() && record.open(QIODevice::Append)) {
            QString line = box.text();
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            record.write((allow ? QByteArrayLiteral("allowed\t") : QByteArrayLiteral("refused\t")) + line.toUtf8() +
                         '\n');
        }
        const QList<QAbstractButton *> buttons = box.buttons();
        for (QAbstractButton *button : buttons) {
            if (box.buttonRole(button) == role) {
                button->click();
                return;
            }
        }
    }
};

void installDesktopUser()
{
    QCoreApplication::instance()->installEventFilter(new DesktopUser(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installDesktopUser)

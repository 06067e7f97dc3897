#include "ui/settings/paired_phone_list.h"

#include "core/connection/phone_name.h"
#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "ui/dialog/question_box.h"
#include "ui/app/app_theme.h"
#include "ui/widgets/icon_text_row.h"
#include "ui/widgets/normal_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <exception>

namespace ombrix {

namespace {
constexpr int kRowHeight = 42;
const QString kTag = QStringLiteral("SettingsPage");
} // namespace

PairedPhoneList::PairedPhoneList(const LanguageUtils &language, PairedPhones &phones, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , phones_(phones)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *title = new IconTextRow(QStringLiteral("assets/images/ic_phone.png"), QSize(16, 16),
                                  language_.text(QStringLiteral("settings_paired_phones")), 24,
                                  IconTextRow::TextFit::Natural, this);
    title->setObjectName(QStringLiteral("pairedPhonesTitle"));
    // Where the keyboard's focus rests once the last phone is forgotten.
    setAccessibleName(language_.text(QStringLiteral("settings_paired_phones")));
    layout->addWidget(title);
    connect(&phones_, &PairedPhones::changed, this, [this] { load(); });
    load();
}

// Being connected wins over any last-seen time. The date is left out only within the same calendar
// day: a phone seen at 23:55 gets the full date at 00:10, fifteen minutes later.
QString PairedPhoneList::seenText(const LanguageUtils &language, const PairedPhones::Phone &phone, const QDateTime &now)
{
    if (phone.connected)
        return language.text(QStringLiteral("settings_phone_connected"));
    if (!phone.lastSeen)
        return language.text(QStringLiteral("settings_phone_not_seen"));
    const QString time = phone.lastSeen->date() == now.date()
                             ? phone.lastSeen->toString(QStringLiteral("HH:mm"))
                             : phone.lastSeen->toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    return language.text(QStringLiteral("settings_phone_last_seen"), {{QStringLiteral("time"), time}});
}

QCoro::Task<> PairedPhoneList::load()
{
    // The widget may be destroyed during the wait. This guard lives in the coroutine's frame and
    // turns null then, so it is tested before any member is touched.
    const QPointer<PairedPhoneList> self(this);
    QList<PairedPhones::Phone> phones;
    bool failed = false;
    try {
        phones = co_await phones_.list();
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("paired phones not read: ") + QString::fromUtf8(error.what()), kTag);
        failed = true;
    }
    // After a failed read the earlier rows and ready_ stay as they were.
    if (!self || failed)
        co_return;
    show(phones);
}

void PairedPhoneList::askToForget(const QString &uuid, const QString &name)
{
    // The name came from the phone: shown as plain text.
    question_ = openQuestion({.title = language_.text(QStringLiteral("settings_forget_title")),
                              .text = language_.text(QStringLiteral("settings_forget_question"),
                                                     {{QStringLiteral("deviceName"), isolatedPhoneText(name)}}),
                              .step = language_.text(QStringLiteral("settings_forget")),
                              .stepRole = QMessageBox::DestructiveRole,
                              .stepName = QStringLiteral("confirmForget"),
                              .cancel = language_.text(QStringLiteral("folder_use_cancel"))},
                             this, this, [this, uuid] {
                                 // The rows are made again once the phone is gone; the
                                 // keyboard's place goes to the row that takes this one's.
                                 refocusAfter_ = uuid;
                                 refocusIndex_ = std::max<qsizetype>(order_.indexOf(uuid), 0);
                                 forget(uuid);
                             });
}

// The UUID is taken by value, since a reference could dangle once the coroutine is suspended. A
// failure is only logged and the row stays.
QCoro::Task<> PairedPhoneList::forget(QString uuid)
{
    try {
        // The list is read again when the phone is gone (PairedPhones::changed).
        co_await phones_.forget(std::move(uuid));
    } catch (const std::exception &error) {
        XLog::d(QStringLiteral("paired phone not forgotten: ") + QString::fromUtf8(error.what()), kTag);
    }
}

void PairedPhoneList::show(const QList<PairedPhones::Phone> &phones)
{
    // Later, not now: this may run while a "Forget" of the old rows is tapped.
    if (rows_) {
        rows_->hide();
        rows_->deleteLater();
    }
    rows_ = new QWidget(this);
    auto *rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    if (phones.isEmpty()) {
        auto *none = new QLabel(language_.text(QStringLiteral("settings_no_paired_phones")), rows_);
        none->setTextFormat(Qt::PlainText);
        AppTheme::setTextColour(none, AppTheme::colours().rowText);
        rows->addWidget(none);
    }
    const QDateTime now = QDateTime::currentDateTime();
    QList<NormalButton *> forgets;
    order_.clear();
    for (const PairedPhones::Phone &phone : phones) {
        auto *row = new QWidget(rows_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        const QString shown = shownPhoneName(phone.name);
        // Green only for the phone connected now; a ring for the others.
        auto *name = new IconTextRow(phone.connected ? QStringLiteral("assets/images/ic_phone_connected.png")
                                                     : QStringLiteral("assets/images/ic_phone_away.png"),
                                     QSize(10, 10), shown, kRowHeight, IconTextRow::TextFit::Elide, row);
        name->setDetail(seenText(language_, phone, now));
        line->addWidget(name, 1);
        auto *forget = new NormalButton(
            language_.text(QStringLiteral("settings_forget")), false, std::nullopt,
            [this, uuid = phone.uuid, shown] { askToForget(uuid, shown); }, row);
        forget->setObjectName(QStringLiteral("forget:") + shown);
        // Every row's button shows "Forget"; a screen reader says which phone.
        forget->setAccessibleName(language_.text(QStringLiteral("settings_forget_named"),
                                                 {{QStringLiteral("deviceName"), isolatedPhoneText(shown)}}));
        forget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(forget);
        rows->addWidget(row);
        forgets << forget;
        order_ << phone.uuid;
    }
    layout()->addWidget(rows_);
    rows_->show();
    ready_ = true;
    if (!refocusAfter_.isEmpty()) {
        // The forgotten phone's place: the row below it, or the last one, or
        // the list itself when none is left.
        const qsizetype at = std::min(refocusIndex_, forgets.size() - 1);
        if (at >= 0)
            forgets[at]->setFocus(Qt::TabFocusReason);
        else
            setFocus(Qt::TabFocusReason);
        refocusAfter_.clear();
    }
}

QStringList PairedPhoneList::shownRows() const
{
    QStringList shown;
    if (!rows_)
        return shown;
    for (const IconTextRow *row : rows_->findChildren<IconTextRow *>())
        shown << row->text() + QLatin1String(" | ") + row->detail();
    // Without phone rows the label saying that there are none is what is on show.
    if (shown.isEmpty())
        for (const QLabel *label : rows_->findChildren<QLabel *>())
            shown << label->text();
    return shown;
}

NormalButton *PairedPhoneList::forgetButton(const QString &name) const
{
    return rows_ ? rows_->findChild<NormalButton *>(QStringLiteral("forget:") + name) : nullptr;
}

} // namespace ombrix

#include "ui/settings/locale_entry.h"

#include "core/i18n/language_utils.h"
#include "core/log/xlog.h"
#include "ui/widgets/normal_button.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include <utility>

namespace ombrix {

LocaleEntry::LocaleEntry(LanguageUtils &language, QString title, QString tag, QWidget *parent)
    : QWidget(parent)
    , language_(language)
    , title_(std::move(title))
    , tag_(std::move(tag))
{
    setFixedHeight(NormalButton::boxHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&language_, &LanguageUtils::localeChanged, this, &LocaleEntry::build);
    build();
}

void LocaleEntry::build()
{
    const QString locale = language_.locale();
    // One line per build of the page's first entry traces every redraw of the
    // choice.
    if (tag_ == LanguageUtils::english)
        XLog::d(QStringLiteral("build locale ") + locale, QStringLiteral("SettingsPage"));
    NormalButton *old = button_;
    button_ = new NormalButton(
        title_, locale == tag_, std::nullopt, [this] { language_.changeLocale(tag_); }, this);
    button_->setObjectName(QStringLiteral("locale_") + tag_);
    // Read out as one of a group of choices (a radio button): the languages
    // exclude each other.
    button_->setCheckable(true);
    button_->setAutoExclusive(true);
    button_->setChecked(locale == tag_);
    button_->setDescription(language_.text(QStringLiteral("language_entry_description")));
    button_->installEventFilter(this);
    layout()->addWidget(button_);
    button_->show();
    if (old) {
        // In the old one's place in the Tab order, with its focus.
        QWidget::setTabOrder(old, button_);
        if (old->hasFocus())
            button_->setFocus(Qt::OtherFocusReason);
        // Later, not now: the change usually comes from a tap on the old
        // button, whose handler is still running.
        old->hide();
        old->deleteLater();
    }
}

// The arrows move between the languages, as in any group of radio buttons;
// only Space or Enter chooses one, since a choice rebuilds the window.
bool LocaleEntry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != button_ || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1
                     : key == Qt::Key_Up || key == Qt::Key_Left  ? -1
                                                                 : 0;
    if (step == 0 || !parentWidget())
        return QWidget::eventFilter(watched, event);
    const QList<LocaleEntry *> entries = parentWidget()->findChildren<LocaleEntry *>(Qt::FindDirectChildrenOnly);
    const qsizetype at = entries.indexOf(this) + step;
    if (at >= 0 && at < entries.size() && entries[at]->button())
        entries[at]->button()->setFocus(Qt::TabFocusReason);
    return true;
}

} // namespace ombrix

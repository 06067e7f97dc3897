#include "ui/activity/pairing_pause_line.h"

#include "core/pairing/pairing_pause.h"
#include "core/i18n/language_utils.h"
#include "ui/app/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace ombrix {

PairingPauseLine::PairingPauseLine(PairingPause &pause, const LanguageUtils &language, QWidget *parent)
    : QWidget(parent)
    , pause_(pause)
    , language_(language)
{
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    AppTheme::setTextColour(text_, AppTheme::colours().rowText);
    resume_ = new QPushButton(this);
    resume_->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(text_, 1);
    row->addWidget(resume_, 0, Qt::AlignVCenter);

    // The click does not hide the line itself; refresh does, once isPaused is false.
    connect(resume_, &QPushButton::clicked, this, [this] { pause_.resume(); });
    connect(&pause_, &PairingPause::changed, this, &PairingPauseLine::refresh);
    connect(&language_, &LanguageUtils::rebuildRequested, this, &PairingPauseLine::refresh);
    // The signals only report later changes, so the starting state is read here.
    refresh();
}

QString PairingPauseLine::text() const
{
    // isHidden is this widget's own flag; isVisible would also be false while the parent window is
    // not shown.
    return isHidden() ? QString() : text_->text();
}

void PairingPauseLine::refresh()
{
    // A flood from many addresses must not grow the line past the window.
    const QList<QHostAddress> paused = pause_.pausedAddresses();
    QStringList shown;
    for (const QHostAddress &address : paused.mid(0, kShownAddresses))
        shown << address.toString();
    QString addresses = shown.join(QStringLiteral(", "));
    if (paused.size() > kShownAddresses)
        addresses += QStringLiteral(", ") + QChar(0x2026);
    text_->setText(language_.text(QStringLiteral("pairing_paused"), {{QStringLiteral("addresses"), addresses}}));
    resume_->setText(language_.text(QStringLiteral("pairing_resume")));
    setHidden(paused.isEmpty());
}

} // namespace ombrix

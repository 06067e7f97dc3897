#pragma once

#include "core/pairing/paired_phones.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace ombrix {

class LanguageUtils;
class NormalButton;

// The settings page's paired phones: each by name, with when it was last
// heard from, and "Forget". Read from the store when built, and again after
// a phone is forgotten.
class PairedPhoneList : public QWidget {
    Q_OBJECT
public:
    PairedPhoneList(const LanguageUtils &language, PairedPhones &phones, QWidget *parent = nullptr);

    // The phones' rows once the store has answered: name and detail line.
    QStringList shownRows() const;
    // The "Forget" button of the phone shown under `name`.
    NormalButton *forgetButton(const QString &name) const;
    // The list has been read and is on show.
    bool ready() const { return ready_; }
    // The open "Forget …?" question, while it is open (tests answer it).
    QWidget *question() const { return question_; }

    // How the detail line says when a phone was last heard from.
    static QString seenText(const LanguageUtils &language, const PairedPhones::Phone &phone, const QDateTime &now);

private:
    QCoro::Task<> load();
    void askToForget(const QString &uuid, const QString &name);
    QCoro::Task<> forget(QString uuid);
    void show(const QList<PairedPhones::Phone> &phones);

    const LanguageUtils &language_;
    PairedPhones &phones_;
    QPointer<QWidget> rows_;
    bool ready_ = false;
    QPointer<QWidget> question_;
    // The phones as shown, in order, and the one being forgotten with its row.
    QStringList order_;
    QString refocusAfter_;
    qsizetype refocusIndex_ = 0;
};

} // namespace ombrix

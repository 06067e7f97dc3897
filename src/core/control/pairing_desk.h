#pragma once

#include "core/platform/confirmation_prompt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace ombrix {

// The pairing question of a program without a window: each question waits
// here until `ombrix-desktop --pairing` answers it over the control socket,
// or the pairing queue withdraws it (the phone left, or nobody answered in
// time), which refuses it, as the dialog's default does.
//
// `allowNext` opens a standing answer for one phone: the next question put
// up within the time is allowed without asking anyone. The pairing queue
// puts a question up only for an address it is not holding back (the
// user's refusals pause an address and a phone), one at a time per address;
// the allowance also passes over a question from an address that floods and
// one from an address refused in this run, so a stranger asking over and
// over does not use it up.
class PairingDesk : public QObject, public ConfirmationPrompt {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    struct Question {
        quint64 id = 0;
        QString name; // as the phone sent it, fit to show on one line
        QString address;
        TimePoint askedAt{};
    };

    explicit PairingDesk(Clock clock = &std::chrono::steady_clock::now, QObject *parent = nullptr);
    ~PairingDesk() override;

    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address,
                                               const PromptWithdrawal &withdrawal) override;

    // The questions waiting, oldest first.
    QList<Question> waiting() const;
    // False when the question is not waiting any more.
    bool answer(quint64 id, bool allow);

    // Until `lasting` from now; a later call replaces an earlier one. Returns
    // the allowance's number, which `stopAllowing` and
    // `allowedWithoutQuestion` name.
    quint64 allowNext(std::chrono::seconds lasting);
    bool allowing() const;
    // Ends allowance `allowance` if it is still the one standing and not
    // used yet: whoever asked for a replaced one cannot end its successor.
    void stopAllowing(quint64 allowance);

signals:
    // A question was put up; nobody was allowed by it yet.
    void asked(const PairingDesk::Question &question);
    // Allowance `allowance` let this phone in; it is used up.
    void allowedWithoutQuestion(quint64 allowance, const QString &name, const QString &address);

private:
    struct Open;
    void _end(quint64 id, bool allowed);

    Clock clock_;
    std::optional<TimePoint> allowUntil_;
    quint64 allowance_ = 0; // the number of the latest allowance
    // Addresses refused in this run: an allowance never goes to them.
    QSet<QString> refused_;
    std::map<quint64, std::shared_ptr<Open>> open_;
    quint64 nextId_ = 1;
};

} // namespace ombrix

#pragma once

// Stand-ins for the store of paired phones and for the user answering the
// pairing dialog, shared by the pairing and access tests.

#include "core/pairing/paired_devices.h"
#include "core/platform/confirmation_prompt.h"

#include <QCoro/QCoroFuture>
#include <QList>
#include <QPromise>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

namespace ombrix::test {

class FakePairedDevices : public PairedDevices {
public:
    QList<database::Device> stored;
    int lookups = 0;
    bool failInsert = false;
    // While set, an insert waits until release() is called.
    bool holdInserts = false;

    QCoro::Task<qint64> countByDeviceUuid(QString deviceUuid) override
    {
        ++lookups;
        qint64 count = 0;
        for (const auto &device : stored)
            count += device.deviceUuid == deviceUuid ? 1 : 0;
        co_return count;
    }

    QCoro::Task<> insert(database::Device device) override
    {
        if (holdInserts) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            gates_.append(gate);
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        if (failInsert)
            throw std::runtime_error("disk full");
        stored.append(std::move(device));
    }

    int heldInserts() const { return int(gates_.size()); }
    void release()
    {
        for (const auto &gate : std::exchange(gates_, {}))
            gate->finish();
    }

private:
    QList<std::shared_ptr<QPromise<void>>> gates_;
};

// Answers at once with `autoAnswer`, or else keeps each question open until
// answer() is called for it, or until it is withdrawn (answered false).
class FakePrompt : public ConfirmationPrompt {
public:
    std::optional<bool> autoAnswer;
    QStringList asked;     // device names, in order
    QStringList addresses; // what each question showed as the phone's address
    QList<int> withdrawn;  // the questions that closed by themselves

    QCoro::Task<bool> showConnectConfirmDialog(QString deviceName, QString address,
                                               const PromptWithdrawal &withdrawal) override
    {
        if (withdrawal.isWithdrawn())
            co_return false;
        asked.append(deviceName);
        addresses.append(address);
        if (autoAnswer)
            co_return *autoAnswer;
        auto answer = std::make_shared<QPromise<bool>>();
        answer->start();
        open_.append(answer);
        QObject::connect(&withdrawal, &PromptWithdrawal::withdrawn, [this, answer, question = open_.size() - 1] {
            withdrawn.append(int(question));
            if (!answer->future().isFinished()) {
                answer->addResult(false);
                answer->finish();
            }
        });
        QFuture<bool> given = answer->future();
        const bool allowed = co_await given;
        co_return allowed;
    }

    bool isOpen(int question) const { return question < open_.size() && !open_[question]->future().isFinished(); }
    int openCount() const
    {
        int count = 0;
        for (int question = 0; question < open_.size(); ++question)
            count += isOpen(question) ? 1 : 0;
        return count;
    }
    void answer(int question, bool allowed)
    {
        if (!isOpen(question))
            return;
        open_[question]->addResult(allowed);
        open_[question]->finish();
    }
    // Every question still open, so no pairing is left waiting when a test ends.
    void answerAll(bool allowed)
    {
        for (int question = 0; question < open_.size(); ++question)
            answer(question, allowed);
    }

private:
    QList<std::shared_ptr<QPromise<bool>>> open_;
};

inline database::Device device(const char *name, const char *uuid, const char *platform = "android")
{
    database::Device record;
    record.deviceName = QString::fromUtf8(name);
    record.deviceUuid = QString::fromUtf8(uuid);
    record.platform = QString::fromUtf8(platform);
    return record;
}

} // namespace ombrix::test

#pragma once

#include <QObject>
#include <QPointer>

class QLocalSocket;

namespace ombrix {

class SingleInstance;
namespace check {
class BackupChecker;
}

// `ombrix-desktop --verify [--full]`: asks the running program for a check
// through the single-instance socket and prints its progress and report;
// with no program running, opens the store itself (writing only the check's
// findings) and checks on its own. Returns the exit code. Touches no
// network and shows no window.
int runVerifyCommand(int argc, char **argv, bool full);

// The running program's side: answers each `--verify` asked through
// `instance` with a check by `checker`, line by line.
class VerifyAnswers : public QObject {
    Q_OBJECT
public:
    VerifyAnswers(SingleInstance &instance, check::BackupChecker &checker);

private:
    void _answer(QLocalSocket *socket, bool full);

    check::BackupChecker &checker_;
};

} // namespace ombrix

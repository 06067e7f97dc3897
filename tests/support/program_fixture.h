#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ombrix::test {

// What a command-line run of the program printed and how it ended.
struct CommandRun {
    int exitCode = -1; // -1: it did not end in time
    QString out;
    QString err;
    QString all() const { return out + err; }
};

// The real program, started the way a user starts it, on a home folder of its
// own: its documents, settings, store and instance socket all live there, so a
// copy the user runs (or another test's) is never touched or handed over to.
// The program binds a LAN address and announces itself: only tests inside
// scripts/lan-sandbox start it (OMBRIX_REQUIRE_LAN_SANDBOX() first).
class ProgramFixture {
public:
    ProgramFixture();
    ~ProgramFixture();
    ProgramFixture(const ProgramFixture &) = delete;
    ProgramFixture &operator=(const ProgramFixture &) = delete;

    // Starts it again on the same home. `channels` says where its output goes.
    bool start(const QStringList &arguments = {}, QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels);
    // SIGTERM, then SIGKILL if it has not ended within five seconds.
    void stop();
    QProcess &process() { return process_; }
    // Set in the program's environment at each start, after the fixture's own.
    void setEnvironment(const QString &name, const QString &value) { environment_.insert(name, value); }
    // Left out of the program's environment at each start (the display, for
    // the program without a window).
    void unsetEnvironment(const QString &name) { unset_ << name; }
    // What the program's environment is at each start: another command run
    // with it sees the same home, settings, store and instance socket.
    QProcessEnvironment environment() const;

    QString home() const { return home_.path(); }
    QString dataFolder() const { return home() + QStringLiteral("/.local/share/Ombrix Desktop"); }
    QString backupFolder() const { return home() + QStringLiteral("/Documents/Ombrix Desktop"); }

    // Stores a paired phone the way an earlier run would have, so that its
    // heartbeat alone lets it at the catalogue.
    void pairEarlier(const QString &uuid, const QString &name = {});

    // Runs the program once more with `arguments` in the same environment (a
    // command such as --status or --verify, which asks the running one if
    // there is one) and waits up to a minute for it to end.
    CommandRun runCommand(const QStringList &arguments) const;

    // The program's path, from the build (OMBRIX_DESKTOP_EXE).
    static QString executable();

private:
    QTemporaryDir home_;
    QProcess process_;
    QProcessEnvironment environment_;
    QStringList unset_;
};

} // namespace ombrix::test

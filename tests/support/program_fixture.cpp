#include "program_fixture.h"

#include "../core/database/store_fixture.h"
#include "core/database/device.h"

#include <QProcessEnvironment>

namespace ombrix::test {

ProgramFixture::ProgramFixture() = default;

ProgramFixture::~ProgramFixture()
{
    stop();
}

bool ProgramFixture::start(const QStringList &arguments, QProcess::ProcessChannelMode channels)
{
    process_.setProcessEnvironment(environment());
    process_.setProcessChannelMode(channels);
    process_.start(executable(), arguments);
    return process_.waitForStarted();
}

QProcessEnvironment ProgramFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    // The single-instance socket is a path, which a network namespace does not
    // separate: without a folder of its own the start would hand over to
    // whichever copy already runs and exit.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(environment_);
    for (const QString &name : std::as_const(unset_))
        env.remove(name);
    return env;
}

void ProgramFixture::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void ProgramFixture::pairEarlier(const QString &uuid, const QString &name)
{
    database::MyDataBase earlierRun(dataFolder());
    database::Device phone;
    phone.deviceUuid = uuid;
    // An empty name leaves the default that Device sets for itself.
    if (!name.isEmpty())
        phone.deviceName = name;
    await(await(earlierRun.database())->devices().insert(phone));
}

CommandRun ProgramFixture::runCommand(const QStringList &arguments) const
{
    QProcess command;
    command.setProcessEnvironment(environment());
    command.start(executable(), arguments);
    if (!command.waitForFinished(60000))
        return {};
    return {command.exitCode(), QString::fromUtf8(command.readAllStandardOutput()),
            QString::fromUtf8(command.readAllStandardError())};
}

QString ProgramFixture::executable()
{
    return QStringLiteral(OMBRIX_DESKTOP_EXE);
}

} // namespace ombrix::test

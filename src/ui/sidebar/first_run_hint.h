#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace ombrix {

class DeviceInfoUtils;
class LanguageUtils;
class LocalAddressWatch;
class PairedPhones;
class SharedConnectData;

// What a newcomer does first, under the empty phone row while no phone has
// ever paired: install the phone app, join this computer's network, and look
// for this computer in the app by its name and address. Gone once a phone
// pairs or connects.
class FirstRunHint : public QWidget {
    Q_OBJECT
public:
    // Any collaborator may be absent (tests): without `phones` the hint never
    // shows, without `identity` or `network` it names what it knows.
    FirstRunHint(const LanguageUtils &language, PairedPhones *phones, const SharedConnectData *devices,
                 const LocalAddressWatch *network, DeviceInfoUtils *identity, QWidget *parent = nullptr);

    QString shownText() const;
    // No look at the store is under way.
    bool settled() const { return looking_ == 0; }

private:
    QCoro::Task<> check();
    QCoro::Task<> learnName();
    void refresh();

    const LanguageUtils &language_;
    PairedPhones *phones_;
    const SharedConnectData *devices_;
    const LocalAddressWatch *network_;
    DeviceInfoUtils *identity_;
    QLabel *text_ = nullptr;
    QString computerName_;
    bool neverPaired_ = false;
    int looking_ = 0;
};

} // namespace ombrix

#pragma once

#include "ui/widgets/icon_text_row.h"

#include <QWidget>

#include <memory>

class QTimer;

namespace ombrix {

class BackupActivity;
class LanguageUtils;
class SharedConnectData;

// The row of a connected phone: its name as the phone sent it, and under it
// when its last upload was and how many it sent today, or the other addresses
// its UUID is heard from at the same time.
class DeviceNameWidget : public IconTextRow {
    Q_OBJECT
public:
    explicit DeviceNameWidget(const QString &name, QWidget *parent = nullptr);
};

// The row shown while no phone is connected.
class NoConnectWidget : public IconTextRow {
    Q_OBJECT
public:
    explicit NoConnectWidget(const LanguageUtils &language, QWidget *parent = nullptr);
};

// Shows the phone connected first among those still connected, or that none
// is. Follows the connection state on its own: a change rebuilds this row and
// nothing else of the side bar. A committed upload only renews the phone's
// backup line, and so does midnight, when "today" starts again.
class DeviceListWidget : public QWidget {
    Q_OBJECT
public:
    DeviceListWidget(const LanguageUtils &language, const SharedConnectData &devices, const BackupActivity *activity,
                     QWidget *parent = nullptr);

    // The row on show.
    IconTextRow *row() const { return row_; }

    // The phone's backup line: "Last backup HH:MM · N today", or nothing
    // before its first upload of this run.
    static QString backupLine(const BackupActivity &activity, const QString &phoneUuid, const LanguageUtils &language);

private:
    void buildRow();
    void showBackupLine();

    const LanguageUtils &language_;
    const SharedConnectData *devices_;
    const BackupActivity *activity_; // may be null
    IconTextRow *row_ = nullptr;
    QString shownUuid_;
    QTimer *midnight_ = nullptr;
};

} // namespace ombrix

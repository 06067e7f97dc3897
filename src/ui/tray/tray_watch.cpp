/*
 * Polls the check until it first succeeds; a tray already found in the constructor starts no timer
 * and emits no appeared().
 */
#include "ui/tray/tray_watch.h"

namespace ombrix {

TrayWatch::TrayWatch(Check trayAvailable, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , trayAvailable_(std::move(trayAvailable))
    , available_(trayAvailable_())
{
    if (available_)
        return;
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &TrayWatch::look);
    timer_.start();
}

void TrayWatch::look()
{
    if (!trayAvailable_())
        return;
    timer_.stop();
    // Set before the signal, so a slot that asks available() gets true.
    available_ = true;
    emit appeared();
}

} // namespace ombrix

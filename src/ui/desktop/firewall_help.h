#pragma once

#include "ui/desktop/firewall_probe.h"

class QMessageBox;
class QWidget;

namespace ombrix {

class LanguageUtils;

// The manual's "Phones cannot find this computer" in short, for the firewall
// that is on: the one command that lets phones in, to copy into a terminal.
// Opens without blocking over `parent` and goes when closed.
QMessageBox *showFirewallHelp(QWidget *parent, const LanguageUtils &language, Firewall firewall);

} // namespace ombrix

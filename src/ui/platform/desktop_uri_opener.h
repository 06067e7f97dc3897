#pragma once

#include "core/platform/uri_opener.h"

namespace ombrix {

// The system's default handler, through QDesktopServices.
class DesktopUriOpener : public UriOpener {
public:
    QCoro::Task<bool> open(const QUrl &uri) override;
};

} // namespace ombrix

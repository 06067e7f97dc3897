#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

namespace ombrix {

// Hands a URI to the system's default handler for its scheme (for a folder's
// "file:" URI, the file browser). Kept abstract so tests see the URI without a
// file browser opening.
class UriOpener {
public:
    virtual ~UriOpener() = default;

    // True when the system accepted the URI. An error of the platform itself
    // travels as an exception.
    virtual QCoro::Task<bool> open(const QUrl &uri) = 0;
};

} // namespace ombrix

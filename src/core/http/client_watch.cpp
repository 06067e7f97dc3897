#include "core/http/client_watch.h"

namespace ombrix::http {

void ClientWatch::markGone()
{
    if (gone_)
        return;
    gone_ = true;
    emit gone();
}

} // namespace ombrix::http

// Compiled with Boost's headers and no Qt on the include path: should the
// dispatcher's header ever reach for Qt, the build stops here.
#include "core/http/handler_dispatch.h"

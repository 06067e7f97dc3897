#include "core/http/router.h"

#include <stdexcept>

namespace ombrix::http {
namespace {

bool pathMatches(QStringView pattern, QStringView path)
{
    if (path == pattern)
        return true;
    // The size check allows one extra character: "/a/" matches "/a", "/a//" does not.
    return path.size() == pattern.size() + 1 && path.startsWith(pattern) && path.endsWith(QLatin1Char('/'));
}

bool methodAdmitted(MethodRule rule, QByteArrayView method)
{
    return rule == MethodRule::Any || method.compare("GET", Qt::CaseInsensitive) == 0;
}

} // namespace

void Router::add(Route route)
{
    // Checked here, once, rather than dereferenced in every session.
    if (!route.handler)
        throw std::invalid_argument("a route without a handler: " + route.path.toStdString());
    routes_.push_back(std::move(route));
}

const Route *Router::match(QByteArrayView method, QStringView path) const
{
    for (const Route &route : routes_) {
        if (pathMatches(route.path, path) && methodAdmitted(route.methods, method))
            return &route;
    }
    return nullptr;
}

} // namespace ombrix::http

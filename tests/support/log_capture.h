#pragma once

#include <QStringList>

namespace ombrix::test {

// Collects the diagnostic lines written while it lives, without their time
// prefix: "[Tag] message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &tag, const QString &message) const;
    void clear();
};

} // namespace ombrix::test

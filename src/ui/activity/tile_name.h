#pragma once

#include <QFontMetrics>
#include <QString>

namespace ombrix {

// A file name shortened to `width` so that what tells files apart stays: the
// extension and the counter or time before it ("VID_…0042.mp4"), then as
// much of the start as fits. Cameras and phones number their files, so two
// tiles that kept only the start and the extension ("VI…p4") look alike.
QString elideKeepingTheEnd(const QString &name, const QFontMetrics &metrics, int width);

} // namespace ombrix

#pragma once

#include <QtGlobal>

namespace ombrix::test {

// The bytes this process holds on the heap, counted at every allocation and
// release by whichever allocator the build has: glibc's (replaced by counting
// wrappers in heap_meter.cpp), or a sanitizer's (through its hooks). The
// resident set would say something else in each build: a sanitizer pads
// every block and keeps freed ones aside, and glibc keeps freed pages for
// later, while a block that is never touched costs no resident page at all.
namespace heap_meter {

// The bytes held now, from where counting began (at start), so only
// differences mean anything.
qint64 current();
// The most held since the last reset.
qint64 peak();
// The peak starts again from what is held now.
void resetPeak();

} // namespace heap_meter
} // namespace ombrix::test

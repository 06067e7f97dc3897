// Preloaded into the bench server (LD_PRELOAD) to measure what the upload
// route's durability costs: every flush to disk returns at once, as if the
// route did not wait for the disk.

#include <sys/types.h>

extern "C" {

int fsync(int)
{
    return 0;
}

int fdatasync(int)
{
    return 0;
}

int sync_file_range(int, off_t, off_t, unsigned int)
{
    return 0;
}
}

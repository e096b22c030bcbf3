// Every block of memory in Mervale comes from operator new. Once this handler
// is installed, running out of memory ends the run at once with a message
// and exit status 255, instead of a half-written document reported as
// success.
#ifndef MERVALE_COMMON_CHECKED_ALLOC_H_
#define MERVALE_COMMON_CHECKED_ALLOC_H_

void install_checked_allocation();

#endif  // MERVALE_COMMON_CHECKED_ALLOC_H_

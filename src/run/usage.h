// The program's only help, shown when it is started without arguments.
#ifndef MERVALE_RUN_USAGE_H_
#define MERVALE_RUN_USAGE_H_

#include <ostream>

// With `word_count` 1 (the program's own path alone) writes the banner and
// the usage text to `err` and returns true: the run then ends with exit
// status 0. With any other count writes nothing and returns false.
bool print_usage(int word_count, std::ostream& err);

#endif  // MERVALE_RUN_USAGE_H_

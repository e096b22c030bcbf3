// Space trimming as the reader files' values need it: only the space byte
// (0x20) counts; tabs, carriage returns and line feeds stay. (The form
// data's own trimming is one of its rules, formdata/form_pairs.h.)
#ifndef MERVALE_COMMON_TRIM_H_
#define MERVALE_COMMON_TRIM_H_

#include <string>

void trim_trailing_spaces(std::string& text);
void trim_leading_spaces(std::string& text);

#endif  // MERVALE_COMMON_TRIM_H_

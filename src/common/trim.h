// Space trimming as the data file and the reader files need it: only the
// space byte (0x20) counts; tabs, carriage returns and line feeds stay.
#ifndef MERVALE_COMMON_TRIM_H_
#define MERVALE_COMMON_TRIM_H_

#include <string>
#include <string_view>

void trim_trailing_spaces(std::string_view& text);
void trim_trailing_spaces(std::string& text);
void trim_leading_spaces(std::string& text);

#endif  // MERVALE_COMMON_TRIM_H_

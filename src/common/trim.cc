#include "common/trim.h"

void trim_trailing_spaces(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ')
    --end;
  text.resize(end);
}

void trim_leading_spaces(std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ')
    ++start;
  text.erase(0, start);
}

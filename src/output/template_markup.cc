#include "output/template_markup.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {

bool is_space(char c) {
  // The browser reads CR as LF, so CR separates like the others.
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_alnum(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9');
}

char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = to_lower(c);
  return out;
}

// Whether `text` holds `word` (lower case) at `pos`, in either case.
bool has_word_at(std::string_view text, std::size_t pos,
                 std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (to_lower(text[pos + k]) != word[k]) return false;
  }
  return true;
}

bool one_of(std::string_view word,
            std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

struct MarkupScan {
  std::string_view text;
  std::vector<bool> name_bytes;  // what template_name_bytes returns
};

// Lets names stand in [from, to), text that the browser shows as such,
// except where a value put in could join the text beside it: a character
// reference ('&' and the letters, digits and '#' behind it), and a '<' with
// the letters and '/' behind it, each with the byte after them.
void mark_text(MarkupScan& s, std::size_t from, std::size_t to) {
  std::size_t k = from;
  while (k < to) {
    const char c = s.text[k];
    if (c != '&' && c != '<') {
      s.name_bytes[k++] = true;
      continue;
    }
    ++k;
    while (k < to && (c == '&' ? is_alnum(s.text[k]) || s.text[k] == '#'
                               : is_alpha(s.text[k]) || s.text[k] == '/')) {
      ++k;
    }
    if (k < to) ++k;
  }
}

// The attribute values in which a name takes part as text.
void mark_attribute_value(MarkupScan& s, const std::string& attribute,
                          std::size_t from, std::size_t to) {
  if (attribute.compare(0, 2, "on") == 0 ||
      one_of(attribute, {"style", "srcdoc"})) {
    return;
  }
  if (one_of(attribute,
             {"href",        "src",        "action",  "formaction", "data",
              "poster",      "background", "cite",    "codebase",   "longdesc",
              "manifest",    "ping",       "icon",    "lowsrc",     "dynsrc",
              "usemap",      "classid",    "archive", "profile",    "srcset",
              "imagesrcset", "xlink:href"})) {
    std::string_view value = s.text.substr(from, to - from);
    std::size_t stop = value.find_first_of(":/?#");
    if (stop == std::string_view::npos) return;
    if (value[stop] == ':' && !one_of(lower(value.substr(0, stop)),
                                      {"http", "https", "mailto", "tel"})) {
      return;
    }
    from += stop + 1;
  }
  mark_text(s, from, to);
}

struct Tag {
  std::size_t end = 0;  // behind the '>', or the text's size
  std::string name;     // lower case
  bool complete = false;
};

// Reads a tag whose name starts at `pos` as the browser does, through its
// attributes to the '>' that ends it. A start tag's quoted attribute values
// are marked once the tag is known to end; an unended tag is dropped.
Tag scan_tag(MarkupScan& s, std::size_t pos, bool start_tag) {
  const std::string_view t = s.text;
  const std::size_t n = t.size();
  Tag tag;
  std::size_t i = pos;
  while (i < n && !is_space(t[i]) && t[i] != '/' && t[i] != '>')
    ++i;
  tag.name = lower(t.substr(pos, i - pos));
  struct Value {
    std::string attribute;
    std::size_t from, to;
  };
  std::vector<Value> values;
  for (;;) {
    while (i < n && is_space(t[i]))
      ++i;
    if (i >= n) {
      tag.end = n;
      return tag;
    }
    if (t[i] == '>') break;
    if (t[i] == '/') {
      ++i;
      continue;
    }
    const std::size_t name_start = i;
    if (t[i] == '=') ++i;
    while (i < n && !is_space(t[i]) && t[i] != '/' && t[i] != '>' &&
           t[i] != '=') {
      ++i;
    }
    std::string attribute = lower(t.substr(name_start, i - name_start));
    while (i < n && is_space(t[i]))
      ++i;
    if (i >= n || t[i] != '=') continue;
    ++i;
    while (i < n && is_space(t[i]))
      ++i;
    if (i >= n) continue;
    if (t[i] == '"' || t[i] == '\'') {
      const std::size_t close = t.find(t[i], i + 1);
      if (close == std::string_view::npos) {
        tag.end = n;
        return tag;
      }
      values.push_back({std::move(attribute), i + 1, close});
      i = close + 1;
    } else if (t[i] != '>') {
      while (i < n && !is_space(t[i]) && t[i] != '>')
        ++i;
    }
  }
  tag.end = i + 1;
  tag.complete = true;
  if (start_tag) {
    for (const Value& v : values)
      mark_attribute_value(s, v.attribute, v.from, v.to);
  }
  return tag;
}

// Where the end tag "</name" of a raw text element starts, or npos.
std::size_t find_end_tag(std::string_view t, std::size_t from,
                         std::string_view name) {
  for (std::size_t p = t.find("</", from); p != std::string_view::npos;
       p = t.find("</", p + 1)) {
    const std::size_t after = p + 2 + name.size();
    if (has_word_at(t, p + 2, name) && after < t.size() &&
        (is_space(t[after]) || t[after] == '/' || t[after] == '>')) {
      return p;
    }
  }
  return std::string_view::npos;
}

// The end of the markup that starts with the '<' at `lt`, with what it
// holds marked; the text's size when nothing behind it may take a name.
// `hold_next` is set when the byte at the returned position must take no
// name although it is read as text.
std::size_t scan_markup(MarkupScan& s, std::size_t lt, bool& hold_next) {
  const std::string_view t = s.text;
  const std::size_t n = t.size();
  hold_next = false;
  const std::size_t j = lt + 1;
  if (j >= n) return n;
  auto behind = [n](std::size_t found, std::size_t length) {
    return found == std::string_view::npos ? n : found + length;
  };
  if (t[j] == '!') {
    if (t.compare(j + 1, 2, "--") == 0) {
      // "<!-->" and "<!--->" end at once; else the first "-->" or "--!>".
      const std::size_t body = j + 3;
      const std::size_t dashes = t.find("-->", body - 2);
      const std::size_t bang = t.find("--!>", body);
      if (dashes != std::string_view::npos &&
          (bang == std::string_view::npos || dashes < bang)) {
        return dashes + 3;
      }
      return behind(bang, 4);
    }
    return behind(t.find('>', j + 1), 1);
  }
  if (t[j] == '?') return behind(t.find('>', j + 1), 1);
  if (t[j] == '/') {
    if (j + 1 >= n) return n;
    if (t[j + 1] == '>') return j + 2;
    if (!is_alpha(t[j + 1])) return behind(t.find('>', j + 1), 1);
    return scan_tag(s, j + 1, false).end;
  }
  if (!is_alpha(t[j])) {
    // A '<' that opens no tag is text; the byte behind it takes no name,
    // so that no value can make it open one.
    hold_next = true;
    return j;
  }
  const Tag tag = scan_tag(s, j, true);
  if (!tag.complete) return n;
  const std::string& name = tag.name;
  if (one_of(name, {"plaintext", "svg", "math", "select", "frameset"})) {
    return n;
  }
  if (one_of(name, {"script", "style", "xmp", "iframe", "noembed", "noframes",
                    "noscript", "title", "textarea"})) {
    const std::size_t end = find_end_tag(t, tag.end, name);
    const std::size_t stop = end == std::string_view::npos ? n : end;
    if (name == "title" || name == "textarea") {
      mark_text(s, tag.end, stop);
    } else if (name == "script" &&
               t.substr(tag.end, stop - tag.end).find("<!--") !=
                   std::string_view::npos) {
      // "<!--" in a script changes where the browser ends it.
      return n;
    }
    return stop;
  }
  return tag.end;
}

}  // namespace

std::vector<bool> template_name_bytes(std::string_view template_text,
                                      bool html_mode) {
  const std::string_view text =
      template_text.substr(0, template_text.find('\0'));
  if (!html_mode) return std::vector<bool>(text.size(), true);
  MarkupScan s{text, std::vector<bool>(text.size(), false)};
  std::size_t i = 0;
  bool hold = false;
  while (i < text.size()) {
    const std::size_t lt = std::min(text.find('<', i), text.size());
    mark_text(s, i, lt);
    if (hold && i < lt) s.name_bytes[i] = false;
    if (lt == text.size()) break;
    i = scan_markup(s, lt, hold);
  }
  return s.name_bytes;
}

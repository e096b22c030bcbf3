#include "output/template_markup.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "formdata/url_decode.h"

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
  std::vector<bool> name_bytes;  // TemplateMarks' own
  std::vector<UrlListValue> url_lists;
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
    // The byte behind takes no name either, unless it starts a reference
    // or a '<' of its own, whose run is held the same way.
    if (k < to && s.text[k] != '&' && s.text[k] != '<') ++k;
  }
}

// One character of an attribute value as the browser reads it, after
// character references are decoded, and the raw bytes [from, to) it comes
// from. Every character outside ASCII reads as kOther.
struct ValueChar {
  unsigned char c;
  std::size_t from, to;
};
constexpr unsigned char kOther = 0x80;

// The named references that stand for a character a URL's scheme hangs on:
// its delimiters, and the tab and line feed that a URL drops. Every other
// name stands for no such character, and is read as the bytes it is
// written with.
struct NamedReference {
  std::string_view name;  // with its ';'
  char c;
};
constexpr NamedReference kSchemeReferences[] = {
    {"colon;", ':'}, {"sol;", '/'},  {"quest;", '?'},
    {"num;", '#'},   {"Tab;", '\t'}, {"NewLine;", '\n'},
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters of the attribute value at [from, to), with the numeric
// character references and those of kSchemeReferences decoded.
std::vector<ValueChar> decoded_value(std::string_view t, std::size_t from,
                                     std::size_t to) {
  std::vector<ValueChar> chars;
  std::size_t i = from;
  while (i < to) {
    const std::size_t start = i;
    if (t[i] == '&' && i + 1 < to && t[i + 1] == '#') {
      const bool hex = i + 2 < to && (t[i + 2] == 'x' || t[i + 2] == 'X');
      std::size_t k = i + (hex ? 3 : 2);
      const std::size_t digits = k;
      std::uint32_t code = 0;
      while (k < to && (hex ? hex_digit_value(t[k]) >= 0 : is_digit(t[k]))) {
        if (code <= 0x10FFFF)
          code = code * (hex ? 16 : 10) + hex_digit_value(t[k]);
        ++k;
      }
      if (k > digits) {
        if (k < to && t[k] == ';') ++k;
        const bool ascii = code > 0 && code < 0x80;
        chars.push_back(
            {ascii ? static_cast<unsigned char>(code) : kOther, start, k});
        i = k;
        continue;
      }
    } else if (t[i] == '&') {
      bool named = false;
      for (const NamedReference& r : kSchemeReferences) {
        if (t.compare(i + 1, r.name.size(), r.name) == 0 &&
            i + 1 + r.name.size() <= to) {
          chars.push_back(
              {static_cast<unsigned char>(r.c), start, i + 1 + r.name.size()});
          i += 1 + r.name.size();
          named = true;
          break;
        }
      }
      if (named) continue;
    }
    const unsigned char c = static_cast<unsigned char>(t[i]);
    chars.push_back({c < 0x80 ? c : kOther, start, i + 1});
    ++i;
  }
  return chars;
}

// The index behind the character that follows chars[k], passing over the
// tabs and line breaks a URL drops.
std::size_t behind_next(const std::vector<ValueChar>& chars, std::size_t k,
                        std::size_t end) {
  std::size_t j = k + 1;
  while (j < end &&
         (chars[j].c == '\t' || chars[j].c == '\n' || chars[j].c == '\r')) {
    ++j;
  }
  return j < end ? j + 1 : end;
}

// Where names may start in the URL that the characters [begin, end) of a
// decoded value hold: behind its first '/', '?' or '#', or behind a first
// ':' that ends "http", "https", "mailto" or "tel", so that the template
// fixes the URL's scheme. Not at once behind a '/' that starts the URL, nor
// behind "http:" or "https:": a value there that starts with '/' or '\'
// would name another host. Read as the browser reads a URL: leading spaces
// and control characters dropped, and tabs and line breaks anywhere.
// Returns the index of the first character where a name may start, or npos
// where none may.
std::size_t url_names_from(const std::vector<ValueChar>& chars,
                           std::size_t begin, std::size_t end) {
  while (begin < end && chars[begin].c <= ' ')
    ++begin;
  std::string scheme;
  for (std::size_t k = begin; k < end; ++k) {
    const char c = static_cast<char>(chars[k].c);
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '/' && scheme.empty()) return behind_next(chars, k, end);
    if (c == '/' || c == '?' || c == '#') return k + 1;
    if (c == ':') {
      const std::string name = lower(scheme);
      if (name == "http" || name == "https") return behind_next(chars, k, end);
      return one_of(name, {"mailto", "tel"}) ? k + 1 : std::string_view::npos;
    }
    scheme += c;
  }
  return std::string_view::npos;
}

bool is_ascii_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Lets names stand in chars [first, end) of a URL, behind its delimiter.
// No name may join the delimiter into a reference of other digits: where
// the delimiter is a reference itself, or the '#' of a "&#" that starts
// none ("&#x" with no digit behind it), mark_text is started at its '&',
// so that it keeps the whole of it and the byte behind it out.
void mark_url_rest(MarkupScan& s, const std::vector<ValueChar>& chars,
                   std::size_t first, std::size_t end) {
  if (first >= end) return;
  auto literal = [&](std::size_t k, bool (*is)(char)) {
    return chars[k].to - chars[k].from == 1 && is(s.text[chars[k].from]);
  };
  std::size_t from = chars[first].from;
  if (chars[first - 1].to - chars[first - 1].from > 1) {
    from = chars[first - 1].from;
  } else {
    std::size_t k = first;
    while (k > 0 &&
           literal(k - 1, [](char c) { return is_alnum(c) || c == '#'; })) {
      --k;
    }
    if (k > 0 && literal(k - 1, [](char c) { return c == '&'; }))
      from = chars[k - 1].from;
  }
  mark_text(s, from, chars[end - 1].to);
}

// Lets names stand in the URL of chars [begin, end), as url_names_from
// says.
void mark_url(MarkupScan& s, const std::vector<ValueChar>& chars,
              std::size_t begin, std::size_t end) {
  const std::size_t first = url_names_from(chars, begin, end);
  if (first != std::string_view::npos) mark_url_rest(s, chars, first, end);
}

// The URLs of a list: [begin, end) of each, in order.
using UrlSpans = std::vector<std::pair<std::size_t, std::size_t>>;

// The URLs of a srcset as the browser splits it: each a run of
// characters other than white space, less trailing commas, and after it
// descriptors up to a comma outside parentheses.
UrlSpans srcset_urls(const std::vector<ValueChar>& chars) {
  UrlSpans urls;
  std::size_t k = 0;
  const std::size_t n = chars.size();
  for (;;) {
    while (k < n && (is_ascii_space(chars[k].c) || chars[k].c == ','))
      ++k;
    if (k >= n) return urls;
    const std::size_t begin = k;
    while (k < n && !is_ascii_space(chars[k].c))
      ++k;
    std::size_t end = k;
    if (chars[end - 1].c == ',') {
      while (end > begin && chars[end - 1].c == ',')
        --end;
      urls.push_back({begin, end});
      continue;
    }
    urls.push_back({begin, end});
    int depth = 0;
    while (k < n && (chars[k].c != ',' || depth > 0)) {
      if (chars[k].c == '(') ++depth;
      if (chars[k].c == ')' && depth > 0) --depth;
      ++k;
    }
  }
}

// The URLs of a list that white space separates (ping, archive).
UrlSpans spaced_urls(const std::vector<ValueChar>& chars) {
  UrlSpans urls;
  std::size_t k = 0;
  const std::size_t n = chars.size();
  for (;;) {
    while (k < n && is_ascii_space(chars[k].c))
      ++k;
    if (k >= n) return urls;
    const std::size_t begin = k;
    while (k < n && !is_ascii_space(chars[k].c))
      ++k;
    urls.push_back({begin, k});
  }
}

// Lets names stand in each URL of a list as in a single URL. A URL whose
// scheme is not one names may follow keeps them out of every URL behind
// it too: read as one URL, as a browser that does not split the list
// would, they all would have its scheme.
void mark_url_list(MarkupScan& s, const std::vector<ValueChar>& chars,
                   const UrlSpans& urls) {
  for (const auto& [begin, end] : urls) {
    const std::size_t first = url_names_from(chars, begin, end);
    if (first != std::string_view::npos) {
      mark_url_rest(s, chars, first, end);
      continue;
    }
    // A URL without any delimiter is relative, and takes no name itself.
    for (std::size_t k = begin; k < end; ++k) {
      if (chars[k].c == ':') return;
    }
  }
}

// Where the URL of a refresh ("5; url=...") starts, read as the browser
// reads it; npos when the browser refreshes to no URL from it.
std::size_t refresh_url_start(const std::vector<ValueChar>& chars) {
  const std::size_t n = chars.size();
  std::size_t k = 0;
  auto is = [&chars, n](std::size_t at, char c) {
    return at < n && chars[at].c == static_cast<unsigned char>(c);
  };
  auto is_letter = [&chars, n](std::size_t at, char lower_case) {
    return at < n && to_lower(static_cast<char>(chars[at].c)) == lower_case;
  };
  auto skip_spaces = [&] {
    while (k < n && is_ascii_space(chars[k].c))
      ++k;
  };
  skip_spaces();
  const std::size_t time = k;
  while (k < n && is_digit(static_cast<char>(chars[k].c)))
    ++k;
  if (k == time && !is(k, '.')) return std::string_view::npos;
  while (k < n && (is_digit(static_cast<char>(chars[k].c)) || is(k, '.')))
    ++k;
  if (k < n) {
    if (!is(k, ';') && !is(k, ',') && !is_ascii_space(chars[k].c))
      return std::string_view::npos;
    skip_spaces();
    if (is(k, ';') || is(k, ',')) ++k;
    skip_spaces();
  }
  if (k >= n) return std::string_view::npos;
  const std::size_t url = k;
  if (!is_letter(k, 'u') || !is_letter(k + 1, 'r') || !is_letter(k + 2, 'l'))
    return is(k, '\'') || is(k, '"') ? k + 1 : url;
  k += 3;
  skip_spaces();
  if (!is(k, '=')) return url;
  ++k;
  skip_spaces();
  if (is(k, '\'') || is(k, '"')) ++k;
  return k;
}

// One attribute of a start tag: its name (lower case), and its value at
// [from, to) when it has one, quoted or not.
struct AttributeValue {
  std::string attribute;
  std::size_t from, to;
  bool quoted;
};

// The attributes that hold one URL, and those that hold a list of them.
bool holds_url(const std::string& attribute) {
  return one_of(attribute, {"href", "src", "action", "formaction", "data",
                            "poster", "background", "cite", "codebase",
                            "longdesc", "manifest", "icon", "lowsrc", "dynsrc",
                            "usemap", "classid", "profile", "xlink:href"});
}

// Lets names stand where they take part as text in the quoted attribute
// values of a start tag named `tag`. Never in what the browser runs or
// loads as it is: the "on..." handlers, "style" and "srcdoc". In a URL only
// where the template fixes the scheme (url_names_from), and so in each URL
// of srcset, ping and archive, and in the URL of a meta refresh.
void mark_attribute_values(MarkupScan& s, const std::string& tag,
                           const std::vector<AttributeValue>& values) {
  bool refresh = false;
  if (tag == "meta") {
    // Any http-equiv: a refresh, whatever its case, spaces or character
    // references, is then never missed.
    for (const AttributeValue& v : values)
      refresh = refresh || v.attribute == "http-equiv";
  }
  for (const AttributeValue& v : values) {
    const std::string& attribute = v.attribute;
    if (!v.quoted || attribute.compare(0, 2, "on") == 0 ||
        one_of(attribute, {"style", "srcdoc"})) {
      continue;
    }
    const bool single = holds_url(attribute);
    const bool srcset = one_of(attribute, {"srcset", "imagesrcset"});
    const bool spaced = one_of(attribute, {"ping", "archive"});
    const bool refresh_url = refresh && attribute == "content";
    if (!single && !srcset && !spaced && !refresh_url) {
      mark_text(s, v.from, v.to);
      continue;
    }
    const std::vector<ValueChar> chars = decoded_value(s.text, v.from, v.to);
    if (single) {
      mark_url(s, chars, 0, chars.size());
    } else if (srcset) {
      mark_url_list(s, chars, srcset_urls(chars));
      s.url_lists.push_back({v.from, v.to, true});
    } else if (spaced) {
      mark_url_list(s, chars, spaced_urls(chars));
      s.url_lists.push_back({v.from, v.to, false});
    } else {
      const std::size_t url = refresh_url_start(chars);
      if (url != std::string_view::npos) mark_url(s, chars, url, chars.size());
    }
  }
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
  std::vector<AttributeValue> values;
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
    if (i >= n || t[i] != '=') {
      values.push_back({std::move(attribute), i, i, false});
      continue;
    }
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
      values.push_back({std::move(attribute), i + 1, close, true});
      i = close + 1;
    } else {
      const std::size_t from = i;
      while (i < n && !is_space(t[i]) && t[i] != '>')
        ++i;
      values.push_back({std::move(attribute), from, i, false});
    }
  }
  tag.end = i + 1;
  tag.complete = true;
  if (start_tag) mark_attribute_values(s, tag.name, values);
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
      // "<!-->" and "<!--->" end at once; else the first "-->" or "--!>",
      // found in one walk from "--" to "--".
      const std::size_t body = j + 3;
      for (std::size_t q = t.find("--", body - 2); q != std::string_view::npos;
           q = t.find("--", q + 1)) {
        if (q + 2 < n && t[q + 2] == '>') return q + 3;
        if (q >= body && t.compare(q + 2, 2, "!>") == 0) return q + 4;
      }
      return n;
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

TemplateMarks template_marks(std::string_view text, bool html_mode) {
  if (!html_mode) return {std::vector<bool>(text.size(), true), {}};
  MarkupScan s{text, std::vector<bool>(text.size(), false), {}};
  std::size_t i = 0;
  bool hold = false;
  while (i < text.size()) {
    const std::size_t lt = std::min(text.find('<', i), text.size());
    mark_text(s, i, lt);
    if (hold && i < lt) s.name_bytes[i] = false;
    if (lt == text.size()) break;
    i = scan_markup(s, lt, hold);
  }
  return {std::move(s.name_bytes), std::move(s.url_lists)};
}

// The template substitution on fields and a template from the fuzzer's
// bytes: the form data stands before the first 0x01 byte, the template
// behind it (up to a NUL; 0x04 or 0x05 and a byte stand for a character
// reference to it); a second 0x01 starts a list of field names (split at
// spaces) that limits the substitution, as a form's FIELDS key does.
//
// Checked, in both styles:
// - the result is that of a slow, obvious reading of the rules on small
//   inputs;
// - no value text is ever changed (but for the white space, and in srcset
//   the commas, percent-encoded inside a URL list), and no value decides
//   where other names are replaced: with every value swapped for a marker,
//   the markers stand where the values stood;
// - in HTML mode the substitution creates or removes no tag, comment,
//   declaration or script element, and changes no tag's or attribute's
//   name, nor the part of a URL, as the browser decodes it, that fixes its
//   scheme: the result's markup tokens equal the template's.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "decoder_paths.h"
#include "formdata/form_data.h"
#include "output/document.h"
#include "output/template.h"
#include "output/template_markup.h"
#include "template_reference.h"

namespace {

constexpr std::size_t kBound = 1 << 20;

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The markup tokens of an HTML text, following the browser's tokenizer state
// by state: start tags (name and attribute names), end tags, comments,
// declarations, and the whole contents of raw text elements. Text and
// attribute values are left out.

bool space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char low(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// ---------------------------------------------------------------------------
// URLs as the browser reads them, for the check that no value decides a
// URL's scheme: character references decoded, leading spaces and controls
// dropped, tabs and line breaks dropped, up to the first ':', '/', '?' or
// '#' (the part that fixes the scheme).

std::string browser_decoded(const std::string& v) {
  static const std::pair<const char*, char> kNamed[] = {
      {"colon;", ':'}, {"sol;", '/'},      {"quest;", '?'}, {"num;", '#'},
      {"Tab;", '\t'},  {"NewLine;", '\n'}, {"amp;", '&'},   {"lt;", '<'},
      {"gt;", '>'},    {"quot;", '"'},     {"apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < v.size();) {
    if (v[i] == '&' && i + 1 < v.size() && v[i + 1] == '#') {
      const bool hex = i + 2 < v.size() && (v[i + 2] | 0x20) == 'x';
      std::size_t k = i + (hex ? 3 : 2);
      const std::size_t digits = k;
      unsigned long code = 0;
      while (k < v.size() &&
             (hex ? std::isxdigit(static_cast<unsigned char>(v[k]))
                  : std::isdigit(static_cast<unsigned char>(v[k])))) {
        if (code < 0x110000)
          code = code * (hex ? 16 : 10) +
                 std::stoul(std::string(1, v[k]), nullptr, 16);
        ++k;
      }
      if (k > digits) {
        if (k < v.size() && v[k] == ';') ++k;
        out += code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80';
        i = k;
        continue;
      }
    }
    bool named = false;
    for (const auto& [name, c] : kNamed) {
      if (v[i] == '&' && v.compare(i + 1, std::strlen(name), name) == 0) {
        out += c;
        i += 1 + std::strlen(name);
        named = true;
        break;
      }
    }
    if (!named) out += v[i++];
  }
  return out;
}

std::string scheme_part(const std::string& url) {
  std::size_t k = 0;
  while (k < url.size() && static_cast<unsigned char>(url[k]) <= ' ')
    ++k;
  std::string out;
  for (; k < url.size(); ++k) {
    if (url[k] == '\t' || url[k] == '\n' || url[k] == '\r') continue;
    out += url[k];
    if (std::strchr(":/?#", url[k])) break;
  }
  return out;
}

// The first URL of a list: white space (and for srcset commas) before it,
// white space after.
std::string first_url(const std::string& v, bool commas) {
  std::size_t k = 0;
  while (k < v.size() && (space(v[k]) || (commas && v[k] == ',')))
    ++k;
  std::size_t end = k;
  while (end < v.size() && !space(v[end]))
    ++end;
  return v.substr(k, end - k);
}

// The URL of a refresh's content, or nothing when it names none.
std::optional<std::string> refresh_url(const std::string& v) {
  std::size_t k = 0;
  while (k < v.size() && space(v[k]))
    ++k;
  const std::size_t time = k;
  while (k < v.size() && std::isdigit(static_cast<unsigned char>(v[k])))
    ++k;
  if (k == time && (k >= v.size() || v[k] != '.')) return std::nullopt;
  while (k < v.size() &&
         (std::isdigit(static_cast<unsigned char>(v[k])) || v[k] == '.'))
    ++k;
  if (k < v.size()) {
    if (v[k] != ';' && v[k] != ',' && !space(v[k])) return std::nullopt;
    while (k < v.size() && space(v[k]))
      ++k;
    if (k < v.size() && (v[k] == ';' || v[k] == ',')) ++k;
    while (k < v.size() && space(v[k]))
      ++k;
  }
  if (k >= v.size()) return std::nullopt;
  std::size_t url = k;
  if (v.size() - k >= 3 && low(v[k]) == 'u' && low(v[k + 1]) == 'r' &&
      low(v[k + 2]) == 'l') {
    std::size_t e = k + 3;
    while (e < v.size() && space(v[e]))
      ++e;
    if (e < v.size() && v[e] == '=') {
      ++e;
      while (e < v.size() && space(v[e]))
        ++e;
      url = e;
    }
  }
  if (url < v.size() && (v[url] == '"' || v[url] == '\'')) ++url;
  return v.substr(url);
}

// What a quoted attribute value adds to its tag's token: the part of its
// URL that fixes the scheme, for an attribute that holds URLs.
std::string url_token(const std::string& attribute, const std::string& raw) {
  static const char* const kSingle[] = {
      "href",     "src",        "action",    "formaction", "data",
      "poster",   "background", "cite",      "codebase",   "longdesc",
      "manifest", "icon",       "lowsrc",    "dynsrc",     "usemap",
      "classid",  "profile",    "xlink:href"};
  for (const char* a : kSingle) {
    if (attribute == a) return "<" + scheme_part(browser_decoded(raw)) + ">";
  }
  if (attribute == "srcset" || attribute == "imagesrcset")
    return "<" + scheme_part(first_url(browser_decoded(raw), true)) + ">";
  if (attribute == "ping" || attribute == "archive")
    return "<" + scheme_part(first_url(browser_decoded(raw), false)) + ">";
  return "";
}

std::vector<std::string> markup_tokens(const std::string& t) {
  enum State {
    kData,
    kTagOpen,
    kEndTagOpen,
    kTagName,
    kBeforeAttrName,
    kAttrName,
    kAfterAttrName,
    kBeforeValue,
    kValueDouble,
    kValueSingle,
    kValueUnquoted,
    kAfterValue,
    kSelfClosing,
    kBogus,
    kCommentStart,
    kCommentStartDash,
    kComment,
    kCommentEndDash,
    kCommentEnd,
    kCommentEndBang,
  };
  std::vector<std::string> tokens;
  State state = kData;
  std::string token;  // the token being read
  std::string tag_name;
  std::string attribute, value;        // the quoted value being read
  std::optional<std::string> content;  // a meta's content
  bool end_tag = false;
  std::size_t i = 0;
  const std::size_t n = t.size();
  bool started = false;  // a start tag has just ended
  auto emit_tag = [&](const std::string& text) {
    std::string tag = text;
    if (!end_tag && tag_name == "meta" && content &&
        (" " + tag + " ").find(" http-equiv ") != std::string::npos) {
      const std::optional<std::string> url =
          refresh_url(browser_decoded(*content));
      tag += " refresh<" + (url ? scheme_part(*url) : "-") + ">";
    }
    content.reset();
    tokens.push_back(tag);
    started = !end_tag;
    state = kData;
  };
  while (i < n) {
    const char c = t[i];
    switch (state) {
      case kData:
        if (c == '<') state = kTagOpen;
        ++i;
        break;
      case kTagOpen:
        if (c == '!') {
          if (t.compare(i + 1, 2, "--") == 0) {
            token = "comment:";
            state = kCommentStart;
            i += 3;
          } else {
            token = "declaration:";
            state = kBogus;
            ++i;
          }
        } else if (c == '/') {
          state = kEndTagOpen;
          ++i;
        } else if (c == '?') {
          token = "declaration:?";
          state = kBogus;
          ++i;
        } else if (alpha(c)) {
          end_tag = false;
          tag_name.clear();
          content.reset();
          state = kTagName;
        } else {
          state = kData;
        }
        break;
      case kEndTagOpen:
        if (alpha(c)) {
          end_tag = true;
          tag_name.clear();
          content.reset();
          state = kTagName;
        } else if (c == '>') {
          state = kData;
          ++i;
        } else {
          token = "declaration:/";
          state = kBogus;
        }
        break;
      case kTagName:
        if (space(c)) {
          state = kBeforeAttrName;
        } else if (c == '/') {
          state = kSelfClosing;
        } else if (c == '>') {
          state = kData;
        } else {
          tag_name += low(c);
        }
        if (state != kTagName) token = (end_tag ? "end:" : "start:") + tag_name;
        if (state == kData) emit_tag(token);
        ++i;
        break;
      case kBeforeAttrName:
        if (space(c)) {
          ++i;
        } else if (c == '/' || c == '>') {
          state = kAfterAttrName;
        } else {
          token += ' ';
          if (c == '=') {
            token += c;
            ++i;
          }
          state = kAttrName;
        }
        break;
      case kAttrName:
        if (space(c) || c == '/' || c == '>') {
          state = kAfterAttrName;
        } else if (c == '=') {
          state = kBeforeValue;
          ++i;
        } else {
          token += low(c);
          ++i;
        }
        break;
      case kAfterAttrName:
        if (space(c)) {
          ++i;
        } else if (c == '/') {
          state = kSelfClosing;
          ++i;
        } else if (c == '=') {
          state = kBeforeValue;
          ++i;
        } else if (c == '>') {
          emit_tag(token);
          ++i;
        } else {
          token += ' ';
          state = kAttrName;
        }
        break;
      case kBeforeValue:
        if (space(c)) {
          ++i;
        } else if (c == '"' || c == '\'') {
          state = c == '"' ? kValueDouble : kValueSingle;
          attribute = token.substr(token.rfind(' ') + 1);
          value.clear();
          ++i;
        } else if (c == '>') {
          emit_tag(token);
          ++i;
        } else {
          state = kValueUnquoted;
        }
        break;
      case kValueDouble:
      case kValueSingle:
        if (c == (state == kValueDouble ? '"' : '\'')) {
          state = kAfterValue;
          token += url_token(attribute, value);
          if (attribute == "content") content = value;
        } else {
          value += c;
        }
        ++i;
        break;
      case kValueUnquoted:
        // An unquoted value is markup: the browser reads it, so it is kept.
        if (space(c)) {
          state = kBeforeAttrName;
        } else if (c == '>') {
          emit_tag(token);
        } else {
          token += c;
        }
        ++i;
        break;
      case kAfterValue:
        if (space(c)) {
          state = kBeforeAttrName;
          ++i;
        } else if (c == '/') {
          state = kSelfClosing;
          ++i;
        } else if (c == '>') {
          emit_tag(token);
          ++i;
        } else {
          state = kBeforeAttrName;
        }
        break;
      case kSelfClosing:
        if (c == '>') {
          emit_tag(token + "/");
          ++i;
        } else {
          state = kBeforeAttrName;
        }
        break;
      case kBogus:
        if (c == '>') {
          tokens.push_back(token);
          state = kData;
        } else {
          token += c;
        }
        ++i;
        break;
      case kCommentStart:
        if (c == '-') {
          state = kCommentStartDash;
          ++i;
        } else if (c == '>') {
          tokens.push_back(token);
          state = kData;
          ++i;
        } else {
          state = kComment;
        }
        break;
      case kCommentStartDash:
        if (c == '-') {
          state = kCommentEnd;
          ++i;
        } else if (c == '>') {
          tokens.push_back(token);
          state = kData;
          ++i;
        } else {
          token += '-';
          state = kComment;
        }
        break;
      case kComment:
        if (c == '-') {
          state = kCommentEndDash;
        } else {
          token += c;
        }
        ++i;
        break;
      case kCommentEndDash:
        if (c == '-') {
          state = kCommentEnd;
          ++i;
        } else {
          token += '-';
          state = kComment;
        }
        break;
      case kCommentEnd:
        if (c == '>') {
          tokens.push_back(token);
          state = kData;
          ++i;
        } else if (c == '!') {
          state = kCommentEndBang;
          ++i;
        } else if (c == '-') {
          token += '-';
          ++i;
        } else {
          token += "--";
          state = kComment;
        }
        break;
      case kCommentEndBang:
        if (c == '-') {
          token += "--!";
          state = kCommentEndDash;
          ++i;
        } else if (c == '>') {
          tokens.push_back(token);
          state = kData;
          ++i;
        } else {
          token += "--!";
          state = kComment;
        }
        break;
    }
    // A start tag of a raw text element: its contents up to the end tag
    // are one token. Where a script holds "<!--", or markup the reading of
    // which hangs on more than the tokens, the rest is one token.
    if (started) {
      started = false;
      const std::string name = tag_name;
      static const char* const kRaw[] = {"script",   "style",   "xmp",
                                         "iframe",   "noembed", "noframes",
                                         "noscript", "title",   "textarea"};
      static const char* const kRest[] = {"plaintext", "svg", "math", "select",
                                          "frameset"};
      bool raw = false;
      for (const char* r : kRaw)
        raw = raw || name == r;
      bool rest = false;
      for (const char* r : kRest)
        rest = rest || name == r;
      if (rest) {
        tokens.push_back("rest:" + t.substr(i));
        return tokens;
      }
      if (!raw) continue;
      std::size_t end = i;
      for (;; ++end) {
        end = t.find("</", end);
        if (end == std::string::npos) break;
        std::size_t k = 0;
        while (k < name.size() && end + 2 + k < n &&
               low(t[end + 2 + k]) == name[k]) {
          ++k;
        }
        const std::size_t after = end + 2 + k;
        if (k == name.size() && after < n &&
            (space(t[after]) || t[after] == '/' || t[after] == '>')) {
          break;
        }
      }
      if (end == std::string::npos) end = n;
      const std::string contents = t.substr(i, end - i);
      if (name == "title" || name == "textarea") {
        // Text, where only the end tag is markup.
      } else if (name == "script" &&
                 contents.find("<!--") != std::string::npos) {
        tokens.push_back("rest:" + t.substr(i));
        return tokens;
      } else {
        tokens.push_back("raw:" + contents);
      }
      i = end;
    }
  }
  // What the end of the text cuts off.
  if (state != kData) tokens.push_back("unended:" + std::to_string(state));
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::size_t split = input.find('\x01');
  if (split == std::string::npos) split = input.size();
  const std::string data = input.substr(0, split);
  std::string rest = split < input.size() ? input.substr(split + 1) : "";
  std::optional<std::vector<std::string>> list;
  const std::size_t list_start = rest.find('\x01');
  if (list_start != std::string::npos) {
    list.emplace();
    const std::string words = rest.substr(list_start + 1);
    for (std::size_t p = 0; p <= words.size();) {
      std::size_t q = std::min(words.find(' ', p), words.size());
      if (q > p) list->push_back(words.substr(p, q - p));
      p = q + 1;
    }
    rest.resize(list_start);
  }
  // A 0x04 or 0x05 and the byte behind it stand for a character reference
  // to that byte, decimal with ';' or hexadecimal without, so that
  // references, at the start of URLs too, are near at hand.
  std::string text;
  for (std::size_t k = 0; k < rest.size(); ++k) {
    if ((rest[k] == '\x04' || rest[k] == '\x05') && k + 1 < rest.size()) {
      char ref[16];
      const unsigned byte = static_cast<unsigned char>(rest[k + 1]);
      std::snprintf(ref, sizeof ref, rest[k] == '\x04' ? "&#%u;" : "&#x%X",
                    byte);
      text += ref;
      ++k;
    } else {
      text += rest[k];
    }
  }
  const std::string template_text = text.substr(0, text.find('\0'));

  const FieldTable table = parse_form_data(data);
  // The same fields with every value swapped for a marker \xFF index \xFE,
  // bytes that are shown as they are in both styles.
  std::string marked_data;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    if (i > 0) marked_data += '&';
    marked_data += percent_encoded(field_name(table, i));
    if (field_value(table, i)) {
      marked_data += "=" + percent_encoded("\xFF" + std::to_string(i) + "\xFE");
    }
  }
  const FieldTable marked = parse_form_data(marked_data);
  check(field_count(marked) == field_count(table), "marked table");

  bool any_name = false;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (!name.empty() && template_text.find(name) != std::string::npos) {
      any_name = true;
    }
  }
  if (list) {
    for (const std::string& name : *list)
      any_name = any_name || template_text.find(name) != std::string::npos;
  }
  // The input's size picks the decoder path, so that every path takes
  // part in the same run.
  const UrlDecoder& decoder = decoder_by_choice(static_cast<unsigned>(size));
  for (bool html : {false, true}) {
    TemplateOptions options;
    options.html_mode = html;
    options.field_list = list;
    options.max_size = kBound;
    const std::optional<std::string> out = substitute_fields(
        template_text,
        template_fields_from_data(form_data_text(data), decoder, template_text,
                                  options.field_list),
        options);
    if (!any_name) check(out == template_text, "unchanged without names");
    if (template_text.size() <= 4096 && field_count(table) <= 64) {
      check(out == reference_document(template_text, table, options),
            "reference");
    }
    if (!out) continue;
    check(out->size() <= kBound, "result beyond the bound");
    check(out->find('\0') == std::string::npos, "NUL in the result");

    if (template_text.find('\xFF') == std::string::npos) {
      TemplateOptions unbounded = options;
      unbounded.max_size = SIZE_MAX;
      const std::optional<std::string> with_markers = substitute_fields(
          template_text,
          template_fields_from_data(marked_data, decoder, template_text,
                                    unbounded.field_list),
          unbounded);
      check(with_markers.has_value(), "markers bounded");
      // A value inside a URL list has the bytes that would start another
      // URL percent-encoded; the markers hold none, so the lists stand
      // where the template's do.
      const std::vector<UrlListValue> lists =
          template_marks(*with_markers, html).url_lists;
      std::string expanded;
      for (std::size_t k = 0; k < with_markers->size(); ++k) {
        if ((*with_markers)[k] != '\xFF') {
          expanded += (*with_markers)[k];
          continue;
        }
        const std::size_t close = with_markers->find('\xFE', k);
        check(close != std::string::npos, "marker cut");
        const std::size_t field =
            std::stoul(with_markers->substr(k + 1, close - k - 1));
        const std::string_view value = field_text(table, field);
        expanded += reference_put_at(
            html ? html_escape(value) : shown_text(value, LineBreaks::kKept),
            lists, k);
        k = close;
      }
      check(expanded == *out, "values changed or deciding the matches");
    }
    if (html) {
      check(markup_tokens(*out) == markup_tokens(template_text),
            "markup changed");
    }
  }
  return 0;
}

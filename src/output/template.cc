#include "output/template.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <unordered_set>

#include "output/document.h"

namespace {

// ---------------------------------------------------------------------------
// Where names may stand in an HTML template: a tokenizer that follows the
// browser's as far as the tokens go, and stops matching where it can't.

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

// ---------------------------------------------------------------------------
// The occurrences: an Aho-Corasick automaton over the distinct names finds,
// at each end position, the longest name ending there; the shorter ones
// ending there are reached through a chain with jump pointers, and only as
// far as the template's free text still allows.

constexpr std::uint32_t kNone = UINT32_MAX;

// The automaton's transitions, (node, byte) -> node, in one open-addressing
// table that doubles when half full. Key and target share a slot, so that a
// lookup touches one cache line.
struct Transition {
  std::uint64_t key = 0;  // (node << 8 | byte) + 1; 0 is empty
  std::uint32_t target = kNone;
};

struct Transitions {
  std::vector<Transition> slots = std::vector<Transition>(1024);
  std::size_t count = 0;
  int shift = 64 - 10;
};

std::size_t slot_of(const Transitions& table, std::uint64_t key) {
  std::size_t slot =
      static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> table.shift);
  const std::size_t mask = table.slots.size() - 1;
  while (table.slots[slot].key != 0 && table.slots[slot].key != key)
    slot = (slot + 1) & mask;
  return slot;
}

std::uint64_t key_of(std::uint32_t node, unsigned char byte) {
  return ((std::uint64_t{node} << 8) | byte) + 1;
}

void add_transition(Transitions& table, std::uint64_t key,
                    std::uint32_t target) {
  if (2 * (table.count + 1) > table.slots.size()) {
    Transitions larger;
    larger.shift = table.shift - 1;
    larger.slots.assign(2 * table.slots.size(), Transition());
    larger.count = table.count;
    for (const Transition& t : table.slots) {
      if (t.key != 0) larger.slots[slot_of(larger, t.key)] = t;
    }
    table = std::move(larger);
  }
  table.slots[slot_of(table, key)] = {key, target};
  ++table.count;
}

std::uint32_t next_node(const Transitions& table, std::uint32_t node,
                        unsigned char byte) {
  return table.slots[slot_of(table, key_of(node, byte))].target;
}

struct Automaton {
  Transitions transitions;
  std::vector<std::uint32_t> parent, depth, fail;
  std::vector<unsigned char> byte;
  // For a node that ends a name: the first field of that name; else kNone.
  std::vector<std::uint32_t> field;
  // The deepest node in the node's failure chain (itself included) that
  // ends a name, or kNone.
  std::vector<std::uint32_t> output;
  // For a node that ends a name: the next shorter name that is a suffix of
  // it (kNone at the last), and a jump pointer along that chain (skew
  // binary, so that a walk to a given length takes logarithmic steps).
  std::vector<std::uint32_t> shorter, jump, level;
};

Automaton build_automaton(const std::vector<std::uint32_t>& fields,
                          const FieldTable& table) {
  Automaton a;
  a.parent.push_back(kNone);
  a.byte.push_back(0);
  a.depth.push_back(0);
  a.field.push_back(kNone);
  // The nodes of the name before, by depth: a name shares its beginning
  // with the one before it more often than not (e1, e2, ...), and that
  // part costs no lookups.
  std::string_view previous;
  std::vector<std::uint32_t> path(1, 0);
  for (std::uint32_t f : fields) {
    const std::string_view name = field_name(table, f);
    std::size_t shared = 0;
    while (shared < name.size() && shared < previous.size() &&
           name[shared] == previous[shared]) {
      ++shared;
    }
    path.resize(shared + 1);
    std::uint32_t node = path[shared];
    for (std::size_t k = shared; k < name.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(name[k]);
      std::uint32_t to = next_node(a.transitions, node, c);
      if (to == kNone) {
        to = static_cast<std::uint32_t>(a.parent.size());
        a.parent.push_back(node);
        a.byte.push_back(c);
        a.depth.push_back(a.depth[node] + 1);
        a.field.push_back(kNone);
        add_transition(a.transitions, key_of(node, c), to);
      }
      node = to;
      path.push_back(node);
    }
    previous = name;
    // The first field of a name takes its occurrences; a later one of the
    // same name would find none left.
    if (a.field[node] == kNone) a.field[node] = f;
  }
  const std::size_t count = a.parent.size();
  // Breadth first: each node after every shallower one.
  std::vector<std::uint32_t> order(count);
  {
    std::vector<std::size_t> start;
    for (std::uint32_t d : a.depth) {
      if (d + 1 >= start.size()) start.resize(d + 2, 0);
      ++start[d + 1];
    }
    for (std::size_t d = 1; d < start.size(); ++d)
      start[d] += start[d - 1];
    for (std::uint32_t v = 0; v < count; ++v)
      order[start[a.depth[v]]++] = v;
  }
  a.fail.assign(count, 0);
  a.output.assign(count, kNone);
  a.shorter.assign(count, kNone);
  a.jump.assign(count, kNone);
  a.level.assign(count, 0);
  for (std::uint32_t v : order) {
    if (a.depth[v] >= 2) {
      std::uint32_t f = a.fail[a.parent[v]];
      std::uint32_t to = next_node(a.transitions, f, a.byte[v]);
      while (to == kNone && f != 0) {
        f = a.fail[f];
        to = next_node(a.transitions, f, a.byte[v]);
      }
      a.fail[v] = to == kNone ? 0 : to;
    }
    if (v == 0) continue;
    const std::uint32_t below = a.output[a.fail[v]];
    a.output[v] = a.field[v] != kNone ? v : below;
    if (a.field[v] == kNone) continue;
    a.shorter[v] = below;
    if (below == kNone) {
      a.jump[v] = v;
    } else {
      const std::uint32_t j = a.jump[below];
      a.level[v] = a.level[below] + 1;
      a.jump[v] = a.level[below] - a.level[j] == a.level[j] - a.level[a.jump[j]]
                      ? a.jump[j]
                      : below;
    }
  }
  return a;
}

// The longest name in the chain from `node` (a name's node) on that is at
// most `length` long, or kNone.
std::uint32_t name_within(const Automaton& a, std::uint32_t node,
                          std::size_t length) {
  while (node != kNone && a.depth[node] > length) {
    const std::uint32_t j = a.jump[node];
    node = j != node && a.depth[j] > length ? j : a.shorter[node];
  }
  return node;
}

// The template bytes that no occurrence may cover any more: those where no
// name may stand, and those already replaced. A summary word per 64 words
// finds the last such byte before a position quickly.
struct Taken {
  std::vector<std::uint64_t> words, summary;
};

void take(Taken& taken, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    taken.words[k / 64] |= std::uint64_t{1} << (k % 64);
    taken.summary[k / 4096] |= std::uint64_t{1} << (k / 64 % 64);
  }
}

int highest_bit(std::uint64_t word) {
  int bit = 63;
  while (!(word >> bit & 1))
    --bit;
  return bit;
}

// The last taken byte in [from, to], or SIZE_MAX when there is none.
std::size_t last_taken(const Taken& taken, std::size_t from, std::size_t to) {
  std::size_t w = to / 64;
  std::uint64_t bits = taken.words[w];
  if (to % 64 != 63) bits &= (std::uint64_t{1} << (to % 64 + 1)) - 1;
  while (bits == 0) {
    // Find the previous word that holds a taken byte.
    if (w == 0 || (w - 1) * 64 + 63 < from) return SIZE_MAX;
    std::size_t group = (w - 1) / 64;
    std::uint64_t marks = taken.summary[group];
    const std::size_t in_group = (w - 1) % 64;
    if (in_group != 63) marks &= (std::uint64_t{1} << (in_group + 1)) - 1;
    while (marks == 0) {
      if (group == 0 || (group - 1) * 4096 + 4095 < from) return SIZE_MAX;
      marks = taken.summary[--group];
    }
    w = group * 64 + static_cast<std::size_t>(highest_bit(marks));
    bits = taken.words[w];
  }
  const std::size_t found =
      w * 64 + static_cast<std::size_t>(highest_bit(bits));
  return found >= from ? found : SIZE_MAX;
}

// A filter of the template's substrings of up to eight bytes (none: let
// every name through), so that the
// many names of a large submission that the template cannot hold cost one
// lookup each and no place in the automaton. It may let a name through
// that does not occur, never the other way round.
constexpr std::size_t kBeginning = 8;

struct Beginnings {
  std::vector<std::uint64_t> bits;
  int shift = 0;
};

std::uint64_t mix(std::uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 0x100000001B3u;
}

constexpr std::uint64_t kMixStart = 0xCBF29CE484222325u;

Beginnings template_beginnings(std::string_view text) {
  Beginnings b;
  int bits = 12;
  while (bits < 40 && (std::size_t{1} << bits) < 8 * kBeginning * text.size())
    ++bits;
  b.bits.assign((std::size_t{1} << bits) / 64, 0);
  b.shift = 64 - bits;
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::uint64_t hash = kMixStart;
    const std::size_t end = std::min(text.size(), p + kBeginning);
    for (std::size_t k = p; k < end; ++k) {
      hash = mix(hash, static_cast<unsigned char>(text[k]));
      const std::uint64_t bit = (hash * 0x9E3779B97F4A7C15u) >> b.shift;
      b.bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  return b;
}

bool may_occur(const Beginnings& b, std::string_view name) {
  if (b.bits.empty()) return true;
  std::uint64_t hash = kMixStart;
  const std::size_t end = std::min(name.size(), kBeginning);
  for (std::size_t k = 0; k < end; ++k)
    hash = mix(hash, static_cast<unsigned char>(name[k]));
  const std::uint64_t bit = (hash * 0x9E3779B97F4A7C15u) >> b.shift;
  return (b.bits[bit / 64] >> (bit % 64)) & 1;
}

struct Candidate {
  std::uint32_t node;  // the name's node
  std::size_t end;     // the template position of its last byte
};

struct Occurrence {
  std::size_t start;
  std::uint32_t node;
};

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

std::optional<std::string> substitute_fields(std::string_view template_text,
                                             const FieldTable& table,
                                             const TemplateOptions& options) {
  const std::string_view text =
      template_text.substr(0, template_text.find('\0'));
  const std::size_t n = text.size();

  // The fields that take part, in data order.
  std::unordered_set<std::string_view> listed;
  if (options.field_list) {
    listed.insert(options.field_list->begin(), options.field_list->end());
  }
  // The filter pays where the names outweigh the template.
  std::size_t name_bytes = 0;
  for (std::size_t i = 0; i < field_count(table); ++i)
    name_bytes += field_name(table, i).size();
  const Beginnings beginnings =
      name_bytes > n ? template_beginnings(text) : Beginnings();
  std::vector<std::uint32_t> fields;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    const std::string_view name = field_name(table, i);
    if (name.empty() || name.size() > n) continue;
    if (options.field_list && listed.count(name) == 0) continue;
    if (!may_occur(beginnings, name)) continue;
    fields.push_back(static_cast<std::uint32_t>(i));
  }
  if (fields.empty()) {
    if (n > options.max_size) return std::nullopt;
    return std::string(text);
  }

  const Automaton a = build_automaton(fields, table);

  // Name lengths, longest first; each length has its list of candidates.
  std::vector<std::uint32_t> length_rank(n + 1, kNone);
  std::vector<std::size_t> lengths;
  for (std::uint32_t f : fields) {
    const std::size_t length = field_name(table, f).size();
    if (length_rank[length] == kNone) {
      length_rank[length] = 0;
      lengths.push_back(length);
    }
  }
  std::sort(lengths.begin(), lengths.end(), std::greater<std::size_t>());
  for (std::size_t r = 0; r < lengths.size(); ++r)
    length_rank[lengths[r]] = static_cast<std::uint32_t>(r);
  std::vector<std::vector<Candidate>> candidates(lengths.size());

  Taken taken;
  taken.words.assign(n / 64 + 1, 0);
  taken.summary.assign(n / 4096 + 1, 0);
  const std::vector<bool> free_bytes =
      template_name_bytes(text, options.html_mode);
  for (std::size_t k = 0; k < n; ++k) {
    if (!free_bytes[k]) take(taken, k, k + 1);
  }

  // One pass over the template: the longest name ending at each byte.
  std::uint32_t state = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    std::uint32_t to = next_node(a.transitions, state, c);
    while (to == kNone && state != 0) {
      state = a.fail[state];
      to = next_node(a.transitions, state, c);
    }
    state = to == kNone ? 0 : to;
    const std::uint32_t found = a.output[state];
    if (found != kNone && free_bytes[k]) {
      candidates[length_rank[a.depth[found]]].push_back({found, k});
    }
  }

  // Longest names first; among names of one length the earlier field first,
  // each name left to right. An occurrence that runs into a taken byte
  // leaves its end to the longest shorter name that fits behind that byte.
  std::vector<Occurrence> occurrences;
  for (std::size_t r = 0; r < lengths.size(); ++r) {
    std::vector<Candidate>& list = candidates[r];
    std::sort(list.begin(), list.end(),
              [&a](const Candidate& x, const Candidate& y) {
                if (a.field[x.node] != a.field[y.node])
                  return a.field[x.node] < a.field[y.node];
                return x.end < y.end;
              });
    const std::size_t length = lengths[r];
    for (const Candidate& c : list) {
      const std::size_t start = c.end + 1 - length;
      const std::size_t blocked = last_taken(taken, start, c.end);
      if (blocked == SIZE_MAX) {
        take(taken, start, c.end + 1);
        occurrences.push_back({start, c.node});
      } else if (blocked < c.end) {
        const std::uint32_t shorter =
            name_within(a, a.shorter[c.node], c.end - blocked);
        if (shorter != kNone) {
          candidates[length_rank[a.depth[shorter]]].push_back({shorter, c.end});
        }
      }
    }
    std::vector<Candidate>().swap(list);
  }

  // The values as they go in, and the document's size.
  std::sort(occurrences.begin(), occurrences.end(),
            [](const Occurrence& x, const Occurrence& y) {
              return x.start < y.start;
            });
  // A deque, so that the views into the escaped values stay valid.
  std::deque<std::string> escaped;
  std::vector<std::uint32_t> escaped_index(
      options.html_mode ? a.parent.size() : 0, kNone);
  std::vector<std::string_view> values;
  values.reserve(occurrences.size());
  std::size_t size = n;
  for (const Occurrence& o : occurrences)
    size -= a.depth[o.node];
  for (const Occurrence& o : occurrences) {
    std::string_view value = field_text(table, a.field[o.node]);
    if (options.html_mode) {
      if (escaped_index[o.node] == kNone) {
        escaped_index[o.node] = static_cast<std::uint32_t>(escaped.size());
        escaped.push_back(html_escape(value));
      }
      value = escaped[escaped_index[o.node]];
    }
    if (size > options.max_size || value.size() > options.max_size - size)
      return std::nullopt;
    size += value.size();
    values.push_back(value);
  }
  if (size > options.max_size) return std::nullopt;
  std::string document;
  document.reserve(size);
  std::size_t copied = 0;
  for (std::size_t k = 0; k < occurrences.size(); ++k) {
    document.append(text.substr(copied, occurrences[k].start - copied));
    document.append(values[k]);
    copied = occurrences[k].start + a.depth[occurrences[k].node];
  }
  document.append(text.substr(copied));
  return document;
}

std::size_t template_document_limit(std::size_t template_size,
                                    std::size_t data_size) {
  constexpr std::size_t kBase = std::size_t{64} << 20;
  constexpr std::size_t kFactor = 8;
  const std::size_t inputs = template_size + data_size;
  if (inputs > (SIZE_MAX - kBase) / kFactor) return SIZE_MAX;
  return kBase + kFactor * inputs;
}

TemplateResult apply_template(std::string_view template_text,
                              const FieldTable& table, TemplateOptions options,
                              OutputStream& out) {
  std::size_t data_size = 0;
  for (std::size_t i = 0; i < field_count(table); ++i) {
    data_size += field_name(table, i).size() + field_text(table, i).size();
  }
  options.max_size = template_document_limit(template_text.size(), data_size);
  std::optional<std::string> document =
      substitute_fields(template_text, table, options);
  if (!document) return TemplateResult::kTooLarge;
  write_text(out, *document);
  return TemplateResult::kWritten;
}

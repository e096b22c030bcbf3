#include "output/name_matcher.h"

#include <algorithm>
#include <functional>

namespace {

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
  // For a node that ends a name: the name's first place in the list; else
  // kNone.
  std::vector<std::uint32_t> field;
  // The deepest node in the node's failure chain (itself included) that
  // ends a name, or kNone.
  std::vector<std::uint32_t> output;
  // For a node that ends a name: the next shorter name that is a suffix of
  // it (kNone at the last), and a jump pointer along that chain (skew
  // binary, so that a walk to a given length takes logarithmic steps).
  std::vector<std::uint32_t> shorter, jump, level;
};

Automaton build_automaton(const std::vector<std::string_view>& names) {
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
  for (std::uint32_t f = 0; f < names.size(); ++f) {
    const std::string_view name = names[f];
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
    // A name takes its occurrences at its first place in the list.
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

struct Candidate {
  std::uint32_t node;  // the name's node
  std::size_t end;     // the template position of its last byte
};

}  // namespace

using namespace name_filter_detail;

NameBeginnings name_beginnings_of(std::string_view text) {
  // Two bits of one word for each of the (up to) kBeginning substrings at
  // each place, in 16 times as many bits, but in no more than 1 MiB: a
  // lookup in a larger table waits for the memory more often than the
  // fewer names it turns away save. About one name in 50 that the text
  // does not hold gets through.
  NameBeginnings b;
  // As a power of two; at least 16 KiB, which costs nothing to look up.
  int words = 11;
  while (words < kMostFilterWords &&
         (std::size_t{64} << words) < 16 * kBeginning * text.size()) {
    ++words;
  }
  b.bits.assign(std::size_t{1} << words, 0);
  const NameFilter filter = name_filter(b);
  for (std::size_t p = 0; p < text.size(); ++p) {
    const std::size_t most = std::min(text.size() - p, kBeginning);
    // Each substring's number is the one before it with a byte more.
    std::uint64_t key = 0;
    for (std::size_t length = 1; length <= most; ++length) {
      key = key << 8 | static_cast<unsigned char>(text[p + length - 1]);
      const FilterBits f = filter_bits(filter, key);
      b.bits[f.word] |= f.bits;
    }
  }
  return b;
}

std::vector<NameOccurrence> find_name_occurrences(
    std::string_view text, const std::vector<std::string_view>& names,
    const std::vector<bool>& free_bytes) {
  const std::size_t n = text.size();
  const Automaton a = build_automaton(names);

  // Name lengths, longest first; each length has its list of candidates.
  std::vector<std::uint32_t> length_rank(n + 1, kNone);
  std::vector<std::size_t> lengths;
  for (std::string_view name : names) {
    if (name.size() > n) continue;
    if (length_rank[name.size()] == kNone) {
      length_rank[name.size()] = 0;
      lengths.push_back(name.size());
    }
  }
  std::sort(lengths.begin(), lengths.end(), std::greater<std::size_t>());
  for (std::size_t r = 0; r < lengths.size(); ++r)
    length_rank[lengths[r]] = static_cast<std::uint32_t>(r);
  std::vector<std::vector<Candidate>> candidates(lengths.size());

  Taken taken;
  taken.words.assign(n / 64 + 1, 0);
  taken.summary.assign(n / 4096 + 1, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (!free_bytes[k]) take(taken, k, k + 1);
  }

  // One pass over the text: the longest name ending at each byte.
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

  // Longest names first; among names of one length the earlier one first,
  // each name left to right. An occurrence that runs into a taken byte
  // leaves its end to the longest shorter name that fits behind that byte.
  std::vector<NameOccurrence> occurrences;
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
        occurrences.push_back({start, a.field[c.node]});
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
  std::sort(occurrences.begin(), occurrences.end(),
            [](const NameOccurrence& x, const NameOccurrence& y) {
              return x.start < y.start;
            });
  return occurrences;
}

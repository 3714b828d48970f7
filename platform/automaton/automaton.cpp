#include "platform/automaton/automaton.hpp"

#include <algorithm>
#include <utility>

#include "platform/text/utf8_check.hpp"

namespace platform::automaton {

namespace {

bool well_formed(std::string_view s) { return platform::text::is_valid_utf8(s); }

}  // namespace

std::optional<Automaton> Automaton::build(const std::vector<std::string>& patterns, MatchKind kind,
                                          std::string* error) {
  return build(std::vector<std::string_view>(patterns.begin(), patterns.end()), kind, error);
}

std::optional<Automaton> Automaton::build(const std::vector<std::string_view>& patterns, MatchKind kind,
                                          std::string* error) {
  auto fail = [error](std::string message) -> std::optional<Automaton> {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  };
  if (patterns.size() >= kNone) return fail("too many patterns");

  // The trie, with unsorted edge lists while it grows.
  struct Node {
    std::vector<std::pair<unsigned char, std::uint32_t>> edges;
    std::uint32_t pattern = kNone;
    std::uint32_t depth = 0;
  };
  std::vector<Node> nodes(1);
  std::vector<std::uint32_t> lengths;
  lengths.reserve(patterns.size());
  for (std::size_t id = 0; id < patterns.size(); ++id) {
    const std::string_view p = patterns[id];
    if (p.empty()) return fail("empty pattern (number " + std::to_string(id) + ")");
    if (p.size() >= kNone) return fail("pattern " + std::to_string(id) + " is too long");
    if (!well_formed(p)) return fail("pattern " + std::to_string(id) + " is not well-formed UTF-8");
    std::uint32_t s = kRoot;
    for (char c : p) {
      const auto b = static_cast<unsigned char>(c);
      std::uint32_t next = kNone;
      for (const auto& [eb, target] : nodes[s].edges) {
        if (eb == b) {
          next = target;
          break;
        }
      }
      if (next == kNone) {
        if (nodes.size() >= kNone - 1) return fail("too many states");
        next = static_cast<std::uint32_t>(nodes.size());
        const std::uint32_t depth = nodes[s].depth + 1;
        nodes[s].edges.emplace_back(b, next);
        nodes.emplace_back();
        nodes.back().depth = depth;
      }
      s = next;
    }
    if (nodes[s].pattern != kNone) {
      return fail("pattern " + std::to_string(id) + " repeats pattern " + std::to_string(nodes[s].pattern));
    }
    nodes[s].pattern = static_cast<std::uint32_t>(id);
    lengths.push_back(static_cast<std::uint32_t>(p.size()));
  }

  Automaton a;
  a.kind_ = kind;
  a.pattern_lengths_ = std::move(lengths);
  a.states_.resize(nodes.size());
  a.root_next_.fill(kRoot);
  std::size_t edge_total = 0;
  for (Node& n : nodes) {
    std::sort(n.edges.begin(), n.edges.end());
    edge_total += n.edges.size();
  }
  a.edge_bytes_.reserve(edge_total);
  a.edge_targets_.reserve(edge_total);
  for (std::size_t s = 0; s < nodes.size(); ++s) {
    State& st = a.states_[s];
    st.pattern = nodes[s].pattern;
    st.depth = nodes[s].depth;
    st.edges = static_cast<std::uint32_t>(a.edge_bytes_.size());
    st.edge_count = static_cast<std::uint32_t>(nodes[s].edges.size());
    for (const auto& [b, target] : nodes[s].edges) {
      a.edge_bytes_.push_back(b);
      a.edge_targets_.push_back(target);
      if (s == kRoot) a.root_next_[b] = target;
    }
  }

  // Failure links and output links, breadth first (a state's failure target
  // is shallower, so it is done before the state).
  std::vector<std::uint32_t> queue;
  queue.reserve(nodes.size());
  for (const auto& [b, target] : nodes[kRoot].edges) {
    a.states_[target].fail = kRoot;
    queue.push_back(target);
  }
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    State& su = a.states_[u];
    su.output = su.pattern != kNone ? u : a.states_[su.fail].output;
    for (const auto& [b, v] : nodes[u].edges) {
      a.states_[v].fail = a.step(su.fail, b);
      queue.push_back(v);
    }
  }
  return a;
}

std::optional<Match> Automaton::find_leftmost_longest(std::string_view text, std::size_t from) const {
  std::optional<Match> best;
  std::uint32_t s = kRoot;
  for (std::size_t i = from; i < text.size(); ++i) {
    s = step(s, static_cast<unsigned char>(text[i]));
    const std::size_t end = i + 1;
    const std::uint32_t out = states_[s].output;
    if (out != kNone && !is_continuation(text, end)) {
      // The longest pattern ending here starts leftmost among them.
      const State& o = states_[out];
      const std::size_t start = end - o.depth;
      if (!best || start <= best->start) best = Match{start, end, o.pattern};
    }
    // Later matches start at or after end - depth: none can beat `best` then.
    if (best && end - states_[s].depth > best->start) break;
  }
  return best;
}

std::vector<Match> Automaton::find_all(std::string_view text) const {
  std::vector<Match> out;
  for_each(text, [&out](const Match& m) { out.push_back(m); });
  return out;
}

}  // namespace platform::automaton

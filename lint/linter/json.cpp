#include "lint/linter/json.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "platform/json/write.hpp"

namespace linter {

namespace core = lint_core;
using nlohmann::json;

// Records that only appear nested inside the public ones.
json to_value(const core::InconsistentItem& item);
json to_value(const core::Inconsistency& entry);
json to_value(const core::Definition& d);
json to_value(const core::UndefinedReferrer& r);
json to_value(const core::NotationUnifyMatch& m);
json to_value(const core::OutputToken& token);
json to_value(const core::OutputLine& line);
json to_value(const core::OutputBlock& block);

namespace {

template <class T>
json array_of(const std::vector<T>& items) {
  json out = json::array();
  for (const T& item : items) out.push_back(to_value(item));
  return out;
}

json text_and_span(const std::string& text, const core::Span& span) {
  json out = json::object();
  out["text"] = text;
  out["span"] = to_value(span);
  return out;
}

}  // namespace

json to_value(const core::InconsistentItem& item) {
  json out = json::object();
  out["text"] = item.text;
  out["spans"] = array_of(item.spans);
  out["count"] = item.count;
  return out;
}

json to_value(const core::Inconsistency& entry) {
  json out = json::object();
  out["key"] = entry.key;
  out["items"] = array_of(entry.items);
  return out;
}

json to_value(const core::Definition& d) {
  json out = json::object();
  out["referrer"] = text_and_span(d.referrer.text, d.referrer.span);
  out["referee"] = text_and_span(d.referee.text, d.referee.span);
  out["referrer_occurrence"] = array_of(d.referrer_occurrence);
  out["referee_occurrence"] = array_of(d.referee_occurrence);
  return out;
}

json to_value(const core::UndefinedReferrer& r) { return text_and_span(r.text, r.span); }

json to_value(const core::NotationUnifyMatch& m) {
  json out = json::object();
  out["span"] = to_value(m.span);
  out["from"] = m.from;
  out["to"] = m.to;
  out["message"] = m.message;
  return out;
}

json to_value(const core::OutputToken& token) {
  json out = json::object();
  out["surface"] = token.surface;
  out["features"] = token.features;
  return out;
}

json to_value(const core::OutputLine& line) {
  json out = json::object();
  out["tokens"] = array_of(line.tokens);
  return out;
}

json to_value(const core::OutputBlock& block) {
  json out = json::object();
  out["lines"] = array_of(block.lines);
  return out;
}

namespace {

json lints_object(const std::vector<core::Lint>& lints) {
  json out = json::object();
  out["lints"] = array_of(lints);
  return out;
}

template <class T>
json optional_value(const std::optional<T>& value) {
  return value ? to_value(*value) : json(nullptr);
}

}  // namespace

json to_value(const core::Span& span) {
  json out = json::object();
  out["block"] = span.block;
  out["start"] = span.start;
  out["end"] = span.end;
  return out;
}

json to_value(const core::Lint& lint) {
  json out = json::object();
  out["name"] = lint.name;
  out["span"] = to_value(lint.span);
  out["level"] = core::level_name(lint.level);
  out["message"] = lint.message;
  out["word"] = lint.word;
  return out;
}

json to_value(const core::OutputDocument& document) {
  json out = json::object();
  out["blocks"] = array_of(document.blocks);
  return out;
}

json to_value(const core::PlaceholderOutput& output) { return lints_object(output.lints); }
json to_value(const core::WordUsageOutput& output) { return lints_object(output.lints); }
json to_value(const core::VoiceLintOutput& output) { return lints_object(output.lints); }

json to_value(const core::InconsistencyOutput& output) {
  json out = json::object();
  out["inconsisitencies"] = array_of(output.inconsisitencies);
  return out;
}

json to_value(const core::ReferenceResolverOutput& output) {
  json out = json::object();
  out["definitions"] = array_of(output.definitions);
  out["undefined_referrers"] = array_of(output.undefined_referrers);
  return out;
}

json to_value(const core::NotationUnifyOutput& output) {
  json out = json::object();
  out["matches"] = array_of(output.matches);
  return out;
}

json to_value(const CheckOutput& output) {
  json out = json::object();
  out["document"] = optional_value(output.document);
  out["ng_word"] = optional_value(output.placeholders);
  out["unamiously"] = optional_value(output.consistent_notation);
  out["oversight"] = optional_value(output.missed_corrections);
  out["reference_resolver"] = optional_value(output.reference_resolver);
  out["youjiyougo"] = optional_value(output.word_usage);
  out["notation_unify"] = optional_value(output.notation_unify);
  out["passive_voice"] = optional_value(output.passive_voice);
  out["active_voice"] = optional_value(output.active_voice);
  return out;
}

// The text writer. Keys in byte order within every object, as the maps of
// the value form give them.
namespace {

namespace write = platform::json;

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void check_output(const CheckOutput& o) {
    out_ += '{';
    optional("active_voice", o.active_voice, true);
    optional("document", o.document);
    optional("ng_word", o.placeholders);
    optional("notation_unify", o.notation_unify);
    optional("oversight", o.missed_corrections);
    optional("passive_voice", o.passive_voice);
    optional("reference_resolver", o.reference_resolver);
    optional("unamiously", o.consistent_notation);
    optional("youjiyougo", o.word_usage);
    out_ += '}';
  }

 private:
  void key(std::string_view name, bool first = false) {
    if (!first) out_ += ',';
    write::write_string(out_, name);
    out_ += ':';
  }

  template <class T>
  void optional(std::string_view name, const std::optional<T>& value, bool first = false) {
    key(name, first);
    if (value) {
      record(*value);
    } else {
      write::write_null(out_);
    }
  }

  template <class T>
  void array(const std::vector<T>& items) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i != 0) out_ += ',';
      record(items[i]);
    }
    out_ += ']';
  }

  void record(const std::string& text) { write::write_string(out_, text); }

  // The commonest record of a large reply (every occurrence of a defined
  // term has one): formatted on the stack and appended in one piece.
  void record(const core::Span& span) {
    // The keys, the braces and three 20-digit numbers take 86 bytes at most.
    std::array<char, 96> buf;
    std::size_t used = 0;
    const auto text = [&](std::string_view piece) {
      piece.copy(buf.data() + used, std::min(piece.size(), buf.size() - used));
      used += piece.size();
    };
    const auto number = [&](std::uint64_t value) {
      used = static_cast<std::size_t>(std::to_chars(buf.data() + used, buf.data() + buf.size(), value).ptr - buf.data());
    };
    text("{\"block\":");
    number(span.block);
    text(",\"end\":");
    number(span.end);
    text(",\"start\":");
    number(span.start);
    text("}");
    out_.append(buf.data(), used);
  }

  void record(const core::Lint& lint) {
    out_ += '{';
    key("level", true);
    write::write_string(out_, core::level_name(lint.level));
    key("message");
    write::write_string(out_, lint.message);
    key("name");
    write::write_string(out_, lint.name);
    key("span");
    record(lint.span);
    key("word");
    write::write_string(out_, lint.word);
    out_ += '}';
  }

  void lints(const std::vector<core::Lint>& items) {
    out_ += '{';
    key("lints", true);
    array(items);
    out_ += '}';
  }
  void record(const core::PlaceholderOutput& o) { lints(o.lints); }
  void record(const core::WordUsageOutput& o) { lints(o.lints); }
  void record(const core::VoiceLintOutput& o) { lints(o.lints); }

  void record(const core::InconsistentItem& item) {
    out_ += '{';
    key("count", true);
    write::write_u64(out_, item.count);
    key("spans");
    array(item.spans);
    key("text");
    write::write_string(out_, item.text);
    out_ += '}';
  }

  void record(const core::Inconsistency& entry) {
    out_ += '{';
    key("items", true);
    array(entry.items);
    key("key");
    write::write_string(out_, entry.key);
    out_ += '}';
  }

  void record(const core::InconsistencyOutput& o) {
    out_ += '{';
    key("inconsisitencies", true);
    array(o.inconsisitencies);
    out_ += '}';
  }

  void text_and_span(const std::string& text, const core::Span& span) {
    out_ += '{';
    key("span", true);
    record(span);
    key("text");
    write::write_string(out_, text);
    out_ += '}';
  }
  void record(const core::UndefinedReferrer& r) { text_and_span(r.text, r.span); }

  void record(const core::Definition& d) {
    out_ += '{';
    key("referee", true);
    text_and_span(d.referee.text, d.referee.span);
    key("referee_occurrence");
    array(d.referee_occurrence);
    key("referrer");
    text_and_span(d.referrer.text, d.referrer.span);
    key("referrer_occurrence");
    array(d.referrer_occurrence);
    out_ += '}';
  }

  void record(const core::ReferenceResolverOutput& o) {
    out_ += '{';
    key("definitions", true);
    array(o.definitions);
    key("undefined_referrers");
    array(o.undefined_referrers);
    out_ += '}';
  }

  void record(const core::NotationUnifyMatch& m) {
    out_ += '{';
    key("from", true);
    write::write_string(out_, m.from);
    key("message");
    write::write_string(out_, m.message);
    key("span");
    record(m.span);
    key("to");
    write::write_string(out_, m.to);
    out_ += '}';
  }

  void record(const core::NotationUnifyOutput& o) {
    out_ += '{';
    key("matches", true);
    array(o.matches);
    out_ += '}';
  }

  void record(const core::OutputToken& token) {
    out_ += '{';
    key("features", true);
    array(token.features);
    key("surface");
    write::write_string(out_, token.surface);
    out_ += '}';
  }

  void record(const core::OutputLine& line) {
    out_ += '{';
    key("tokens", true);
    array(line.tokens);
    out_ += '}';
  }

  void record(const core::OutputBlock& block) {
    out_ += '{';
    key("lines", true);
    array(block.lines);
    out_ += '}';
  }

  void record(const core::OutputDocument& document) {
    out_ += '{';
    key("blocks", true);
    array(document.blocks);
    out_ += '}';
  }

  std::string& out_;
};

}  // namespace

namespace {

// A little more than the text of each record: the reply is written into one
// buffer reserved up front instead of one that doubles as it grows (a large
// reply was copied over and over, and each copy touched fresh pages).
constexpr std::size_t kSpanText = 40;

std::size_t text_size(const std::string& text) { return text.size() + 8; }

std::size_t lints_size(const std::vector<core::Lint>& lints) {
  std::size_t bytes = 16;
  for (const core::Lint& lint : lints) {
    bytes += 64 + kSpanText + lint.name.size() + lint.message.size() + lint.word.size();
  }
  return bytes;
}

template <class Output>
std::size_t lints_size(const std::optional<Output>& output) {
  return output ? lints_size(output->lints) : 8;
}

std::size_t size_of(const std::optional<core::InconsistencyOutput>& output) {
  if (!output) return 8;
  std::size_t bytes = 32;
  for (const core::Inconsistency& entry : output->inconsisitencies) {
    bytes += 32 + text_size(entry.key);
    for (const core::InconsistentItem& item : entry.items) {
      bytes += 48 + text_size(item.text) + item.spans.size() * kSpanText;
    }
  }
  return bytes;
}

std::size_t estimated_text_bytes(const CheckOutput& o) {
  std::size_t bytes = 256 + lints_size(o.placeholders) + lints_size(o.word_usage) + lints_size(o.passive_voice) +
                      lints_size(o.active_voice) + size_of(o.consistent_notation) + size_of(o.missed_corrections);
  if (o.reference_resolver) {
    for (const core::Definition& d : o.reference_resolver->definitions) {
      bytes += 128 + 2 * kSpanText + text_size(d.referrer.text) + text_size(d.referee.text) +
               (d.referrer_occurrence.size() + d.referee_occurrence.size()) * kSpanText;
    }
    for (const core::UndefinedReferrer& r : o.reference_resolver->undefined_referrers) {
      bytes += 32 + kSpanText + text_size(r.text);
    }
  }
  if (o.notation_unify) {
    for (const core::NotationUnifyMatch& m : o.notation_unify->matches) {
      bytes += 64 + kSpanText + text_size(m.from) + text_size(m.to) + text_size(m.message);
    }
  }
  if (o.document) {
    for (const core::OutputBlock& block : o.document->blocks) {
      for (const core::OutputLine& line : block.lines) {
        bytes += 16;
        for (const core::OutputToken& token : line.tokens) {
          bytes += 32 + text_size(token.surface);
          for (const std::string& feature : token.features) bytes += text_size(feature);
        }
      }
    }
  }
  return bytes;
}

}  // namespace

void append_json_text(std::string& out, const CheckOutput& output) {
  out.reserve(out.size() + estimated_text_bytes(output));
  TextWriter(out).check_output(output);
}

std::string to_json_text(const CheckOutput& output) {
  std::string out;
  append_json_text(out, output);
  return out;
}

}  // namespace linter

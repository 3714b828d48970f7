/*
 * Scans a line's tokens for passive and active verb phrases and reports each with a suggested
 * rewording. Both rules match a short token pattern, let extend find the end of the phrase, and
 * build a LineIndex only once a candidate depends on the rest of its sentence. A failed report
 * ends the scan at once.
 */
#include "lint/voice-lint/voice.hpp"

#include <optional>
#include <span>
#include <string>

#include "lint/voice-lint/detect.hpp"

namespace voice_lint {

using namespace detect;

LintStatus PassiveVoiceLint::check_line(LintContext& context, const Line& line) {
  const std::span<const lint_core::Token> t = line.tokens;
  std::optional<LineIndex> index;  // built on the first candidate that needs it
  for (std::size_t i = 1; i < t.size();) {
    if (!is_passive_auxiliary(t[i])) {
      ++i;
      continue;
    }
    const std::size_t d = extend(t, i);
    std::size_t start;
    std::string active;
    bool reported;
    // This must come before the independent verb test: さ is itself 動詞 / 自立, so 検討 さ れる would
    // otherwise suggest する, not 検討する.
    if (i >= 2 && is_suru_verb(t[i - 1]) && is_suru_noun(t[i - 2])) {
      start = i - 2;
      active = std::string(t[i - 2].surface_text()) + "する";
      reported = true;
    } else if (is_independent_verb(t[i - 1])) {
      start = i - 1;
      const auto& f = t[i - 1].feature_list();
      // The verb test needs only two columns, so the base form may be absent.
      active = f.size() >= 7 ? f[6] : std::string(t[i - 1].surface_text());
      if (aggressive_) {
        reported = true;
      } else {
        if (!index) index.emplace(t);
        reported = index->has_agent(index->sentence_start(start), start);
      }
    } else {
      ++i;
      continue;
    }
    if (reported) {
      Phrase p = phrase(t, start, d);
      std::string message = "受動態「" + p.text + "」が使われています。能動態「" + active + "」への変更を検討してください。";
      if (auto status = report(context, name(), std::move(p), std::move(message)); !status) return status;
    }
    // Resumes after the phrase, so a further auxiliary inside it is not matched again.
    i = d + 1;
  }
  return {};
}

LintStatus ActiveVoiceLint::check_line(LintContext& context, const Line& line) {
  const std::span<const lint_core::Token> t = line.tokens;
  std::optional<LineIndex> index;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (!is_suru_verb(t[i]) || !is_suru_noun(t[i - 1])) continue;
    // 検討 さ れる is left to the passive rule.
    if (i + 1 < t.size() && is_passive_auxiliary(t[i + 1])) continue;
    if (!index) index.emplace(t);
    if (!index->has_object_marker(index->sentence_start(i - 1), i - 1)) continue;
    Phrase p = phrase(t, i - 1, extend(t, i));
    std::string passive = std::string(t[i - 1].surface_text()) + "される";
    std::string message = "能動態「" + p.text + "」が使われています。文脈に応じて受動態「" + passive + "」も検討できます。";
    if (auto status = report(context, name(), std::move(p), std::move(message)); !status) return status;
  }
  return {};
}

}  // namespace voice_lint

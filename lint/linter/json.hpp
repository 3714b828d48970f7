// The JSON value form of check results: objects are nlohmann::json maps, so
// their keys come out in byte order; every key is always present and an
// absent output is null.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/linter/linter.hpp"

namespace linter {

nlohmann::json to_value(const CheckOutput& output);

// The JSON text of to_value(output), written straight from the records
// without building the value first (the text is the same byte for byte).
std::string to_json_text(const CheckOutput& output);
void append_json_text(std::string& out, const CheckOutput& output);

nlohmann::json to_value(const lint_core::Span& span);
nlohmann::json to_value(const lint_core::Lint& lint);
nlohmann::json to_value(const lint_core::OutputDocument& document);
nlohmann::json to_value(const lint_core::PlaceholderOutput& output);
nlohmann::json to_value(const lint_core::WordUsageOutput& output);
nlohmann::json to_value(const lint_core::VoiceLintOutput& output);
nlohmann::json to_value(const lint_core::InconsistencyOutput& output);
nlohmann::json to_value(const lint_core::ReferenceResolverOutput& output);
nlohmann::json to_value(const lint_core::NotationUnifyOutput& output);

}  // namespace linter

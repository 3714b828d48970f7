// Law records for tests and fuzz targets of the engine, with the indexes the
// front builds at start-up (law code to law, title tree).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "law-links/engine/config.hpp"

namespace law_links::test_laws {

// A law with one title record of its own code.
inline config::Law law(std::string code, std::uint64_t promulgated, std::string title, std::uint64_t lapsed = 0,
                       bool amending = false) {
  config::Law h;
  h.law_code = code;
  h.first_promulgation_date = promulgated;
  h.lapse_date = lapsed;
  h.amending = amending;
  config::LawTitle n;
  n.law_code = std::move(code);
  n.law_title = std::move(title);
  h.title_list = std::vector<config::LawTitle>{std::move(n)};
  return h;
}

// Sets the municipality's laws and fills its law-code map and title tree.
inline void set_laws(config::Municipality& j, std::vector<config::Law> laws) {
  j.law_list = std::move(laws);
  for (std::uint64_t i = 0; i < j.law_list->size(); ++i) {
    const config::Law& h = (*j.law_list)[i];
    j.law_index_by_code.insert_or_assign(h.law_code, i);
    for (std::uint64_t k = 0; k < h.title_list->size(); ++k)
      j.title_tree.entry((*h.title_list)[k].law_title).push_back({i, k});
  }
}

// The municipality "131000", the own one of `configuration`, without laws.
inline config::Municipality own_municipality() {
  config::Municipality m;
  m.municipality_code = "131000";
  return m;
}

// A configuration of the municipality "131000" holding the municipalities.
template <class... Municipalities>
config::Config configuration(Municipalities&&... municipalities) {
  config::Config c;
  c.municipality_code = "131000";
  (c.municipality_list.push_back(std::forward<Municipalities>(municipalities)), ...);
  return c;
}

}  // namespace law_links::test_laws

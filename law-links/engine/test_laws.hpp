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
inline config::Hourei law(std::string code, std::uint64_t promulgated, std::string title, std::uint64_t lapsed = 0,
                          bool amending = false) {
  config::Hourei h;
  h.hou_cd = code;
  h.sti_kof_ymd = promulgated;
  h.skk_ymd = lapsed;
  h.kaisei_flg = amending;
  config::HouName n;
  n.hou_cd = std::move(code);
  n.hou_nm = std::move(title);
  h.hou_name_list = std::vector<config::HouName>{std::move(n)};
  return h;
}

// Sets the municipality's laws and fills its law-code map and title tree.
inline void set_laws(config::Jititai& j, std::vector<config::Hourei> laws) {
  j.hourei_list = std::move(laws);
  for (std::uint64_t i = 0; i < j.hourei_list->size(); ++i) {
    const config::Hourei& h = (*j.hourei_list)[i];
    j.hou_cd_hourei_map.insert_or_assign(h.hou_cd, i);
    for (std::uint64_t k = 0; k < h.hou_name_list->size(); ++k)
      j.hou_nm_tree.entry((*h.hou_name_list)[k].hou_nm).push_back({i, k});
  }
}

}  // namespace law_links::test_laws

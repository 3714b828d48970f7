// The paragraphs of a /tarn/parse reply, for the end-to-end tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace law_links_reply {

// Posts `body` to /tarn/parse and answers the paragraphs of its one document.
// A refused request or a failed reply is a test failure and gives no
// paragraphs.
inline nlohmann::json parse_paragraphs(const nima_test::ServerProcess& server, const nlohmann::json& body) {
  auto r = nima_test::post_json(server, "/tarn/parse", body.dump());
  EXPECT_EQ(r.status, 200);
  const auto reply = nlohmann::json::parse(r.body, nullptr, false);
  if (reply.is_discarded() || reply.value("status", "") != "success") {
    ADD_FAILURE() << r.body.substr(0, 500);
    return nlohmann::json::array();
  }
  return reply["result"][0]["paragraphs"];
}

// The links of one paragraph of a reply, in order, each as
// "linked text|hou_cd|poskey_from".
inline std::vector<std::string> paragraph_links(const nlohmann::json& paragraph) {
  std::vector<std::string> out;
  const auto& t = paragraph["Text"];
  const std::string text = t["text"].get<std::string>();
  for (const auto& l : t["link_info_list"]) {
    const auto from = l["offset"].get<std::size_t>();
    out.push_back(nima_test::char_range(text, from, from + l["length"].get<std::size_t>()) + "|" +
                  l["hou_cd"].get<std::string>() + "|" + l["poskey_from"].get<std::string>());
  }
  return out;
}

// The target key of an article, and of a paragraph of it, of a text whose
// articles stand at the first level of its body.
inline std::string article_key(int article) {
  return "h:hL30:::2:" + std::to_string(article) + ".0.0.0-0.0-0.0.0-0-0-0-0";
}
inline std::string paragraph_key(int article, int paragraph) {
  return "h:hL30:::2:" + std::to_string(article) + ".0.0.0-" + std::to_string(paragraph) + ".0-0.0.0-0-0-0-0";
}

}  // namespace law_links_reply

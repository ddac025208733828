/*
 * Tests the compiled document menu and the reader that parses its JSON text. id_part and
 * command_id rebuild the id an entry should have from its chain of titles, and count tallies
 * entries recursively. The CompiledMenu tests check the embedded text: nine menus with fixed
 * counts, unique ids that follow the title path, structural rules and exact pretty-printing. The
 * MenuReader tests feed small texts built by spec_with_menu and spec_with_entry to
 * parse_document_menu_text. They cover object and positional array forms, error messages with line
 * and column, and the limit on nesting depth.
 */
#include "document_menu/document_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

namespace pagewren {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string id_part(std::string title) {
  // At most one trailing ellipsis is removed, written either as three dots or as the single
  // character; for example "Open..." gives "Open".
  for (std::string_view ending : {"...", "…"}) {
    if (title.ends_with(ending)) return title.substr(0, title.size() - ending.size());
  }
  return title;
}

std::string command_id(const std::vector<std::string>& titles) {
  std::string id;
  // Titles are joined with "›" and no leading separator, so {"a", "b..."} gives "a›b".
  for (const auto& title : titles) id += (id.empty() ? "" : "›") + id_part(title);
  return id;
}

struct Counts {
  // direct is a menu's top-level entry count and is set by the caller; the other three are added
  // up recursively by count.
  std::size_t direct = 0, leaves = 0, submenus = 0, separators = 0;
  bool operator==(const Counts&) const = default;
};

void count(const std::vector<RawEntry>& entries, Counts& counts) {
  for (const RawEntry& e : entries) {
    if (e.separator) {
      ++counts.separators;
    } else if (e.items) {
      ++counts.submenus;
      count(*e.items, counts);
    } else {
      ++counts.leaves;
    }
  }
}

TEST(CompiledMenu, HoldsTheNineMenusWithTheirCounts) {
  RawSpec parsed = parse_document_menu();
  // Each pair gives {direct, leaves, submenus, separators} for one menu, in menu order.
  const std::vector<std::pair<std::string, Counts>> expected = {
      {"파일", {18, 13, 1, 5}}, {"편집", {18, 19, 2, 5}}, {"보기", {12, 26, 7, 6}},
      {"입력", {23, 53, 8, 12}}, {"서식", {15, 11, 0, 4}}, {"쪽", {19, 21, 2, 5}},
      {"보안", {4, 3, 0, 1}},    {"도구", {14, 15, 3, 4}}, {"표", {23, 28, 4, 8}},
  };
  ASSERT_EQ(parsed.menus.size(), expected.size());
  Counts all;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Aggregate initialisation sets only direct; count fills in the rest.
    Counts counts{parsed.menus[i].items.size()};
    count(parsed.menus[i].items, counts);
    EXPECT_EQ(parsed.menus[i].title, expected[i].first);
    EXPECT_EQ(counts, expected[i].second) << expected[i].first;
    all.direct += counts.direct, all.leaves += counts.leaves;
    all.submenus += counts.submenus, all.separators += counts.separators;
  }
  // The totals are the column sums, for example 18+18+12+23+15+19+4+14+23 = 146 direct entries.
  EXPECT_EQ(all, (Counts{146, 189, 27, 50}));
}

// Submenus only in menus, no separator at either end or next to another, and
// every non-separator entry has an id and a title.
TEST(CompiledMenu, EveryIdIsTheCommandIdOfItsPath) {
  // ordered_json keeps the keys in file order for the later key-order checks.
  const auto text = nlohmann::ordered_json::parse(document_menu_text());
  std::set<std::string> ids;
  std::function<void(const nlohmann::ordered_json&, std::vector<std::string>)> check =
      [&](const nlohmann::ordered_json& node, std::vector<std::string> path) {
        path.push_back(node.at("title").get<std::string>());
        const std::string id = node.at("id").get<std::string>();
        EXPECT_EQ(id, command_id(path));
        // insert reports false for an id seen before.
        EXPECT_TRUE(ids.insert(id).second) << "repeated id " << id;
        if (!node.contains("items")) return;
        const auto& items = node.at("items");
        ASSERT_FALSE(items.empty()) << id;
        EXPECT_FALSE(items.front().contains("separator")) << id;
        EXPECT_FALSE(items.back().contains("separator")) << id;
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (items[i].contains("separator")) {
            EXPECT_EQ(items[i], (nlohmann::ordered_json{{"separator", true}}));
            // Each separator must be followed by a non-separator, so no two separators are
            // adjacent.
            EXPECT_FALSE(items[i + 1].contains("separator")) << id;
            continue;
          }
          // A path of two titles means the children sit inside a submenu, and those may not nest
          // further: menu › submenu › leaf is the deepest shape.
          if (path.size() == 2) {
            EXPECT_FALSE(items[i].contains("items")) << "nested under " << id;
          }
          check(items[i], path);
        }
      };
  for (const auto& menu : text.at("menus")) check(menu, {});
  // 9 menus + 27 submenus + 189 leaves = 225 entries with ids.
  EXPECT_EQ(ids.size(), 225u);
  // The same title in two menus gets two ids, because the menu title is part of the id.
  EXPECT_TRUE(ids.contains("파일›편집 용지"));
  EXPECT_TRUE(ids.contains("쪽›편집 용지"));
  EXPECT_TRUE(ids.contains("파일›다른 이름으로 저장하기"));
  EXPECT_TRUE(ids.contains("파일›문서 정보"));
  EXPECT_TRUE(ids.contains("편집›찾기›찾기"));
  EXPECT_TRUE(ids.contains("입력›주석›각주⟷미주"));
}

TEST(CompiledMenu, TextIsPrettyPrintedWithKeysInOrder) {
  const std::string_view text = document_menu_text();
  const auto parsed = nlohmann::ordered_json::parse(text);
  // Dumping again with a two-space indent and non-ASCII kept as is, plus a final newline, must
  // reproduce the text byte for byte.
  EXPECT_EQ(parsed.dump(2, ' ', /*ensure_ascii=*/false) + "\n", text);
  for (const auto& menu : parsed.at("menus")) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : menu.items()) keys.push_back(key);
    EXPECT_THAT(keys, ElementsAre("id", "title", "items"));
    // A menu's id is just its title, since its path has only one element.
    EXPECT_EQ(menu.at("id"), menu.at("title"));
  }
}

// ---- reading rules -----------------------------------------------------------

std::string spec_with_menu(const std::string& menu) { return R"({"menus":[)" + menu + "]}"; }
std::string spec_with_entry(const std::string& entry) {
  // The entry becomes the only item of one menu titled "m".
  return spec_with_menu(R"({"title":"m","items":[)" + entry + "]}");
}

// A failed parse or an unexpected shape yields a default entry, after the expectation has already
// recorded the failure.
RawEntry only_entry(const std::string& entry_text) {
  auto parsed = parse_document_menu_text(spec_with_entry(entry_text));
  EXPECT_TRUE(parsed.ok()) << entry_text << ": " << (parsed.ok() ? "" : parsed.error());
  if (!parsed.ok() || parsed->menus.size() != 1 || parsed->menus[0].items.size() != 1) return {};
  return parsed->menus[0].items[0];
}

void expect_entry(const RawEntry& e, bool separator, std::optional<std::string> id,
                  std::optional<std::string> title, std::optional<std::size_t> items) {
  EXPECT_EQ(e.separator, separator);
  EXPECT_EQ(e.id, id);
  EXPECT_EQ(e.title, title);
  // Whether items is present is checked separately from its size, so an empty list differs from an
  // absent one.
  EXPECT_EQ(e.items.has_value(), items.has_value());
  if (e.items && items) {
    EXPECT_EQ(e.items->size(), *items);
  }
}

TEST(MenuReader, ReadsEntriesAsTheTableSays) {
  struct Case {
    std::string text;
    bool separator;
    std::optional<std::string> id, title;
    std::optional<std::size_t> items;
  };
  // An entry is an object or a four-element array [separator, id, title, items]. A null id, title
  // or items reads as absent, and a missing separator reads as false. Unknown keys, even repeated
  // ones, are ignored.
  const std::vector<Case> cases = {
      {R"({"separator":true})", true, {}, {}, {}},
      {R"({"separator":false,"id":"a","title":"A"})", false, "a", "A", {}},
      {R"({"id":"a","title":"A"})", false, "a", "A", {}},
      {R"({"title":"A","id":"a","items":null})", false, "a", "A", {}},
      {R"({"id":"a","title":"A","items":[]})", false, "a", "A", 0u},
      {R"({"id":"a","title":"A","items":[{"id":"b","title":"B"},{"separator":true}]})", false, "a",
       "A", 2u},
      {R"({"id":null,"title":null})", false, {}, {}, {}},
      {R"({})", false, {}, {}, {}},
      {R"({"x":{"separator":null,"id":[1]},"id":"a","x":[{"y":2}],"z":null,"title":"A"})", false,
       "a", "A", {}},
      {R"([false,"a","A",null])", false, "a", "A", {}},
      {R"([true,null,null,null])", true, {}, {}, {}},
      {R"([false,"a","A",[[false,"b","B",null]]])", false, "a", "A", 1u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expect_entry(only_entry(c.text), c.separator, c.id, c.title, c.items);
  }
}

TEST(MenuReader, PositionalAndObjectFormsReadAlike) {
  const std::string items = R"([{"id":"m›a","title":"a"},{"separator":true}])";
  // The same menu in four spellings: an object with an extra id key, a positional [title, items]
  // menu, a fully positional spec, and an object padded with whitespace and with its keys
  // reordered.
  const std::vector<std::string> forms = {
      spec_with_menu(R"({"id":"m","title":"m","items":)" + items + "}"),
      spec_with_menu(R"(["m",)" + items + "]"),
      "[[" + std::string(R"(["m",)") + items + "]]]",
      " \n\t{\r\n\"menus\" :\n[{\"items\":" + items + ",\"title\":\"m\"}] } \r\n\t",
  };
  for (const auto& form : forms) {
    auto parsed = parse_document_menu_text(form);
    ASSERT_TRUE(parsed.ok()) << form << ": " << parsed.error();
    ASSERT_EQ(parsed->menus.size(), 1u);
    EXPECT_EQ(parsed->menus[0].title, "m");
    ASSERT_EQ(parsed->menus[0].items.size(), 2u);
    EXPECT_EQ(parsed->menus[0].items[0].id, "m›a");
    EXPECT_TRUE(parsed->menus[0].items[1].separator);
  }
  // Any number of menus parses here; the menu bar is what insists on nine.
  auto empty = parse_document_menu_text(R"({"menus":[],"unknown":1,"unknown":2})");
  // Repeated unknown keys are accepted, unlike the repeated known fields refused below.
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->menus.empty());
}

TEST(MenuReader, RefusesTextsThatBreakARule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{}", "missing field `menus` in RawSpec"},
      {R"({"menus":null})", "expected a list of RawMenu"},
      {R"({"menus":{}})", "expected a list of RawMenu"},
      {R"({"menus":[],"menus":[]})", "duplicate field `menus` in RawSpec"},
      {R"("menus")", "expected RawSpec"},
      {"[]", "invalid length 0, expected RawSpec with 1 fields"},
      {"[[],[]]", "too many elements, expected RawSpec with 1 fields"},
      {spec_with_menu("1"), "expected RawMenu"},
      {spec_with_menu(R"({"items":[]})"), "missing field `title` in RawMenu"},
      {spec_with_menu(R"({"title":"m"})"), "missing field `items` in RawMenu"},
      {spec_with_menu(R"({"title":null,"items":[]})"), "expected a string for `title` of RawMenu"},
      {spec_with_menu(R"({"title":3,"items":[]})"), "expected a string for `title` of RawMenu"},
      {spec_with_menu(R"({"title":"m","items":null})"), "expected a list of RawEntry"},
      {spec_with_menu(R"({"title":"m","title":"n","items":[]})"), "duplicate field `title` in RawMenu"},
      {spec_with_menu(R"(["m"])"), "invalid length 1, expected RawMenu with 2 fields"},
      {spec_with_menu(R"(["m",[],1])"), "too many elements, expected RawMenu with 2 fields"},
      {spec_with_entry(R"("leaf")"), "expected RawEntry"},
      {spec_with_entry(R"({"separator":null})"), "expected a boolean for `separator` of RawEntry"},
      {spec_with_entry(R"({"separator":"yes"})"), "expected a boolean for `separator` of RawEntry"},
      {spec_with_entry(R"({"id":"a","id":"b"})"), "duplicate field `id` in RawEntry"},
      {spec_with_entry(R"({"items":[],"items":null})"), "duplicate field `items` in RawEntry"},
      {spec_with_entry(R"({"id":1})"), "expected a string for `id` of RawEntry"},
      {spec_with_entry(R"({"items":{}})"), "expected a list of RawEntry"},
      {spec_with_entry(R"([false,"a","b"])"), "invalid length 3, expected RawEntry with 4 fields"},
      {spec_with_entry(R"([false,"a","b",null,null])"), "too many elements, expected RawEntry"},
      {spec_with_entry(R"([null,"a","b",null])"), "expected a boolean for `separator`"},
      {R"({"menus":[]} x)", "syntax error"},
      {R"({"menus":[]}{})", "syntax error"},
      {"\xEF\xBB\xBF{\"menus\":[]}", "line 1, column 1"},
      {R"({"menus":[)", "syntax error"},
      {std::string("{\"menus\":[]}\0 x", 15), "NUL byte at line 1, column 13"},
      {std::string("{\"menus\":[]\0}", 13), "NUL byte at line 1, column 12"},
      {"", "syntax error"},
      {spec_with_entry(std::string(10000, '[') + std::string(10000, ']')), "RawEntry"},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_document_menu_text(text);
    ASSERT_FALSE(parsed.ok()) << text.substr(0, 80);
    EXPECT_THAT(parsed.error(), HasSubstr(expected)) << text.substr(0, 80);
  }
}

TEST(MenuReader, DeepEntriesAreRefusedNotRecursedInto) {
  std::string entries;
  // Five thousand entries, each nested in the previous one's items, must be refused with a depth
  // error instead of being recursed into.
  for (int i = 0; i < 5000; ++i) entries += R"({"id":"a","title":"a","items":[)";
  entries += R"({"id":"a","title":"a"})";
  for (int i = 0; i < 5000; ++i) entries += "]}";
  auto parsed = parse_document_menu_text(spec_with_entry(entries));
  ASSERT_FALSE(parsed.ok());
  EXPECT_THAT(parsed.error(), HasSubstr("nested too deeply"));
}

TEST(MenuReader, ErrorsCarryTheLineAndColumn) {
  auto wrong_kind = parse_document_menu_text("{\n  \"menus\": [\n    7\n  ]\n}\n");
  ASSERT_FALSE(wrong_kind.ok());
  EXPECT_THAT(wrong_kind.error(), HasSubstr("expected RawMenu at line 3, column"));

  auto trailing = parse_document_menu_text("{\"menus\": []}\n\n  x");
  ASSERT_FALSE(trailing.ok());
  EXPECT_THAT(trailing.error(), HasSubstr("line 3, column 3"));
}

}  // namespace
}  // namespace pagewren

// The comparison chart read back with an XML parser.
#include <gtest/gtest.h>

#include <tinyxml2.h>

#include <string>
#include <vector>

#include "kovel/render/render.h"
#include "kovel/text/escape.h"
#include "reportsamples.h"

namespace {

TEST(Svg, IsAStandaloneChart) {
  const std::vector<CompareRow> rows =
      compare_rows({{"a.json", sample_report("node-a", {20000, 19800, 20100, 20000, 19800, 20100})},
                   {"b.json", sample_report("fast|<node> & \"co\"\x1b[2J", {10000, 10000, 10100, 10000, 10000, 10100})},
                   {"c.json", sample_report("slow", steady(40000))}},
                  0);
  const std::string svg = render_svg(Comparison{rows, {}, false});
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS) << svg;
  const tinyxml2::XMLElement* root = doc.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Name(), "svg");
  EXPECT_STREQ(root->Attribute("xmlns"), "http://www.w3.org/2000/svg");
  std::vector<std::string> labels;
  std::vector<double> widths;
  int baselines = 0;
  for (const auto* g = root->FirstChildElement("g"); g != nullptr; g = g->NextSiblingElement("g")) {
    if (std::string(g->Attribute("class")) != "report") continue;  // the key to the colours
    const auto* bar = g->FirstChildElement("rect");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(std::string(bar->Attribute("class")).starts_with("bar"));
    baselines += std::string(bar->Attribute("class")) == "bar baseline";
    widths.push_back(bar->DoubleAttribute("width"));
    EXPECT_NE(g->FirstChildElement("path"), nullptr) << "a whisker";
    labels.push_back(g->FirstChildElement("text")->GetText());
  }
  ASSERT_EQ(widths.size(), 3u);
  EXPECT_EQ(baselines, 1);
  // The fastest first, whatever the order of the reports.
  EXPECT_EQ(labels[0], "fast|<node> & \"co\"\\x1b[2J");  // escaped for XML, read back whole
  EXPECT_EQ(labels[1], "node-a (baseline)");
  EXPECT_EQ(labels[2], "slow");
  EXPECT_NEAR(widths[1] / widths[0], 2.0, 0.01);  // bars in proportion to the medians
  EXPECT_NEAR(widths[2] / widths[1], 2.0, 0.01);
  // The ticks' times above the rows and below them.
  int ticks_at_zero = 0;
  for (const auto* t = root->FirstChildElement("text"); t != nullptr; t = t->NextSiblingElement("text"))
    ticks_at_zero += t->GetText() && std::string(t->GetText()) == "0 ms";
  EXPECT_EQ(ticks_at_zero, 2);
}

// Labels, CPU names and warning codes that are not XML characters, or
// that look like markup, leave the chart well-formed.
TEST(Svg, HostileFieldsKeepItWellFormed) {
  const std::string svg = render_svg(Comparison{compare_rows(hostile_reports(), 0), {}, false});
  tinyxml2::XMLDocument doc;
  EXPECT_EQ(doc.Parse(svg.c_str(), svg.size()), tinyxml2::XML_SUCCESS) << printable(svg);
}

}  // namespace

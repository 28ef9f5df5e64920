// Reading back what a plot drew: the vertices of its step paths, its
// texts with the box they take and its elements' attributes, for tests of
// the plot's geometry.
#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace svgtest {

// The vertices of the n-th <path> of an SVG, from its M, H and V commands.
inline std::vector<std::pair<double, double>> pathVertices(const std::string& svg, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    at = svg.find("<path ", at);
    if (at == std::string::npos) return {};
    ++at;
  }
  at = svg.find(" d=\"", at) + 4;
  const std::string d = svg.substr(at, svg.find('"', at) - at);
  std::vector<std::pair<double, double>> points;
  double x = 0, y = 0;
  for (std::size_t i = 0; i < d.size();) {
    const char command = d[i++];
    std::size_t used = 0;
    const double a = std::stod(d.substr(i), &used);
    i += used;
    if (command == 'M') {
      x = a;
      y = std::stod(d.substr(i + 1), &used);
      i += used + 1;
    } else if (command == 'H') {
      x = a;
    } else {
      y = a;
    }
    points.emplace_back(x, y);
  }
  return points;
}

struct Text {
  double left, right, y;
  std::string content, anchor, fill;
};

// Every <text> with the horizontal extent it may take: each character as
// wide as 0.6 of the font size.
inline std::vector<Text> texts(const std::string& svg) {
  std::vector<Text> out;
  const std::regex element("<text ([^>]*)>([^<]*)</text>");
  const std::regex attribute("([a-z0-9-]+)=\"([^\"]*)\"");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), element); m != std::sregex_iterator(); ++m) {
    double x = 0, y = 0, font = 12;
    std::string anchor = "start", fill;
    const std::string attributes = (*m)[1];
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
         a != std::sregex_iterator(); ++a) {
      const std::string name = (*a)[1], value = (*a)[2];
      if (name == "x") x = std::stod(value);
      if (name == "y") y = std::stod(value);
      if (name == "font-size") font = std::stod(value);
      if (name == "text-anchor") anchor = value;
      if (name == "fill") fill = value;
    }
    const std::string content = (*m)[2];
    // Each character once: a UTF-8 sequence or an entity (&lt;) is one.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (content[i] == '&' && content.find(';', i) != std::string::npos) i = content.find(';', i);
      characters += (static_cast<unsigned char>(content[i]) & 0xC0) != 0x80;
    }
    const double width = static_cast<double>(characters) * 0.6 * font;
    const double left = anchor == "end" ? x - width : anchor == "middle" ? x - width / 2 : x;
    out.push_back({left, left + width, y, content, anchor, fill});
  }
  return out;
}

// The attributes of every element of a kind (rect, path, line), in order.
using Attributes = std::map<std::string, std::string>;
inline std::vector<Attributes> elements(const std::string& svg, const std::string& kind) {
  std::vector<Attributes> out;
  const std::regex element("<" + kind + " ([^>]*)/?>");
  const std::regex attribute("([a-z0-9-]+)=\"([^\"]*)\"");
  for (auto m = std::sregex_iterator(svg.begin(), svg.end(), element); m != std::sregex_iterator(); ++m) {
    Attributes a;
    const std::string text = (*m)[1];
    for (auto i = std::sregex_iterator(text.begin(), text.end(), attribute); i != std::sregex_iterator(); ++i)
      a[(*i)[1]] = (*i)[2];
    out.push_back(a);
  }
  return out;
}

// The vertices of a path's d attribute (M, H and V commands).
inline std::vector<std::pair<double, double>> vertices(const std::string& d) {
  return pathVertices("<path d=\"" + d + "\"/>", 0);
}

inline double number(const std::string& svg, const std::string& attribute) {
  const std::size_t at = svg.find(attribute + "=\"") + attribute.size() + 2;
  return std::stod(svg.substr(at));
}

}  // namespace svgtest

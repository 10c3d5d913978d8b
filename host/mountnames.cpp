#include "host/mountnames.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace {

constexpr char SlashStandIn[] = "\u2215";
constexpr char EmptyStandIn[] = "\u2205";
constexpr char DotStandIn[] = "\u2024";
constexpr char DotDotStandIn[] = "\u2025";

bool Invalid(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos;
}

// Most folders hold only valid names, each once; that is found without a set of copies.
bool AllValidAndUnique(const std::vector<std::string>& names) {
  std::vector<std::string_view> sorted;
  sorted.reserve(names.size());
  for (const std::string& name : names) {
    if (Invalid(name)) return false;
    sorted.push_back(name);
  }
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

std::string ValidName(const std::string& name) {
  if (name.empty()) return EmptyStandIn;
  if (name == ".") return DotStandIn;
  if (name == "..") return DotDotStandIn;
  std::string valid;
  for (char c : name) {
    if (c == '/') {
      valid += SlashStandIn;
    } else {
      valid += c;
    }
  }
  return valid;
}

// "name~N.ext": the number before the last extension; a leading dot starts no extension.
std::string Numbered(const std::string& name, size_t number) {
  // "a.tar.gz" with 2 gives "a.tar~2.gz"; ".profile" has its only dot in front and gives
  // ".profile~2".
  const size_t dot = name.rfind('.');
  const size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, at) + "~" + std::to_string(number) + name.substr(at);
}

}  // namespace

std::vector<std::string> FileSystemNames(std::vector<std::string> names) {
  if (AllValidAndUnique(names)) return names;
  std::vector<std::string> valid;
  valid.reserve(names.size());
  for (const std::string& name : names) valid.push_back(ValidName(name));
  // taken starts with the names of the whole folder, so a number does not take the name of a later
  // item: "a", "a", "a~2" become "a", "a~3", "a~2". given holds what earlier items received and
  // finds the repeats.
  std::unordered_set<std::string> taken(valid.begin(), valid.end());
  std::unordered_set<std::string> given;
  for (std::string& name : valid) {
    if (given.insert(name).second) continue;
    for (size_t number = 2;; ++number) {
      std::string other = Numbered(name, number);
      if (taken.count(other) != 0) continue;
      taken.insert(other);
      given.insert(other);
      name = std::move(other);
      break;
    }
  }
  return valid;
}

/*
 * Finds the known name closest to a typed one and phrases it as a question. DidYouMean lowers both
 * names before Distance counts the edits, so a difference in case alone costs nothing.
 */
#include "tools/kestrel/suggestion.h"

#include <algorithm>
#include <cctype>

namespace kestrel::tool {

namespace {

std::string Lower(const std::string& text) {
  std::string out = text;
  // std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edit distance with swaps of neighbouring letters, case ignored.
std::size_t Distance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the number of edits between the first i letters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known) {
  // Names far longer than any pin name are not worth comparing.
  if (typed.empty() || typed.size() > 200) return "";
  const std::string lower = Lower(typed);
  // A third of the length, kept between 1 and 3: 4 letters allow 1 edit, 7 allow 2, 9 or more
  // allow 3.
  const std::size_t allowed = std::max<std::size_t>(1, std::min<std::size_t>(3, typed.size() / 3));
  const std::string* best = nullptr;
  std::size_t best_distance = allowed + 1;
  for (const std::string& name : known) {
    // Each edit changes the length by at most one, so these names cannot be close enough.
    if (name.size() > typed.size() + allowed || name.size() + allowed < typed.size()) continue;
    const std::size_t distance = Distance(lower, Lower(name));
    // On a tie the earlier name in the list stays.
    if (distance < best_distance) {
      best = &name;
      best_distance = distance;
    }
  }
  return best ? " (did you mean '" + *best + "'?)" : "";
}

}  // namespace kestrel::tool

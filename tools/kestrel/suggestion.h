#pragma once
// "did you mean ...?" for a misspelt name: the closest of the known names,
// when it is close enough to be the one meant.
#include <string>
#include <vector>

namespace kestrel::tool {

// " (did you mean 'Level 1'?)" or an empty text when no known name is close:
// the same letters in another case, or few enough edits (insertions,
// deletions, substitutions, swaps of neighbours) for the name's length.
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& known);

}  // namespace kestrel::tool

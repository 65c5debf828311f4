#pragma once
// `kestrel curves`: one picture of the envelope's 14 curve shapes, named.
#include <string>
#include <vector>

namespace kestrel::tool {

inline constexpr const char* kShapeNames[14] = {
    "Linear", "Exp",   "Inv.Exp",   "Exp2",   "Inv.Exp2",   "Root",       "Inv.Root",
    "Exp.Root", "Inv.Exp.Root", "S_Crv", "Inv.S_Crv", "S_Crv2", "Inv.S_Crv2", "Step",
};

// The picture as SVG text.
std::string CurvesSvg();

// Writes curves.svg into the folder (created if missing); returns its path.
std::vector<std::string> WriteCurvesPicture(const std::string& folder);

}  // namespace kestrel::tool

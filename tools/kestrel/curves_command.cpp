/*
 * Builds one SVG sheet with a small plot for each curve shape, and writes it to a folder.
 * CurvesSvg lays out the grid by arithmetic on the constants below, samples ShapeContour for a
 * rising and a falling line per plot, and returns the finished text without touching the disk.
 * WriteCurvesPicture passes that text through an OutputBatch: reserve a name, write, then commit.
 */
#include "tools/kestrel/curves_command.h"

#include <sstream>

#include "tools/kestrel/envelope_drawing.h"
#include "tools/kestrel/output_files.h"
#include "tools/kestrel/svg_text.h"

namespace kestrel::tool {

namespace {

constexpr int kColumns = 5;
constexpr int kCellWidth = 190;
constexpr int kCellHeight = 170;
constexpr int kBox = 120;       // the square each curve is drawn in
constexpr int kBoxLeft = 40;    // within the cell
constexpr int kBoxTop = 28;
constexpr int kMargin = 20;
constexpr int kHeader = 78;
// Intervals per curve, so 97 points; in a 120 pixel box they lie 1.25 pixels apart.
constexpr int kPoints = 96;

}  // namespace

std::string CurvesSvg() {
  // Rounds up so a part-filled row still gets its height: (14 + 4) / 5 = 3 rows, the last holding
  // four plots.
  const int rows = (14 + kColumns - 1) / kColumns;
  const int width = 2 * kMargin + kColumns * kCellWidth;
  const int height = kHeader + rows * kCellHeight + kMargin;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kMargin << "\" y=\"30\" font-size=\"18\">The 14 curve shapes of a segment</text>\n"
      << "<text x=\"" << kMargin << "\" y=\"52\" fill=\"#555\">output = start + (target - start) x c(p), "
         "p from 0 to 1 over the segment; solid: rising (0 to 10), dashed: falling (10 to 0). "
         "Step jumps to the target at once.</text>\n";
  for (int shape = 0; shape < 14; ++shape) {
    // Cells fill row by row: shape 7 has column 2 and row 1, so its cell starts at x = 400, y =
    // 248.
    const int cell_x = kMargin + (shape % kColumns) * kCellWidth;
    const int cell_y = kHeader + (shape / kColumns) * kCellHeight;
    const int left = cell_x + kBoxLeft;
    const int top = cell_y + kBoxTop;
    svg << "<text x=\"" << left << "\" y=\"" << cell_y + 16 << "\" font-size=\"14\">" << shape << "  "
        << SvgEscape(kShapeNames[shape]) << "</text>\n";
    svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << kBox << "\" height=\"" << kBox
        << "\" fill=\"none\" stroke=\"#bbb\"/>\n";
    svg << "<text x=\"" << left - 5 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\" fill=\"#777\">10</text>"
        << "<text x=\"" << left - 5 << "\" y=\"" << top + kBox + 4 << "\" text-anchor=\"end\" fill=\"#777\">0</text>"
        << "<text x=\"" << left << "\" y=\"" << top + kBox + 15 << "\" fill=\"#777\">0</text>"
        << "<text x=\"" << left + kBox << "\" y=\"" << top + kBox + 15
        << "\" text-anchor=\"end\" fill=\"#777\">p = 1</text>\n";
    // The falling line goes first because SVG paints later elements on top, which keeps the solid
    // rising line whole where the two cross.
    for (const bool rising : {false, true}) {
      svg << "<polyline fill=\"none\" stroke=\"" << (rising ? "#1f5fbf" : "#c0392b") << "\" stroke-width=\""
          << (rising ? "2" : "1.5") << "\"" << (rising ? "" : " stroke-dasharray=\"5,3\"") << " points=\"";
      // Both ends are included, so p reaches exactly 0 and 1.
      for (int i = 0; i <= kPoints; ++i) {
        const double p = static_cast<double>(i) / kPoints;
        // Step holds the target from the segment's first sample on.
        const double c = shape == 13 ? 1.0 : ShapeContour(shape, p);
        // Falling is the header's formula with start 1 and target 0: 1 + (0 - 1) x c.
        const double value = rising ? c : 1.0 - c;
        // SVG y grows downwards, hence 1 - value: value 1 lies on the box's top edge, value 0 at
        // top + 120.
        svg << SvgPixel(left + p * kBox) << "," << SvgPixel(top + (1.0 - value) * kBox) << " ";
      }
      svg << "\"/>\n";
    }
  }
  svg << "</svg>\n";
  return svg.str();
}

std::vector<std::string> WriteCurvesPicture(const std::string& folder) {
  OutputBatch batch(folder);
  const std::string shown = batch.Folder() + "/curves.svg";
  WriteText(batch.Reserve("curves.svg"), shown, CurvesSvg());
  // A throw further up skips this call and leaves the batch uncommitted.
  return batch.Commit();
}

}  // namespace kestrel::tool

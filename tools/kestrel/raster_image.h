#pragma once
// An RGB picture drawn pixel by pixel, with text in a small 5x7 font of our
// own, written as a PNG file through libpng.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::tool {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

class RasterImage {
 public:
  RasterImage(int width, int height, Rgb background);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Outside the picture: nothing.
  void Set(int x, int y, Rgb color);
  Rgb At(int x, int y) const;
  void FillRect(int x, int y, int width, int height, Rgb color);
  void HorizontalLine(int x0, int x1, int y, Rgb color);
  void VerticalLine(int x, int y0, int y1, Rgb color);
  // Text with its top left corner at (x, y), each font pixel scale x scale;
  // characters the font lacks draw as a box.
  void Text(int x, int y, const std::string& text, Rgb color, int scale = 1);
  static int TextWidth(const std::string& text, int scale = 1);
  static int TextHeight(int scale = 1) { return 7 * scale; }

 private:
  int m_width;
  int m_height;
  std::vector<Rgb> m_pixels;
};

// Throws ToolError naming shown_path if the file cannot be written.
void WritePng(const std::string& path, const std::string& shown_path, const RasterImage& image);

}  // namespace kestrel::tool

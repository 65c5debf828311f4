#pragma once
// The bundled example melody as a standard MIDI file, written through libsmf.
#include <string>

namespace kestrel::tool {

inline constexpr const char* kMelodyFileName = "melody.mid";

// Throws ToolError naming shown_path if the file cannot be written.
void WriteExampleMelody(const std::string& path, const std::string& shown_path);

}  // namespace kestrel::tool

#pragma once
// Instrument files (SoundFont 2 banks and SFZ instruments) as sources of bank
// samples: each sample with its frames, the play and loop points the file
// gives, and its root key and tuning.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sample_bank_file.h"

namespace kestrel {

// What to take from the file: a SoundFont preset and key, a sample by name,
// an SFZ region by key or by its sample; nothing: the first region.
struct InstrumentSelection {
  std::string preset;
  std::optional<int> key;
  std::string sample;
};

// A preset or sample the file does not hold, with the names it does hold, so
// that a caller can suggest the one meant.
class UnknownInstrumentName : public SampleFileError {
 public:
  UnknownInstrumentName(const std::string& message, std::string typed, std::vector<std::string> known)
      : SampleFileError(message), m_typed(std::move(typed)), m_known(std::move(known)) {}
  const std::string& Typed() const { return m_typed; }
  const std::vector<std::string>& Known() const { return m_known; }

 private:
  std::string m_typed;
  std::vector<std::string> m_known;
};

struct InstrumentSample {
  std::string name;
  SampleFile file;  // its loop is the one the settings hold
  // Play range, loop and play mode; the rate factor holds the tuning
  // (2^(cents / 1200)) but not the sample rate, which `file` carries.
  SampleSettings settings;
  int root_key = 60;
  double tune_cents = 0.0;
};

class InstrumentFile {
 public:
  virtual ~InstrumentFile() = default;
  const std::string& Path() const { return m_path; }
  // Lines for the user, such as the opcodes that were ignored.
  const std::vector<std::string>& Warnings() const { return m_warnings; }

  // Each sample header of a SoundFont, each region of an SFZ.
  virtual int SampleCount() const = 0;
  // The sample on its own: a SoundFont sample looped as the first zone that
  // plays it loops it, an SFZ region as written.
  virtual InstrumentSample Sample(int index) const = 0;
  virtual InstrumentSample Select(const InstrumentSelection& selection) const = 0;

 protected:
  explicit InstrumentFile(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
  std::vector<std::string> m_warnings;
};

// By extension (.sf2, .sfz, any case).
bool IsInstrumentFile(const std::string& path);
bool IsSoundFontFile(const std::string& path);

// Reads the file's structure (not yet the frames). Every failure, here and in
// Sample and Select, is a SampleFileError with one line that names the file.
std::unique_ptr<InstrumentFile> OpenInstrumentFile(const std::string& path);

}  // namespace kestrel

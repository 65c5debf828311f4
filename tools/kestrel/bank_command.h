#pragma once
// kestrel bank: what an instrument file holds (samples, and a SoundFont's
// presets with the key ranges their zones play), or the one sample a
// selection takes into a bank slot.
#include <string>

#include "host/instrument_file.h"

namespace kestrel::tool {

struct BankCommandOptions {
  std::string path;
  bool as_json = false;
  InstrumentSelection selection;  // empty: list everything
};

// Throws ToolError naming the file.
std::string RunBankCommand(const BankCommandOptions& options);

// The error's message with the closest known name, or a pointer to kestrel bank.
std::string WithSuggestion(const UnknownInstrumentName& error);

}  // namespace kestrel::tool

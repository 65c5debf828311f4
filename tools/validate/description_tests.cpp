// Description: the pin table and the texts a host shows and parses.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "host/host_error.h"
#include "host/instance.h"
#include "host/pin_info.h"
#include "host_frame/opcodes.h"
#include "tools/validate/test_catalog.h"
#include "tools/validate/validate_host.h"

namespace kestrel::validate {
namespace {

// Names a pin by its place in the module's table, not by its DSP number; the quotes make an empty
// name visible.
std::string PinName(const host::PinInfo& pin) {
  return "pin " + std::to_string(pin.list_index) + " \"" + pin.name + "\"";
}

// The whole text has to be used up: "1.5 Hz" fails because strtod stops at the space, and text
// without a number fails because end stays at the start. Leading spaces, exponents and "inf" are
// accepted as strtod accepts them.
bool IsNumber(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Decimal only: "0x10" stops at the x and fails. A number too large for long fails through errno.
// For text that is not empty, value is written even when the answer is false, so use it only after
// true.
bool IsInteger(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

void TableEndsAtFirstFalse(TestContext& context) {
  host::InstanceOptions options;
  options.open = false;
  options.create_gui = false;
  auto instance = MakeInstance(context, options);
  const auto count = static_cast<std::int32_t>(instance->Pins().size());
  // The first index past the table, then one beyond it to catch a gap, one far off, and negative
  // and extreme ones that a module has to refuse before it indexes its own table.
  for (const std::int32_t index : {count, count + 1, count + 100, -1, INT32_MIN, INT32_MAX}) {
    PinProperties props{};
    const std::int32_t answer = instance->Dispatch(MOD_DESCRIBE_PIN, index, 0, &props);
    if (answer != 0) {
      throw TestFailure("the table ended at index " + std::to_string(count) + ", but MOD_DESCRIBE_PIN " +
                        std::to_string(index) + " answered " + std::to_string(answer));
    }
  }
  for (const host::PinInfo& pin : instance->Pins()) {
    // Cleared for each pin, so that a field the module leaves unwritten reads as zero and not as
    // the previous pin's value.
    PinProperties props{};
    if (instance->Dispatch(MOD_DESCRIBE_PIN, pin.list_index, 0, &props) == 0) {
      throw TestFailure(PinName(pin) + " was described once and not the second time");
    }
    // Built with the same two numbers as the first record, so a difference can only come from what
    // the module wrote.
    const host::PinInfo again = host::MakePinInfo(props, pin.list_index, pin.dsp_number);
    if (again.name != pin.name || again.direction != pin.direction || again.datatype != pin.datatype ||
        again.flags != pin.flags || again.default_text != pin.default_text || again.extra_text != pin.extra_text ||
        again.variable != pin.variable) {
      throw TestFailure(PinName(pin) + " reads differently the second time");
    }
    if (props.reserved != 0) throw TestFailure(PinName(pin) + " writes the reserved word");
  }
}

void NamesUniqueAndKindsKnown(TestContext& context) {
  host::InstanceOptions options;
  options.open = false;
  auto instance = MakeInstance(context, options);
  std::set<std::string> names;
  for (const host::PinInfo& pin : instance->Pins()) {
    // Checked before the set, so that two nameless pins are reported as nameless and not as
    // duplicates.
    if (pin.name.empty()) throw TestFailure(PinName(pin) + " has no name");
    if (!names.insert(pin.name).second) throw TestFailure("two pins are named \"" + pin.name + "\"");
    if (pin.direction != DR_IN && pin.direction != DR_OUT) {
      throw TestFailure(PinName(pin) + " has direction " + std::to_string(pin.direction) + " (0 in, 1 out)");
    }
    // The failure text spells out the values of these constants, so a type added here has to be
    // added there too.
    const std::set<std::int32_t> known = {DT_LIST, DT_BYTE, DT_FSAMPLE, DT_WORD, DT_INTEGER};
    if (known.count(pin.datatype) == 0) {
      throw TestFailure(PinName(pin) + " has data type " + std::to_string(pin.datatype) +
                        ", which is none of 0, 4, 5, 6, 8");
    }
  }
}

void DefaultsParse(TestContext& context) {
  host::InstanceOptions options;
  options.open = false;
  auto instance = MakeInstance(context, options);
  for (const host::PinInfo& pin : instance->Pins()) {
    const std::string& text = pin.default_text;
    // A pin may go without a default; only a text that is present has to parse.
    if (text.empty()) continue;
    long value = 0;
    switch (pin.datatype) {
      case DT_FSAMPLE:
        if (!IsNumber(text)) throw TestFailure(PinName(pin) + " has the default \"" + text + "\", which is not a number");
        break;
      case DT_LIST: {
        bool found = false;
        for (const host::ListItem& item : host::ParseListItems(pin.extra_text)) {
          // Either spelling will do: for an item with the text "On" and the value 1, both "On" and
          // "1" match. The text is compared exactly, so "on" does not. Without items nothing
          // matches and the default fails.
          found = found || item.text == text || (IsInteger(text, value) && item.value == value);
        }
        if (!found) {
          throw TestFailure(PinName(pin) + " has the default \"" + text + "\", which is neither an item nor an item value of \"" +
                            pin.extra_text + "\"");
        }
        break;
      }
      // Every type other than the two above is held to an integer, so "1.5" fails here.
      default:
        if (!IsInteger(text, value)) throw TestFailure(PinName(pin) + " has the default \"" + text + "\", which is not an integer");
        break;
    }
  }
}

void ListTextsWellFormed(TestContext& context) {
  host::InstanceOptions options;
  options.open = false;
  auto instance = MakeInstance(context, options);
  for (const host::PinInfo& pin : instance->Pins()) {
    if (pin.datatype == DT_FSAMPLE && !pin.extra_text.empty()) {
      // Only a text of the form "low to high" with two numbers is judged; other wording passes,
      // and so do equal ends. For "10 to 0" the separator is at 2, the high end starts at 2 + 4 =
      // 6, and 10 > 0 fails. The first strtod stops at the separator by itself.
      const std::size_t to = pin.extra_text.find(" to ");
      if (to != std::string::npos && IsNumber(pin.extra_text.substr(0, to)) && IsNumber(pin.extra_text.substr(to + 4)) &&
          std::strtod(pin.extra_text.c_str(), nullptr) > std::strtod(pin.extra_text.c_str() + to + 4, nullptr)) {
        throw TestFailure(PinName(pin) + " has the range \"" + pin.extra_text + "\", whose low end is above its high end");
      }
    }
    if (pin.datatype != DT_LIST) continue;
    if (pin.extra_text.empty()) throw TestFailure(PinName(pin) + " is a list without list items");
    std::set<std::int16_t> values;
    std::size_t start = 0;
    std::int32_t position = 0;
    // The raw text is walked in step with the parsed items, to quote each as it was written. In
    // "Off=0,On=1" the first comma is at 5, giving "Off=0" and start 6; the next search finds
    // none, so the piece runs to the size, 10. This relies on the parser giving one item per
    // comma-separated piece, empty ones included: with more items than pieces, start would lie
    // past the end and substr would throw.
    for (const host::ListItem& item : host::ParseListItems(pin.extra_text)) {
      const std::size_t comma = std::min(pin.extra_text.find(',', start), pin.extra_text.size());
      const std::string written = pin.extra_text.substr(start, comma - start);
      start = comma + 1;
      if (item.text.empty()) {
        throw TestFailure(PinName(pin) + " list item " + std::to_string(position) + " (\"" + written + "\") has no text");
      }
      const std::size_t equals = written.find('=');
      long value = 0;
      // Judged from the written text, because a value already held in 16 bits no longer shows the
      // overflow: 70000 would appear as 4464. An item without "=" has no written value to check.
      if (equals != std::string::npos && (!IsInteger(written.substr(equals + 1), value) || value < INT16_MIN || value > INT16_MAX)) {
        throw TestFailure(PinName(pin) + " list item \"" + written + "\" has a value that is not a 16-bit integer");
      }
      // Items without a written value take part too, with the value the parser gave them, so "="
      // on one item can collide with a plain neighbour.
      if (!values.insert(item.value).second) {
        throw TestFailure(PinName(pin) + " list item \"" + written + "\" repeats the value " + std::to_string(item.value));
      }
      ++position;
    }
  }
}

// Runs over DSP pin numbers, since both the host's buffers and the index in the callback log are
// compared by those and not by place in the table.
void AudioPinsGetBuffers(TestContext& context) {
  auto instance = MakeInstance(context, {});
  for (std::int32_t dsp = 0; dsp < instance->DspPinCount(); ++dsp) {
    const host::PinInfo& pin = instance->DspPin(dsp);
    if (pin.datatype != DT_FSAMPLE) continue;
    if (pin.variable != nullptr) {
      // The bound variable is the module's own float pointer, reached through its address; a
      // module that has overwritten it would work on other memory than the host's buffer.
      if (*static_cast<float**>(pin.variable) != instance->Buffer(dsp)) {
        throw TestFailure(PinName(pin) + ": its bound variable no longer holds the buffer the host gave it");
      }
      continue;
    }
    bool asked = false;
    // This proves only that the module asked for this pin's buffer, not what it did with the
    // answer.
    for (const host::CallbackRecord& record : instance->Log().WithOpcode(HOST_PIN_BUFFER)) asked = asked || record.index == dsp;
    if (!asked) {
      throw TestFailure(PinName(pin) + " has no bound variable and never asked HOST_PIN_BUFFER for DSP pin " + std::to_string(dsp));
    }
  }
}

}  // namespace

// The functions report a broken rule by throwing TestFailure, so each stops at the first pin that
// breaks one. The sentence beside each name states the rule and has to change along with its
// function.
std::vector<ValidateTest> DescriptionTests() {
  return {
      {"description.table_end",
       "MOD_DESCRIBE_PIN answers 0 for every index past the first 0 (and for negative ones), and the same record for "
       "each described index every time",
       1, &TableEndsAtFirstFalse},
      {"description.names", "every pin has a name of its own, direction 0 or 1 and a known data type", 1,
       &NamesUniqueAndKindsKnown},
      {"description.defaults",
       "every default text parses for its data type: a number, an integer, or a list item or item value", 1,
       &DefaultsParse},
      {"description.list_texts",
       "every list pin has items with texts, 16-bit values after \"=\", and no value twice; ranges run low to high", 1,
       &ListTextsWellFormed},
      {"description.audio_buffers",
       "every audio pin has a bound variable holding its buffer, or asks HOST_PIN_BUFFER for it", 1, &AudioPinsGetBuffers},
  };
}

}  // namespace kestrel::validate

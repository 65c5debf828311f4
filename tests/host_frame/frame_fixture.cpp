/*
 * Loads the probe module once for the whole test process and supplies the instance options, log
 * queries and expected assertion text that the tests share. A BareObject asks the library for a
 * module object and passes a static callback, which receives nothing but the entry address. A map
 * from entry address to BareObject leads each call back to its object, where it is recorded and
 * answered. The map entry has to outlive the close dispatch, because the module calls back while
 * it closes.
 */
#include "frame_fixture.h"

#include <fstream>
#include <map>

#include "host_frame/opcodes.h"

namespace kestrel::test {

namespace {
// Callbacks of bare objects find their object by entry address.
std::map<void*, BareObject*>& BareObjects() {
  static std::map<void*, BareObject*> objects;
  return objects;
}

std::string NativePath(const std::string& path) {
#if defined(_WIN32)
  // Windows builds reach the source tree through drive Z, so /src/a.cpp becomes Z:\src\a.cpp.
  std::string native = "Z:" + path;
  for (char& c : native) if (c == '/') c = '\\';
  return native;
#else
  return path;
#endif
}
}  // namespace

std::shared_ptr<host::ModuleLibrary> ProbeLibrary() {
  // The static pointer holds a reference until the process ends, so the module stays loaded
  // between tests and its own static data carries over from one to the next.
  static std::shared_ptr<host::ModuleLibrary> library =
      host::ModuleLibrary::Load(host::ModulePath("frame_probe", KESTREL_MODULE_DIR));
  return library;
}

host::InstanceOptions ProbeOptions(probe::Layout layout) {
  host::InstanceOptions options;
  options.host_word = layout;
  // Tests count on this length: an event at frame 10 leaves a run of 54.
  options.block_size_frames = 64;
  return options;
}

std::vector<host::CallbackRecord> Calls(const host::Instance& instance, std::int32_t opcode,
                                        host::CallerSide side) {
  return instance.Log().WithOpcode(opcode, side);
}

std::string ExpectedCheckLine(const std::string& file, const std::string& marker,
                              const std::string& text, const std::string& source) {
  std::ifstream in(NativePath(std::string(KESTREL_SOURCE_DIR) + "/host_frame/" + file));
  std::string line;
  int number = 0;
  int found = 0;
  while (std::getline(in, line)) {
    ++number;
    // Lines count from 1, so 0 can mean that nothing matched. If several lines match, the last one
    // wins.
    if (line.find("KESTREL_CHECK(" + marker) != std::string::npos) found = number;
  }
  EXPECT_NE(found, 0) << "no check " << marker << " in " << file;
  return "Assertion failed: " + text + ", file " + source + ", line " + std::to_string(found);
}

BareObject::BareObject(std::int32_t type, std::uint32_t host_word, std::int32_t pins)
    : pin_count(pins), m_type(type), m_buffer(64, 0.0f) {
  m_entry = ProbeLibrary()->MakeModule(0, type, &BareObject::Callback, host_word);
  BareObjects()[m_entry] = this;
}

BareObject::~BareObject() {
  // The entry is null after Forget, or when MakeModule refused the request, and then there is
  // nothing to close.
  if (m_entry == nullptr) return;
  if (m_type == 1) {
    Dispatch(MOD_CLOSE);
  } else {
    Dispatch(GUI_CLOSE);
  }
  BareObjects().erase(m_entry);
}

std::int32_t BareObject::Dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                  void* ptr, float opt) {
  if (m_type == 1) return Dsp()->dispatch(Dsp(), opcode, index, value, ptr, opt);
  return Gui()->dispatch(Gui(), opcode, index, value, ptr, opt);
}

void BareObject::Deliver(HostEvent event) { Dsp()->event(Dsp()->object, &event); }

std::intptr_t BareObject::Callback(void* entry, std::int32_t opcode, std::int32_t index,
                                   std::int32_t value, void*, float opt) {
  BareObject* self = BareObjects()[entry];
  // Just the DSP record has a process pointer. It is copied now because the module may replace it
  // later.
  ProcessEntryFn process = self->m_type == 1 ? static_cast<DspEntry*>(entry)->process : nullptr;
  self->calls.push_back({opcode, index, value, opt, process});
  switch (opcode) {
    case HOST_PIN_COUNT:
      return self->pin_count;
    case HOST_SAMPLE_CLOCK:
    case HOST_BUFFER_START_CLOCK:
      return self->clock;
    case HOST_PIN_BUFFER:
      // The same 64 floats serve whichever pin asks.
      return reinterpret_cast<std::intptr_t>(self->m_buffer.data());
    default:
      return 0;
  }
}

}  // namespace kestrel::test

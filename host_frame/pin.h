#pragma once
// Pin: one DSP pin object, bound to a module member or to its own storage.
#include <cstdint>

namespace kestrel {

class ModuleBase;

class Pin {
 public:
  Pin() = default;
  virtual ~Pin() = default;

  void Init(ModuleBase* module, std::int32_t index, std::int32_t datatype, void* variable);
  // Defined with ModuleBase (module_base.h), inline.
  inline void SendStatus(std::uint32_t sample_clock, std::int32_t status);
  void ApplyStatus(std::int32_t status);
  // The pin's sample at the current clock, as a value and as its exact bits
  // (a float returned through the x87 stack can have a NaN's pattern changed).
  float CurrentSample();
  std::int32_t CurrentSampleBits();

  std::int32_t Index() const { return m_index; }
  std::int32_t Status() const { return m_status; }

  void* m_variable = nullptr;
  ModuleBase* m_module = nullptr;
  std::int32_t m_index = 0;
  std::int32_t m_status = 0;
  std::int32_t m_datatype = 0;
  union Storage {
    std::int16_t list_value;
    std::uint8_t byte_value;
    std::int32_t word_value;
    float* buffer;
  } m_storage{};

 private:
  const float* CurrentSampleAddress();
};

}  // namespace kestrel

#pragma once
// Several instances sharing one clock and block size, with DT_FSAMPLE outputs
// connected to inputs of other instances.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module_library.h"
#include "host/pin_feed.h"

namespace kestrel::host {

struct PatchOptions {
  float sample_rate = 44100.0f;
  std::int32_t block_size_frames = 64;
  std::uint32_t start_clock = 0;
  std::size_t log_capacity = CallbackLog::kDefaultCapacity;
};

using InstanceId = std::size_t;

// A player's link input: its float bits are the address of a sample bank's
// table, so Connect refuses it; only a bank's link value is fed to it.
inline constexpr const char* kSampleLinkPinName = ">Kestrel_Sample Link";

class Patch {
 public:
  explicit Patch(const PatchOptions& options = {});
  Patch(const Patch&) = delete;
  Patch& operator=(const Patch&) = delete;

  // Adds an instance, created and described but not yet opened; before Start.
  InstanceId Add(std::shared_ptr<ModuleLibrary> library, std::uint32_t host_word = 0);
  // Connects a DT_FSAMPLE output to a DT_FSAMPLE input of another instance; before Start. The
  // input then reads the output's buffer. Throws HostError for wrong pins, a connected input or
  // a sample link input.
  void Connect(InstanceId producer, std::int32_t output, InstanceId consumer, std::int32_t input);
  void Connect(InstanceId producer, const std::string& output, InstanceId consumer,
               const std::string& input);
  // The value an unconnected input starts with instead of its default; before Start.
  void SetStartFeed(InstanceId id, std::int32_t input, PinFeed feed);
  // Orders the instances so that every producer runs before its consumers (throws HostError
  // naming the instances of a cycle), then opens them and delivers their start values, in order.
  void Start();
  // A new value for an unconnected input at clock; after Start.
  void Queue(InstanceId id, std::uint32_t clock, std::int32_t input, PinFeed feed);
  // One block of every instance, in run order.
  void ProcessBlock();
  void ProcessBlocks(std::uint32_t block_count);

  Instance& At(InstanceId id);
  std::size_t Size() const { return m_instances.size(); }
  const std::vector<InstanceId>& RunOrder() const { return m_run_order; }
  std::uint32_t Clock() const { return m_clock; }
  bool Started() const { return m_started; }

 private:
  struct Connection {
    InstanceId producer;
    std::int32_t output;
    InstanceId consumer;
    std::int32_t input;
  };

  void CheckId(InstanceId id) const;
  void ForwardStatus(InstanceId producer, std::int32_t output, std::int32_t status,
                     std::uint32_t clock);

  PatchOptions m_options;
  std::vector<std::unique_ptr<Instance>> m_instances;
  std::vector<Connection> m_connections;
  // Connections from each instance's outputs, by instance.
  std::vector<std::vector<Connection>> m_outgoing;
  std::vector<InstanceId> m_run_order;
  std::uint32_t m_clock;
  bool m_started = false;
};

}  // namespace kestrel::host

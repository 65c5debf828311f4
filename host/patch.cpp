/*
 * Runs a graph of instances as one unit. Add and Connect build the graph, Start fixes the run
 * order and closes it to changes, and ProcessBlock then steps the instances in that order. Samples
 * pass between instances through buffers that Connect shares once, whereas statuses travel through
 * the listener installed by Add, which ForwardStatus fans out along m_outgoing. An InstanceId is
 * an index into both m_instances and m_outgoing, so the two vectors must grow together.
 */
#include "host/patch.h"

#include <utility>

#include "host/host_error.h"

namespace kestrel::host {

// Instances run whole blocks in dependency order. A status a producer sends on
// an output for clock c is queued on every connected input at c, or at the
// consumer's current position if c is already past: since the consumer runs
// its block after the producer, c lands in the consumer's same block when it
// falls inside it and in a later block otherwise.

Patch::Patch(const PatchOptions& options) : m_options(options), m_clock(options.start_clock) {}

void Patch::CheckId(InstanceId id) const {
  if (id >= m_instances.size()) throw HostError("the patch has no instance " + std::to_string(id));
}

Instance& Patch::At(InstanceId id) {
  CheckId(id);
  return *m_instances[id];
}

InstanceId Patch::Add(std::shared_ptr<ModuleLibrary> library, std::uint32_t host_word) {
  if (m_started) throw HostError("instances are added to a patch before it starts");
  InstanceOptions options;
  options.sample_rate = m_options.sample_rate;
  options.block_size_frames = m_options.block_size_frames;
  options.host_word = host_word;
  options.start_clock = m_options.start_clock;
  // Opening and the start values are held back here because Start does both in run order, which
  // isn't known until the connections are made.
  options.open = false;
  options.deliver_defaults = false;
  options.log_capacity = m_options.log_capacity;
  const InstanceId id = m_instances.size();
  m_instances.push_back(std::make_unique<Instance>(std::move(library), options));
  m_outgoing.emplace_back();
  // The listener keeps this patch's address, which stays valid because a Patch can't be copied or
  // moved. The id is captured by value, since the local ends with this call.
  m_instances.back()->SetStatusListener(
      [this, id](std::int32_t output, std::int32_t status, std::uint32_t clock) {
        ForwardStatus(id, output, status, clock);
      });
  return id;
}

void Patch::Connect(InstanceId producer, std::int32_t output, InstanceId consumer, std::int32_t input) {
  if (m_started) throw HostError("connections are made before the patch starts");
  CheckId(producer);
  CheckId(consumer);
  Instance& from = *m_instances[producer];
  Instance& to = *m_instances[consumer];
  const PinInfo& output_pin = from.DspPin(output);
  const PinInfo& input_pin = to.DspPin(input);
  if (output_pin.IsInput() || output_pin.datatype != DT_FSAMPLE) {
    throw HostError(from.Library().Path() + ": pin \"" + output_pin.name + "\" is not a DT_FSAMPLE output");
  }
  if (input_pin.name == kSampleLinkPinName) {
    throw HostError(to.Library().Path() + ": pin \"" + input_pin.name +
                    "\" carries a sample bank's table address; only a bank drives it, not a module output");
  }
  // An input reads one shared buffer, so it can have a single producer. An output has no such
  // limit and may feed several inputs.
  for (const Connection& connection : m_connections) {
    if (connection.consumer == consumer && connection.input == input) {
      throw HostError(to.Library().Path() + ": input \"" + input_pin.name + "\" of instance " +
                      std::to_string(consumer) + " is already connected");
    }
  }
  // The checks above come first so that a refused connection leaves the patch unchanged. The
  // connection is then kept twice: m_connections serves the duplicate check and the counting in
  // Start, m_outgoing the release of consumers and the forwarding of statuses.
  to.ShareInputBuffer(input, from.Buffer(output));
  const Connection connection{producer, output, consumer, input};
  m_connections.push_back(connection);
  m_outgoing[producer].push_back(connection);
}

void Patch::Connect(InstanceId producer, const std::string& output, InstanceId consumer,
                    const std::string& input) {
  Connect(producer, At(producer).DspNumberOf(output), consumer, At(consumer).DspNumberOf(input));
}

void Patch::SetStartFeed(InstanceId id, std::int32_t input, PinFeed feed) {
  if (m_started) throw HostError("start values are set before the patch starts");
  At(id).SetStartFeed(input, std::move(feed));
}

void Patch::Start() {
  if (m_started) return;
  const std::size_t count = m_instances.size();
  std::vector<std::size_t> waiting_on(count, 0);
  // This counts connections, not producers: two links from one instance to another count 2, and
  // placing the producer takes both off again.
  for (const Connection& connection : m_connections) ++waiting_on[connection.consumer];
  std::vector<bool> placed(count, false);
  m_run_order.clear();
  while (m_run_order.size() < count) {
    bool progressed = false;
    // The scan restarts at id 0 after each placement, so the lowest ready id goes next. With links
    // 2->0 and 0->1 the counts begin as 1, 1, 0 and the order becomes 2, 0, 1.
    for (InstanceId id = 0; id < count; ++id) {
      if (placed[id] || waiting_on[id] != 0) continue;
      placed[id] = true;
      m_run_order.push_back(id);
      for (const Connection& connection : m_outgoing[id]) --waiting_on[connection.consumer];
      progressed = true;
      break;
    }
    // No unplaced instance is ready, so a cycle remains; an instance connected to itself ends here
    // too. The message lists the unplaced instances, including those that merely depend on the
    // cycle.
    if (!progressed) {
      std::string members;
      for (InstanceId id = 0; id < count; ++id) {
        if (placed[id]) continue;
        if (!members.empty()) members += ", ";
        members += std::to_string(id) + " (" + m_instances[id]->Library().Path() + ")";
      }
      m_run_order.clear();
      throw HostError("the patch has a cycle of connections among instances " + members);
    }
  }
  for (InstanceId id : m_run_order) {
    m_instances[id]->Open();
    m_instances[id]->DeliverDefaults();
  }
  m_started = true;
}

void Patch::Queue(InstanceId id, std::uint32_t clock, std::int32_t input, PinFeed feed) {
  At(id).Queue(clock, input, std::move(feed));
}

void Patch::ProcessBlock() {
  if (!m_started) Start();
  for (InstanceId id : m_run_order) m_instances[id]->ProcessBlock();
  // The clock moves once the whole block is done, so it names the start of the next block. Being
  // unsigned, it wraps to 0 past 2^32 - 1.
  m_clock += static_cast<std::uint32_t>(m_options.block_size_frames);
}

void Patch::ProcessBlocks(std::uint32_t block_count) {
  for (std::uint32_t i = 0; i < block_count; ++i) ProcessBlock();
}

void Patch::ForwardStatus(InstanceId producer, std::int32_t output, std::int32_t status,
                          std::uint32_t clock) {
  for (const Connection& connection : m_outgoing[producer]) {
    if (connection.output == output) m_instances[connection.consumer]->QueueLinkedStatus(clock, connection.input, status);
  }
}

}  // namespace kestrel::host

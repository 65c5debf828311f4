// The host side's fixed cost per call: one process call that does nothing, and
// one pin-status event delivery, each against an indirect call of an empty
// function with the same arguments.
#include <cstdint>
#include <memory>

#include "bench_case.h"
#include "bench_host.h"
#include "envelope_setup.h"
#include "host_frame/entry_records.h"
#include "host_frame/host_event.h"
#include "registration.h"

namespace kestrel::bench {
namespace {

__attribute__((noinline)) void EmptyProcess(ModuleBase*, std::int32_t, std::int32_t) {
  __asm__ volatile("");
}
__attribute__((noinline)) void EmptyEvent(ModuleBase*, HostEvent*) { __asm__ volatile(""); }

void RunEmptyProcessModule(benchmark::State& state) {
  // Opened but sent no pin events, the player still runs the frame's own
  // process function, which does nothing.
  host::InstanceOptions options;
  options.deliver_defaults = false;
  host::Instance instance(BenchLibrary("sample_player"), options);
  for (auto _ : state) {
    instance.RawProcess(0, 1);
    benchmark::ClobberMemory();
  }
}

void RunEmptyProcessBaseline(benchmark::State& state) {
  ProcessEntryFn volatile process = &EmptyProcess;
  for (auto _ : state) {
    process(nullptr, 0, 1);
    benchmark::ClobberMemory();
  }
}

void RunEventModule(benchmark::State& state) {
  EnvelopeSettings settings;
  auto instance = StartEnvelope(settings, 64);
  HostEvent event{};
  event.kind = EV_PIN_STATUS;
  event.int_value = STATUS_ONE_CHANGE;
  event.ptr_value = instance->DspNumberOf("Time Scaler (Ratio)");
  for (auto _ : state) {
    event.time_stamp = instance->Clock();
    instance->DeliverRawEvent(event);
    benchmark::ClobberMemory();
  }
}

void RunEventBaseline(benchmark::State& state) {
  EventEntryFn volatile deliver = &EmptyEvent;
  HostEvent event{};
  event.kind = EV_PIN_STATUS;
  for (auto _ : state) {
    deliver(nullptr, &event);
    benchmark::ClobberMemory();
  }
}

}  // namespace

void RegisterHostCallCases() {
  RegisterCase({"host: empty process call (player)", 1, 0.0, true}, RunEmptyProcessModule,
               RunEmptyProcessBaseline);
  RegisterCase({"host: event delivery (envelope Time Scaler)", 1, 0.0, true}, RunEventModule,
               RunEventBaseline);
}

}  // namespace kestrel::bench

/*
 * Keeps a process-wide list of entry addresses and their owners behind one mutex; registering
 * appends a pair and lookup scans in order, so the first registration of an address wins.
 */
#include "host/entry_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestrel::host {

namespace {

struct RegisteredEntry {
  const void* entry;
  Instance* instance;
};

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use, so static initialisation order does not matter to callers.
std::vector<RegisteredEntry>& Registry() {
  static std::vector<RegisteredEntry> registry;
  return registry;
}

}  // namespace

void RegisterEntry(const void* entry, Instance* instance) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().push_back({entry, instance});
}

// Removes every pair with this address; an unknown address changes nothing.
void UnregisterEntry(const void* entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto& registry = Registry();
  registry.erase(std::remove_if(registry.begin(), registry.end(),
                                [entry](const RegisteredEntry& r) { return r.entry == entry; }),
                 registry.end());
}

Instance* InstanceOfEntry(const void* entry) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  for (const RegisteredEntry& r : Registry()) {
    if (r.entry == entry) return r.instance;
  }
  return nullptr;
}

}  // namespace kestrel::host

#pragma once
// Which instance owns an entry record: the host callback receives only the
// entry address a module object passes, and finds its instance here. Shared
// by every instance of the process; safe to use from several threads.
namespace kestrel::host {

class Instance;

void RegisterEntry(const void* entry, Instance* instance);
void UnregisterEntry(const void* entry);
// The instance that registered `entry`, or null.
Instance* InstanceOfEntry(const void* entry);

}  // namespace kestrel::host

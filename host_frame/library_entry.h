#pragma once
// The platform's load/unload routine keeps the library's instance handle here.

namespace kestrel {

// Called by the loader with the handle, the reason code and a reserved word.
int LibraryEntry(void* instance_handle, unsigned long reason, void* reserved);

// The handle kept by the last LibraryEntry call (nothing in the modules reads it).
void* LibraryInstanceHandle();

}  // namespace kestrel

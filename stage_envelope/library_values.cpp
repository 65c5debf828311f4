/*
 * Holds the single LibraryValues instance, built on the first call.
 */
#include "stage_envelope/library_values.h"

namespace kestrel::stage_envelope {

LibraryValues& Library() {
  static LibraryValues values;
  return values;
}

}  // namespace kestrel::stage_envelope

#include "library_values.h"

namespace kestrel::envelope {

LibraryValues& Library() {
  static LibraryValues values;
  return values;
}

}  // namespace kestrel::envelope

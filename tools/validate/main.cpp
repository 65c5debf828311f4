// kestrel-validate: the validator on its own, for the platforms where the
// kestrel tool does not build (the Windows libraries run it under Wine).
#include <string>
#include <vector>

#include "tools/validate/child_process.h"
#include "tools/validate/validate_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string self = kestrel::validate::OwnExecutablePath();
  return kestrel::validate::ValidateMain(arguments, {self}, kestrel::validate::OwnCommandForShell(self));
}

#pragma once
// The name of a case instantiated at one block size: "block64".
#include <gtest/gtest.h>

#include <string>

namespace kestrel::test {

inline std::string BlockSizeName(const ::testing::TestParamInfo<int>& info) {
  return "block" + std::to_string(info.param);
}

}  // namespace kestrel::test

#include "example_calls.h"

const std::map<uint32_t, ExampleCall>& ExampleCalls() {
  static const std::map<uint32_t, ExampleCall> calls = {};
  return calls;
}

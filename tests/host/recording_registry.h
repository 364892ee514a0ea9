#pragma once
// The fake host's type registry: records every check-in, in order, and can be told to throw at one of them.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/type_registry.h"

namespace test {

class RecordingRegistry : public XidlTypeRegistry {
 public:
  struct Offer {
    std::string name;
    XidlTypeFactory factory;
  };

  ~RecordingRegistry() override = default;

  XidlTypeFactory FindType(const std::string& name) const override {
    for (const Offer& offer : offers) {
      if (offer.name == name) return offer.factory;
    }
    return nullptr;
  }

  // Keeps a copy of the name: the library's string is gone once the call returns.
  bool CheckInType(const std::string& name, XidlTypeFactory factory) override {
    offers.push_back(Offer{name, factory});
    if (throwAt != 0 && offers.size() == throwAt) throw std::runtime_error("registry refuses " + name);
    return answer;
  }

  std::vector<Offer> offers;
  size_t throwAt = 0;  // 1-based offer that throws after it was recorded; 0: none
  bool answer = true;  // what CheckInType returns, which the library ignores
};

}  // namespace test

#pragma once

namespace Common {

// Base of the interface classes that are never copied (units, visitors, factories, serializers): derive
// privately to delete copying and assignment. It carries no data and no virtual operation.
class NonCopyable {
 protected:
  constexpr NonCopyable() = default;
  ~NonCopyable() = default;

 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

}  // namespace Common

#pragma once

#include <utility>

namespace Por {

// The one callback through which elements, properties and traits are enumerated. An enumeration calls
// Process once per item in its fixed order and stops at the first true.
template <class T>
class ItemProcessor {
 public:
  virtual ~ItemProcessor() = default;
  virtual bool Process(T& item) = 0;
};

// An item processor over a callable, for enumerations written in place.
template <class T, class F>
class FunctionProcessor final : public ItemProcessor<T> {
 public:
  explicit FunctionProcessor(F function) : function_(std::move(function)) {}
  bool Process(T& item) override { return function_(item); }

 private:
  F function_;
};

template <class T, class F>
FunctionProcessor<T, F> MakeProcessor(F function) {
  return FunctionProcessor<T, F>(std::move(function));
}

}  // namespace Por

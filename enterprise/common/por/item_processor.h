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

// An item processor over a callable, for enumerations written in place. It keeps the callable's last
// answer, so the caller learns whether the enumeration ended there (the enumerations do not say).
template <class T, class F>
class FunctionProcessor final : public ItemProcessor<T> {
 public:
  explicit FunctionProcessor(F function) : function_(std::move(function)) {}
  bool Process(T& item) override {
    stopped_ = function_(item);
    return stopped_;
  }
  bool Stopped() const { return stopped_; }

 private:
  F function_;
  bool stopped_ = false;
};

template <class T, class F>
FunctionProcessor<T, F> MakeProcessor(F function) {
  return FunctionProcessor<T, F>(std::move(function));
}

}  // namespace Por
